// Meshes, skinned meshes, their vertex conversions and the skeleton's mesh draw.
#include "core/model3d/mesh.h"

#include <xmmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "core/model3d/message_conversions.h"
#include "core/model3d/skeleton.h"
#include "core/render/renderer.h"
#include "core/resources/asset_manager.h"
#include "core/runtime/log.h"
#include "core/runtime/str_format.h"

namespace QB50 {
namespace {

str FromProto(const std::string& s) { return str(s.data(), int(s.size())); }

// The largest vertex index a draw's 16-bit index list holds.
constexpr uint32_t kMaxMeshIndex = 0xFFFF;

// Without an asset manager the item is just not cached; its creator still returns it.
void EnterInCache(const str& baseName, const str& name, const TAssetPtr& asset) {
  if (TAssetManager* manager = GetAssetManager()) manager->AddAsset(baseName + "<" + name + ">", asset, false);
}

// m applied to v as a point, column-vector form.
TVec3 ApplyPoint(const TMat4& m, const TVec3& v) {
  // The point's fourth component counts as 1, so each row's w is the translation: with m the
  // identity except m[0].w = 5, (1, 2, 3) becomes (6, 2, 3). The sums run left to right, an order
  // ApplyColumns repeats to reach the same floats.
  return TVec3(m[0].x * v.x + m[0].y * v.y + m[0].z * v.z + m[0].w,
               m[1].x * v.x + m[1].y * v.y + m[1].z * v.z + m[1].w,
               m[2].x * v.x + m[2].y * v.y + m[2].z * v.z + m[2].w);
}

// TVec3::Normalize, inline for the skinning loop (same arithmetic, same results).
inline void NormalizeInline(TVec3& v) {
  // The squares are summed in float and the root alone is taken in double; NormalizeLanes depends
  // on this. A zero vector is left at zero instead of being divided by its length.
  const float len = float(std::sqrt(double(v.x * v.x + v.y * v.y + v.z * v.z)));
  if (len != 0) v.x /= len, v.y /= len, v.z /= len;
}

// A mesh without indices draws nothing.
void DrawVertexSet(int primitiveType, const TVertexSet& set, const uint16_t* indices, int indexCount) {
  if (!indices || indexCount <= 0) return;
  TRenderer::GetInstance()->DrawIndexedVertices(primitiveType, set, indices, unsigned(indexCount));
}

}  // namespace

// ---- Vertex conversions

void NormalVertexFromMessage(const QbProtoBuf::Vertex& in, TNormalVertex& out) {
  Vec3FromMessage(in.position(), out.position);
  Vec3FromMessage(in.normal(), out.normal);
  TVec2 uv;
  Vec2FromMessage(in.tex_coord(), uv);
  out.u = uv.x;
  out.v = uv.y;
}

// This vertex kind has no normal; one present in the message is not read, and GenerateNormals
// passes such meshes by.
void ColorVertexFromMessage(const QbProtoBuf::Vertex& in, TMeshColorVertex& out) {
  Vec3FromMessage(in.position(), out.position);
  TColor32 color;
  ColorValueFromMessage(in.color(), color);
  out.color = color.value;
  TVec2 uv;
  Vec2FromMessage(in.tex_coord(), uv);
  out.u = uv.x;
  out.v = uv.y;
}

void NormalVertexToMessage(const TNormalVertex& in, QbProtoBuf::Vertex& out) {
  Vec3ToMessage(in.position, *out.mutable_position());
  Vec3ToMessage(in.normal, *out.mutable_normal());
  Vec2ToMessage(TVec2(in.u, in.v), *out.mutable_tex_coord());
}

void ColorVertexToMessage(const TMeshColorVertex& in, QbProtoBuf::Vertex& out) {
  Vec3ToMessage(in.position, *out.mutable_position());
  Color32ToMessage(TColor32(in.color), *out.mutable_color());
  Vec2ToMessage(TVec2(in.u, in.v), *out.mutable_tex_coord());
}

// Reduces a vertex's bone list to at most four slots. Slots beyond the list are not written, so
// the caller passes a fresh influence. When stored is given it must have room for four entries and
// receives the bone numbers at full width, for checks that the 16-bit slots can no longer make.
void InfluenceFromMessage(const QbProtoBuf::Skin_VertexSkinData& in, TVertexInfluence& out, uint32_t* stored) {
  const int count = in.bone_indices_size();
  std::vector<int> chosen;
  for (int i = 0; i < count; ++i) chosen.push_back(i);
  if (count > 4) {
    // The four heaviest stay, in their given order.
    auto weight = [&in](int i) { return i < in.weights_size() ? in.weights(i) : 0.0f; };
    // Example: weights 0.1, 0.4, 0.05, 0.3, 0.15 sort to positions 1, 3, 4, 0, 2. The first four
    // stay and are put back in file order as 0, 1, 3, 4, giving 0.1, 0.4, 0.3, 0.15. The kept
    // weights are not rescaled. The stable sort lets the earlier of two equal weights win.
    std::stable_sort(chosen.begin(), chosen.end(), [&](int a, int b) { return weight(a) > weight(b); });
    chosen.resize(4);
    std::sort(chosen.begin(), chosen.end());
  }
  for (size_t k = 0; k < chosen.size(); ++k) {
    // The mask makes the narrowing explicit: bone 65537 becomes slot 1, which is why the next line
    // also passes on the unmasked number.
    out.boneSlots[k] = uint16_t(in.bone_indices(chosen[k]) & 0xFFFF);
    if (stored) stored[k] = in.bone_indices(chosen[k]);
    // A bone without a weight gets 0, and a weight of 0 ends the influence list for all loops that
    // read it.
    out.weights[k] = chosen[k] < in.weights_size() ? in.weights(chosen[k]) : 0.0f;
  }
}

void InfluenceToMessage(const TVertexInfluence& in, QbProtoBuf::Skin_VertexSkinData& out) {
  // Stops at the first zero weight, the same end mark the skinning loops use. A vertex without
  // bones therefore writes an empty entry, which keeps the entries in step with the vertex
  // numbers.
  for (int k = 0; k < 4 && in.weights[k] != 0; ++k) {
    out.add_bone_indices(in.boneSlots[k]);
    out.add_weights(in.weights[k]);
  }
}

// ---- TMesh

void TMesh::GetClassId() {}
const char* TMesh::GetClassName() const { return "TMesh"; }
// A mesh also answers to the kinds of the asset it came from, when it has a source. IsA below
// leaves the source out.
bool TMesh::IsKindOf(TClassId classId) const {
  if (classId == &TMesh::GetClassId || classId == &TAsset::GetClassId) return true;
  TAssetPtr source = GetSource();
  return source && source->IsKindOf(classId);
}
bool TMesh::IsA(TClassId classId) const { return classId == &TMesh::GetClassId || classId == &TAsset::GetClassId; }
TMesh::~TMesh() = default;

// ---- TMeshImpl

TMeshImpl::TMeshImpl(const str& name, TNormalVertex* vertices, int vertexCount, const std::vector<uint16_t>& indices,
                     int primitiveType)
    : TMesh(name), primitiveType_(primitiveType), normalVertices_(vertices), indices_(indices),
      vertexCount_(vertexCount) {
  // The data is complete on construction, so the mesh is marked loaded and no loader has to visit
  // it.
  loadState = Loaded;
  // Runs after the members are set, since it reads the vertices, the indices and the primitive
  // type.
  GenerateNormals();
}

TMeshImpl::TMeshImpl(const str& name, TMeshColorVertex* vertices, int vertexCount,
                     const std::vector<uint16_t>& indices, int primitiveType)
    : TMesh(name), primitiveType_(primitiveType), colorVertices_(vertices), indices_(indices),
      vertexCount_(vertexCount) {
  loadState = Loaded;
}

TMeshImpl::~TMeshImpl() = default;

// Builds a mesh from its message in two stages: everything that can refuse it is checked first,
// and the vertex array is allocated afterwards, so that no early return has an array to free. The
// finished mesh is entered in the asset cache before it is returned.
TMeshPtr TMeshImpl::Create(const str& baseName, const QbProtoBuf::Mesh& message) {
  const str name = FromProto(message.name());
  int primitiveType = 4;
  PrimitiveTypeFromMessage(message.primitive_type(), primitiveType);
  const int n = message.vertices_size();
  // A mesh without vertices is dropped without a log line; for a skin, the caller then reports
  // that there is nothing to deform.
  if (n == 0) return TMeshPtr();
  const int vertexType = message.vertex_type();
  if (vertexType != 1 && vertexType != 2) {
    LogWrite(StrPrintf("TMeshImpl : Attempt to create a mesh with unknown vertex type %d", vertexType));
    return TMeshPtr();
  }
  // Each index is checked as the file stores it, before it is narrowed to the 16 bits a draw takes: a mesh
  // never shows another vertex than the one its file names.
  std::vector<uint16_t> indices;
  indices.reserve(size_t(message.indices_size()));
  for (uint32_t index : message.indices()) {
    // Index n is already one too far: a mesh of 3 vertices accepts 0, 1 and 2. The comparison is
    // made at the file's 32 bits.
    if (index >= uint32_t(n)) {
      LogWrite(StrPrintf("ERROR: Model file %s: mesh \"%s\" uses the vertex %u of %d; it is left out",
                         baseName.CStr(), name.CStr(), unsigned(index), n));
      return TMeshPtr();
    }
    // Matters for meshes of more than 65536 vertices: with 70000 of them, index 65537 passes the
    // test above but would narrow to 1 and draw a different vertex.
    if (index > kMaxMeshIndex) {
      LogWrite(StrPrintf("ERROR: Model file %s: mesh \"%s\" uses the vertex %u, past the %u a draw can reach; "
                         "it is left out",
                         baseName.CStr(), name.CStr(), unsigned(index), unsigned(kMaxMeshIndex) + 1));
      return TMeshPtr();
    }
    indices.push_back(uint16_t(index));
  }
  std::shared_ptr<TMeshImpl> mesh;
  if (vertexType == 1) {
    // The array is handed to the mesh's constructor, which puts it in its own member; from there
    // on this function must neither free it nor write to it.
    auto* vertices = new TNormalVertex[size_t(n)];
    for (int i = 0; i < n; ++i) NormalVertexFromMessage(message.vertices(i), vertices[i]);
    mesh = std::make_shared<TMeshImpl>(name, vertices, n, indices, primitiveType);
  } else {
    auto* vertices = new TMeshColorVertex[size_t(n)];
    for (int i = 0; i < n; ++i) ColorVertexFromMessage(message.vertices(i), vertices[i]);
    mesh = std::make_shared<TMeshImpl>(name, vertices, n, indices, primitiveType);
  }
  EnterInCache(baseName, name, mesh);
  return mesh;
}

// Fills in missing normals and leaves those supplied by the file alone. A zero normal counts as
// missing. The normals of the triangles around a vertex are summed, then scaled to length one.
// Colour meshes and primitive types outside 4 to 6 are skipped.
void TMeshImpl::GenerateNormals() {
  if (!normalVertices_ || primitiveType_ < 4 || primitiveType_ > 6) return;
  TNormalVertex* v = normalVertices_.get();
  // Remembered before the summing starts, because a missing normal stops being zero once its first
  // triangle has been added.
  std::vector<bool> given(static_cast<size_t>(vertexCount_), false);
  bool allGiven = true;
  for (int i = 0; i < vertexCount_; ++i) {
    given[size_t(i)] = v[i].normal != TVec3(0, 0, 0);
    allGiven = allGiven && given[size_t(i)];
  }
  if (allGiven) return;
  const size_t count = indices_.size();
  // Written as k + 2 < count because count is unsigned: count - 2 would wrap for a list of fewer
  // than two indices. Leftover indices that form no full triangle are ignored.
  for (size_t k = 0; k + 2 < count;) {
    unsigned a, b, c;
    // Type 4 takes separate triples: six indices give the triangles (0, 1, 2) and (3, 4, 5).
    if (primitiveType_ == 4) {
      a = indices_[k], b = indices_[k + 1], c = indices_[k + 2];
      k += 3;
    } else if (primitiveType_ == 5) {
      a = indices_[k], b = indices_[k + 1], c = indices_[k + 2];
      k += 1;
    } else {
      // All triangles share the first index: four indices give the triangles (0, 1, 2) and (0, 2,
      // 3).
      a = indices_[0], b = indices_[k + 1], c = indices_[k + 2];
      k += 1;
    }
    // Meshes made by hand may index past their vertices; those triangles add nothing.
    if (a >= unsigned(vertexCount_) || b >= unsigned(vertexCount_) || c >= unsigned(vertexCount_)) continue;
    // Not normalised on purpose of weighting: the cross product's length is twice the triangle's
    // area, so larger triangles pull the shared normal further. Edges (2, 0, 0) and (0, 2, 0) give
    // (0, 0, 4) for an area of 2.
    const TVec3 normal = Cross(v[b].position - v[a].position, v[c].position - v[a].position);
    for (unsigned corner : {a, b, c})
      if (!given[corner]) v[corner].normal += normal;
  }
  // A vertex that no triangle touches, or whose sums cancel out, keeps a zero normal.
  for (int i = 0; i < vertexCount_; ++i)
    if (!given[size_t(i)] && v[i].normal != TVec3(0, 0, 0)) v[i].normal.Normalize();
}

void TMeshImpl::Draw() {
  if (normalVertices_)
    DrawVertexSet(primitiveType_, TVertexSet::FromNormalVertices(normalVertices_.get(), unsigned(vertexCount_)),
                  GetIndices(), GetIndexCount());
  else if (colorVertices_)
    DrawVertexSet(primitiveType_, TVertexSet::FromMeshColorVertices(colorVertices_.get(), unsigned(vertexCount_)),
                  GetIndices(), GetIndexCount());
}

// Writes the vertices as they are now, so normals filled in by GenerateNormals are saved too and
// count as given when the mesh is read back.
void TMeshImpl::SaveToMessage(QbProtoBuf::Mesh& message) const {
  message.set_name(name_.CStr());
  QbProtoBuf::Mesh_PrimitiveType type;
  PrimitiveTypeToMessage(primitiveType_, type);
  message.set_primitive_type(type);
  for (uint16_t index : indices_) message.add_indices(index);
  for (int i = 0; i < vertexCount_; ++i) {
    if (normalVertices_)
      NormalVertexToMessage(normalVertices_[size_t(i)], *message.add_vertices());
    else
      ColorVertexToMessage(colorVertices_[size_t(i)], *message.add_vertices());
  }
  message.set_vertex_type(normalVertices_ ? QbProtoBuf::VERTEX_NORMAL : QbProtoBuf::VERTEX_COLOR);
}

// ---- TSkinMesh

TSkinMesh::TSkinMesh(const str& name, const std::shared_ptr<TMeshImpl>& baseMesh,
                     const std::vector<TVertexInfluence>& influences, const std::vector<TMat4>& inverseBinds,
                     const std::vector<str>& jointNames)
    : TMesh(name), baseMesh_(baseMesh), influences_(influences), jointNames_(jointNames) {
  // One bone per inverse bind matrix, in file order. The influences' slots index this list, and
  // jointNames_ runs parallel to it.
  for (const TMat4& m : inverseBinds) {
    TSkinBone bone;
    bone.inverseBind = m;
    skinBones_.push_back(bone);
  }
  loadState = Loaded;
}

TSkinMesh::~TSkinMesh() = default;

void TSkinMesh::GetClassId() {}
const char* TSkinMesh::GetClassName() const { return "TSkinMesh"; }
bool TSkinMesh::IsKindOf(TClassId classId) const {
  return classId == &TSkinMesh::GetClassId || TMesh::IsKindOf(classId);
}
bool TSkinMesh::IsA(TClassId classId) const { return IsKindOf(classId); }

// Checks the whole message before a skin exists, because the skinning loops index influences and
// bones without further tests. A refusal logs one line and returns empty, which leaves the skin
// out while the rest of the file loads.
TMeshPtr TSkinMesh::Create(const str& baseName, const QbProtoBuf::Skin& message) {
  const str name = FromProto(message.name());
  auto refuse = [&](const str& why) {
    LogWrite(StrPrintf("ERROR: Model file %s: skin \"%s\" %s; it is left out", baseName.CStr(), name.CStr(),
                       why.CStr()));
    return TMeshPtr();
  };
  std::vector<TVertexInfluence> influences(size_t(message.vertex_skin_data_size()));
  // The bones each vertex uses, as the file stores them (its slots keep only their low 16 bits).
  std::vector<std::array<uint32_t, 4>> storedBones(influences.size(), {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF});
  for (int i = 0; i < message.vertex_skin_data_size(); ++i) {
    const auto& data = message.vertex_skin_data(i);
    // A missing weight would read as 0 and silently cut the vertex's bone list short, so the skin
    // is refused instead.
    if (data.weights_size() < data.bone_indices_size())
      return refuse(StrPrintf("gives vertex %d fewer weights than bones", i));
    InfluenceFromMessage(data, influences[size_t(i)], storedBones[size_t(i)].data());
  }
  // The base mesh goes through the same checks as a standalone one and enters the cache under its
  // own name at this point.
  auto base = std::dynamic_pointer_cast<TMeshImpl>(TMeshImpl::Create(baseName, message.mesh()));
  if (!base) return refuse("has no mesh to deform");
  // SkinNormalVertex and SkinColorVertex use the vertex number as index into the influences, so
  // there must be at least as many; surplus entries do no harm.
  if (int(influences.size()) < base->GetVertexCount())
    return refuse(StrPrintf("has %d influences for %d vertices", int(influences.size()), base->GetVertexCount()));
  std::vector<str> jointNames;
  for (const std::string& joint : message.joint_names()) jointNames.push_back(FromProto(joint));
  std::vector<TMat4> inverseBinds(size_t(message.inverse_bind_matrices_size()));
  for (int i = 0; i < message.inverse_bind_matrices_size(); ++i)
    Mat4FromMessage(message.inverse_bind_matrices(i), inverseBinds[size_t(i)]);
  // Bone i is found in a skeleton through joint name i, so with fewer names than bones
  // UpdateBoneMatrices could never succeed.
  if (jointNames.size() < inverseBinds.size())
    return refuse(StrPrintf("has %d joint names for %d bones", int(jointNames.size()), int(inverseBinds.size())));
  // Compares the full-width numbers: with 2 bones, a stored 65537 would have become slot 1 and
  // looked valid.
  for (size_t v = 0; v < influences.size(); ++v)
    for (int k = 0; k < 4 && influences[v].weights[k] != 0; ++k)
      if (storedBones[v][size_t(k)] >= inverseBinds.size())
        return refuse(StrPrintf("gives vertex %d the bone %u of %d", int(v), unsigned(storedBones[v][size_t(k)]),
                                int(inverseBinds.size())));
  auto skin = std::make_shared<TSkinMesh>(name, base, influences, inverseBinds, jointNames);
  EnterInCache(baseName, name, skin);
  return skin;
}

// Makes the working copy once, on first need. Copying whole vertices brings along texture
// coordinates and colours, which the skinning never writes; positions and normals start in the
// undeformed pose. One of the two arrays at most is filled, matching the base mesh's kind.
void TSkinMesh::EnsureSkinnedVertices() {
  if (skinnedNormalVertices_ || skinnedColorVertices_) return;
  const int n = baseMesh_->GetVertexCount();
  if (const TNormalVertex* source = baseMesh_->GetNormalVertices()) {
    skinnedNormalVertices_.reset(new TNormalVertex[size_t(n)]);
    std::copy(source, source + n, skinnedNormalVertices_.get());
  } else if (const TMeshColorVertex* colors = baseMesh_->GetColorVertices()) {
    skinnedColorVertices_.reset(new TMeshColorVertex[size_t(n)]);
    std::copy(colors, colors + n, skinnedColorVertices_.get());
  }
}

// Returns null for a colour mesh. Before the first successful ApplySkeleton the vertices are plain
// copies of the base mesh.
const TNormalVertex* TSkinMesh::GetNormalVertices() {
  EnsureSkinnedVertices();
  return skinnedNormalVertices_.get();
}

const TMeshColorVertex* TSkinMesh::GetColorVertices() {
  EnsureSkinnedVertices();
  return skinnedColorVertices_.get();
}

// Prepares the matrices for one pose: resolves joint names to bone numbers, combines each bone's
// world matrix with its inverse bind matrix, and lays the results out for the vector code. A false
// result means the skin cannot follow this skeleton and must be drawn undeformed.
bool TSkinMesh::UpdateBoneMatrices(const TSkeleton& skeleton) {
  auto found = jointMappingCache_.find(skeleton.GetName());
  if (found == jointMappingCache_.end()) {
    std::vector<unsigned> mapping;
    for (const str& joint : jointNames_) {
      unsigned index = 0;
      if (!skeleton.FindJointIndex(joint, &index)) {
        LogWrite(StrPrintf("ERROR: skin \"%s\": the skeleton \"%s\" has no joint \"%s\"; the skin is drawn undeformed",
                           name_.CStr(), skeleton.GetName().CStr(), joint.CStr()));
        // The emptied mapping is cached as well, so a skeleton lacking a joint is logged once
        // under its name and not on each draw.
        mapping.clear();
        break;
      }
      mapping.push_back(index);
    }
    found = jointMappingCache_.emplace(skeleton.GetName(), std::move(mapping)).first;
  }
  const std::vector<unsigned>& mapping = found->second;
  // Catches the empty mapping left by a missing joint. A skin without bones passes, as 0 is not
  // less than 0.
  if (mapping.size() < skinBones_.size()) return false;
  const auto& bones = skeleton.GetBones();
  for (size_t i = 0; i < skinBones_.size(); ++i) {
    // The mapping is cached by skeleton name alone, so its numbers are checked against the bones
    // of the skeleton at hand.
    if (mapping[i] >= bones.size()) return false;
    TSkinBone& bone = skinBones_[i];
    // Applied right to left: the inverse bind matrix takes a vertex from the mesh's pose into the
    // bone's space, and the bone's world matrix places it in the current pose.
    bone.skinMatrix = bones[mapping[i]].GetWorld() * bone.inverseBind;
    // The inverse transpose keeps normals perpendicular to their surface when a bone scales
    // unevenly; for a pure rotation it equals the rotation itself.
    bone.normalMatrix = bone.skinMatrix.Inverse().Transposed();
  }
  // One entry more than there are bones: the last one serves vertices whose slot names no bone.
  boneColumns_.resize(skinBones_.size() + 1);
  static const TSkinBone kStill;
  for (size_t i = 0; i <= skinBones_.size(); ++i) {
    const TSkinBone& bone = i < skinBones_.size() ? skinBones_[i] : kStill;
    float* c = boneColumns_[i].data();
    for (int m = 0; m < 2; ++m) {
      const TMat4& matrix = m == 0 ? bone.skinMatrix : bone.normalMatrix;
      for (int r = 0; r < 3; ++r) {
        // Turns rows into columns of four floats. Each bone has 32 floats: 0 to 15 for the skin
        // matrix, 16 to 31 for the normal matrix. The x translation, matrix[0].w, lands in c[12],
        // and matrix[1].x in c[1].
        c[16 * m + r] = matrix[r].x, c[16 * m + 4 + r] = matrix[r].y;
        c[16 * m + 8 + r] = matrix[r].z, c[16 * m + 12 + r] = matrix[r].w;
      }
      // The fourth lane of each column is unused; as zero it stays zero through the sums and
      // divisions.
      c[16 * m + 3] = c[16 * m + 7] = c[16 * m + 11] = c[16 * m + 15] = 0;
    }
  }
  return true;
}

// Must run before Draw for the pose to show. It leaves deformed_ telling Draw which vertices to
// take, and does the costly vertex loop only when a bone matrix has changed since the last one.
void TSkinMesh::ApplySkeleton(const std::shared_ptr<TSkeleton>& skeleton) {
  EnsureSkinnedVertices();
  deformed_ = skeleton && UpdateBoneMatrices(*skeleton);
  if (!deformed_) return;
  // A mesh drawn more than once in a pose (its toon pass and its ink) keeps the vertices of the first: the
  // bones' matrices, to the bit, are those it was skinned with.
  const size_t bones = skinBones_.size();
  // The comparison is bitwise, so 0 and -0 count as different; that costs a repeated pass but
  // cannot change the picture.
  bool same = skinnedWith_.size() == bones;
  for (size_t i = 0; same && i < bones; ++i)
    same = std::memcmp(&skinnedWith_[i], &skinBones_[i].skinMatrix, sizeof(TMat4)) == 0;
  // Without bones the two empty lists always match, even before any vertex was skinned, so that
  // case goes on to the loop.
  if (same && bones > 0) return;
  skinnedWith_.resize(bones);
  for (size_t i = 0; i < bones; ++i) skinnedWith_[i] = skinBones_[i].skinMatrix;
  const int n = baseMesh_->GetVertexCount();
  for (int v = 0; v < n; ++v) {
    if (skinnedNormalVertices_)
      SkinNormalVertex(v);
    else
      SkinColorVertex(v);
  }
}

namespace {

// (c0 v.x + c1 v.y) + c2 v.z + c3 in the lanes of the three rows: ApplyPoint's sums, row by row.
inline __m128 ApplyColumns(const float* c, __m128 x, __m128 y, __m128 z) {
  // The grouping of the additions must stay as it is: float sums depend on their order, and this
  // one gives the same bits as ApplyPoint.
  return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(c), x), _mm_mul_ps(_mm_loadu_ps(c + 4), y)),
                               _mm_mul_ps(_mm_loadu_ps(c + 8), z)),
                    _mm_loadu_ps(c + 12));
}

// NormalizeInline on the first three lanes: the square root of the float sum in float is that of the sum in
// double rounded to float, and the divisions are the same.
inline __m128 NormalizeLanes(__m128 v) {
  const __m128 sq = _mm_mul_ps(v, v);
  // Adds lanes 0, 1 and 2, in that order, and leaves the fourth out of the length.
  const __m128 sum = _mm_add_ss(_mm_add_ss(sq, _mm_shuffle_ps(sq, sq, 1)), _mm_shuffle_ps(sq, sq, 2));
  const __m128 len = _mm_sqrt_ss(sum);
  // A zero vector is returned unchanged, as in NormalizeInline; dividing would fill it with NaN.
  if (_mm_cvtss_f32(len) == 0) return v;
  return _mm_div_ps(v, _mm_shuffle_ps(len, len, 0));
}

}  // namespace

// Blends the vertex from up to four bones: each moves the original position and normal, and the
// results are added by weight. Moved x values of 1 and 5 with weights 0.75 and 0.25 give 2. The
// position is not divided by the sum of the weights, so they should add up to one.
void TSkinMesh::SkinNormalVertex(int v) {
  // The arithmetic of TVec3 and ApplyPoint, three components at a time.
  const TNormalVertex& s = baseMesh_->GetNormalVertices()[v];
  TNormalVertex& d = skinnedNormalVertices_[size_t(v)];
  const TVertexInfluence& f = influences_[size_t(v)];
  const __m128 px = _mm_set1_ps(s.position.x), py = _mm_set1_ps(s.position.y), pz = _mm_set1_ps(s.position.z);
  const __m128 nx = _mm_set1_ps(s.normal.x), ny = _mm_set1_ps(s.normal.y), nz = _mm_set1_ps(s.normal.z);
  __m128 position = _mm_setzero_ps(), normal = _mm_setzero_ps();
  const size_t still = skinBones_.size();
  // The first zero weight ends the list; a vertex with no weight at all ends up at the origin.
  for (int k = 0; k < 4 && f.weights[k] != 0; ++k) {
    // A slot outside the bones (an imported vertex that no joint moves) holds the vertex in place.
    const float* c = boneColumns_[f.boneSlots[k] < still ? f.boneSlots[k] : still].data();
    const __m128 w = _mm_set1_ps(f.weights[k]);
    position = _mm_add_ps(position, _mm_mul_ps(ApplyColumns(c, px, py, pz), w));
    // Each bone's normal is brought to length one before weighting, so that a scaling bone has no
    // more say than its weight. The column at c + 28 adds nothing for an ordinary bone matrix:
    // after inverting and transposing, its translation sits in the fourth row, which is not
    // stored.
    normal = _mm_add_ps(normal, _mm_mul_ps(NormalizeLanes(ApplyColumns(c + 16, nx, ny, nz)), w));
  }
  // A blend of unit normals pointing different ways is shorter than one, hence the second
  // normalisation.
  normal = NormalizeLanes(normal);
  alignas(16) float out[8];
  _mm_store_ps(out, position);
  _mm_store_ps(out + 4, normal);
  d.position = TVec3(out[0], out[1], out[2]);
  d.normal = TVec3(out[4], out[5], out[6]);
}

// The plain counterpart for colour vertices: it reads skinMatrix directly instead of boneColumns_
// and has no normal to turn. Colour and texture coordinates stay as EnsureSkinnedVertices copied
// them.
void TSkinMesh::SkinColorVertex(int v) {
  const TMeshColorVertex& s = baseMesh_->GetColorVertices()[v];
  TMeshColorVertex& d = skinnedColorVertices_[size_t(v)];
  const TVertexInfluence& f = influences_[size_t(v)];
  d.position = TVec3(0, 0, 0);
  for (int k = 0; k < 4 && f.weights[k] != 0; ++k) {
    // A slot outside the bones adds the original position by its weight, matching the extra last
    // entry of boneColumns_.
    if (f.boneSlots[k] >= skinBones_.size())
      d.position += s.position * f.weights[k];
    else
      d.position += ApplyPoint(skinBones_[f.boneSlots[k]].skinMatrix, s.position) * f.weights[k];
  }
}

// Draws the skinned vertices with the base mesh's indices and primitive type, since skinning moves
// vertices but never renumbers them. When the last ApplySkeleton could not use its skeleton, or
// none was applied, the base mesh is drawn.
void TSkinMesh::Draw() {
  if (!deformed_) {
    baseMesh_->Draw();
    return;
  }
  const unsigned n = unsigned(baseMesh_->GetVertexCount());
  const uint16_t* indices = baseMesh_->GetIndices();
  const int count = baseMesh_->GetIndexCount();
  if (skinnedNormalVertices_)
    DrawVertexSet(baseMesh_->GetPrimitiveType(), TVertexSet::FromNormalVertices(skinnedNormalVertices_.get(), n),
                  indices, count);
  else if (skinnedColorVertices_)
    DrawVertexSet(baseMesh_->GetPrimitiveType(), TVertexSet::FromMeshColorVertices(skinnedColorVertices_.get(), n),
                  indices, count);
}

// Stores the undeformed base mesh with the binding data; the current pose is not saved.
void TSkinMesh::SaveToMessage(QbProtoBuf::Skin& message) const {
  message.set_name(name_.CStr());
  for (const TVertexInfluence& f : influences_) InfluenceToMessage(f, *message.add_vertex_skin_data());
  baseMesh_->SaveToMessage(*message.mutable_mesh());
  for (const str& joint : jointNames_) message.add_joint_names(joint.CStr());
  for (const TSkinBone& bone : skinBones_) Mat4ToMessage(bone.inverseBind, *message.add_inverse_bind_matrices());
}

// ---- The skeleton's mesh draw

void TSkeleton::DrawMesh(const std::shared_ptr<TMesh>& mesh, const str& nodeName) {
  if (!mesh) return;
  TRenderer* renderer = TRenderer::GetInstance();
  bool moved = false;
  TMat4 saved;
  if (!nodeName.IsEmpty()) {
    if (const TBone* bone = FindBoneByNode(nodeName)) {
      renderer->GetWorldMatrix(saved);
      // Bone matrices are in column-vector form, so the bone's is transposed before it joins the
      // renderer's; standing on the left, it acts before the world matrix already set.
      renderer->SetWorldMatrix(bone->GetWorld().Transposed() * saved);
      moved = true;
    }
  }
  if (mesh->IsKindOf(&TSkinMesh::GetClassId))
    static_cast<TSkinMesh*>(mesh.get())->ApplySkeleton(shared_from_this());
  mesh->Draw();
  // Puts back the caller's world matrix so that the next mesh does not inherit this bone's
  // placement.
  if (moved) renderer->SetWorldMatrix(saved);
}

}  // namespace QB50
