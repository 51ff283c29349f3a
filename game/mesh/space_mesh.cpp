// Building and bending the grid of the space-mesh objects, their draw, and their scene-file and binary
// persistence.
#include "game/mesh/space_mesh.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>

#include "game/mesh/mesh_draw.h"
#include "game/mesh/mesh_image.h"
#include "game/scene/save_buffer.h"
#include "game/scene/xml_attributes.h"

namespace QB50 {

namespace {

// The constants of the bend, as single-precision values.
constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kQuarterPi = 0.7853982f;
constexpr float kThreeQuarterPi = 2.3561945f;

// Hands q out in portions of at most limit, from the front (or the back) of a, until nothing is left; a negative
// q goes whole into the first portion.
void Fill(std::vector<float>& a, float q, float limit, bool fromFront) {
  const int n = int(a.size());
  float remaining = q;
  for (int k = 0; k < n; ++k) {
    float& slot = a[size_t(fromFront ? k : n - 1 - k)];
    slot = std::min(limit, remaining);
    remaining -= slot;
    if (!(remaining > 0)) break;
  }
}

// The turn of each of n segments for the bend angle j, the segment at the fixed edge first; sign gets the
// direction (-1 once the sheet has passed edge-on).
std::vector<float> SegmentAngles(int n, float j, float* sign) {
  std::vector<float> a(size_t(n), 0.0f);
  const float limit = kPi / float(4 * n);
  if (j < kQuarterPi || !(j < kThreeQuarterPi)) {
    // Near flat (either side): the far segments turn first, every segment by at least q/n.
    const float q = j < kQuarterPi ? j : kPi - j;
    Fill(a, q, limit, true);
    for (int i = n - 2; i >= 0; --i) a[size_t(i)] += a[size_t(i + 1)];
    for (float& v : a) v += q / float(n);
  } else {
    // Near edge-on: the far segments stand at pi/2 first.
    const float q = j < kHalfPi ? kHalfPi - j : j - kHalfPi;
    Fill(a, q, limit, false);
    for (int i = 1; i < n; ++i) a[size_t(i)] += a[size_t(i - 1)];
    for (float& v : a) v = kHalfPi - v;
  }
  std::reverse(a.begin(), a.end());
  *sign = j < kHalfPi ? 1.0f : -1.0f;
  return a;
}

void WriteVertex(TSaveBuffer& buffer, const T2dVertex& v) {
  buffer.WriteFloat(v.x);
  buffer.WriteFloat(v.y);
  buffer.WriteFloat(v.z);
  buffer.WriteInt(int32_t(v.color));
  buffer.WriteFloat(v.u);
  buffer.WriteFloat(v.v);
}

void ReadVertex(TSaveBuffer& buffer, T2dVertex& v) {
  int32_t color = 0;
  buffer.ReadFloat(v.x);
  buffer.ReadFloat(v.y);
  buffer.ReadFloat(v.z);
  buffer.ReadInt(color);
  v.color = uint32_t(color);
  buffer.ReadFloat(v.u);
  buffer.ReadFloat(v.v);
}

}  // namespace

// ---- Vertex grids in records

void SaveVertexGrid(TSaveBuffer& buffer, const std::vector<std::vector<T2dVertex>>& grid) {
  for (const auto& row : grid)
    for (const T2dVertex& v : row) WriteVertex(buffer, v);
}

bool LoadVertexGrid(TSaveBuffer& buffer, int64_t rows, int64_t columns, std::vector<std::vector<T2dVertex>>& grid) {
  if (rows < 0 || columns < 0 || rows * columns > buffer.Remaining() / int64_t(sizeof(T2dVertex))) return false;
  grid.assign(size_t(rows), std::vector<T2dVertex>(size_t(columns), T2dVertex{}));
  for (auto& row : grid)
    for (T2dVertex& v : row) ReadVertex(buffer, v);
  return true;
}

// ---- TSpaceMesh

void TSpaceMesh::ResetGrid() {
  grid_.assign(size_t(meshV_) + 1, std::vector<T2dVertex>(size_t(meshH_) + 1, T2dVertex{}));
}

void TSpaceMesh::LoadXml(TiXmlElement* element, const char* className) {
  // An absent depth always means the default, whatever an earlier element set.
  depth_ = ReadXmlFloat(element, "depth", kDefaultDepth);
  bool present = false;
  const float x = ReadXmlFloat(element, "x_rotate", 0, &present);
  if (present) SetXRotate(x);
  const float y = ReadXmlFloat(element, "y_rotate", 0, &present);
  if (present) SetYRotate(y);
  meshH_ = ReadMeshCount(element, "mh", meshH_, className);
  meshV_ = ReadMeshCount(element, "mv", meshV_, className);
  ResetGrid();
}

void TSpaceMesh::SaveState(TSaveBuffer& buffer) const {
  buffer.WriteFloat(depth_);
  buffer.WriteBool(xRotate_);
  buffer.WriteFloat(angle_);
  buffer.WriteInt(meshH_);
  buffer.WriteInt(meshV_);
  SaveVertexGrid(buffer, grid_);
}

bool TSpaceMesh::LoadState(TSaveBuffer& buffer) {
  float depth = depth_, angle = angle_;
  bool xRotate = xRotate_;
  int32_t h = 0, v = 0;
  if (!buffer.ReadFloat(depth) || !buffer.ReadBool(xRotate) || !buffer.ReadFloat(angle) || !buffer.ReadInt(h) ||
      !buffer.ReadInt(v))
    return false;
  if (h < 0 || v < 0 || h > kMaxMeshSide || v > kMaxMeshSide) return false;
  if (!LoadVertexGrid(buffer, int64_t(v) + 1, int64_t(h) + 1, grid_)) return false;
  depth_ = depth, xRotate_ = xRotate, angle_ = angle;
  meshH_ = h, meshV_ = v;
  return true;
}

bool TSpaceMesh::BuildFlat(const TSceneObject& object) {
  const VexoImage* frame = object.CurrentFrame();
  const TTextureWrapperRef& entry = object.TextureEntry();
  if (!frame || !entry || !entry->GetTexture() || meshH_ < 1 || meshV_ < 1) return false;
  const float texW = float(entry->GetTexture()->GetWidth()), texH = float(entry->GetTexture()->GetHeight());
  if (!(texW > 0) || !(texH > 0)) return false;
  const TRect& range = object.DrawSpec().sourceRect;
  const float cw = frame->w / float(meshH_), ch = frame->h / float(meshV_);
  const float uL = float(range.left) / texW, uR = float(range.right) / texW;
  const float vT = float(range.top) / texH, vB = float(range.bottom) / texH;
  const float du = (uR - uL) / float(meshH_), dv = (vB - vT) / float(meshV_);
  const float alpha = object.EffectiveAlpha();
  float ys = 0;
  for (int r = 0; r < meshV_; ++r) {
    const float y0 = ys - frame->py;
    float xs = 0;
    for (int c = 0; c < meshH_; ++c) {
      const float x0 = xs - frame->px;
      TVec2 corners[4] = {TVec2(x0, y0), TVec2(x0 + cw, y0), TVec2(x0 + cw, y0 + ch), TVec2(x0, y0 + ch)};
      const TVec2 uv[2] = {TVec2(uL + float(c) * du, vT + float(r) * dv),
                           TVec2(uL + float(c + 1) * du, vT + float(r + 1) * dv)};
      T2dVertex v[4];
      MakeQuadVertices(TVec2(), v, corners, uv, object.WorldTransform(), alpha, TColor(1, 1, 1, 1));
      grid_[size_t(r)][size_t(c)] = v[0];
      grid_[size_t(r)][size_t(c) + 1] = v[1];
      grid_[size_t(r) + 1][size_t(c) + 1] = v[2];
      grid_[size_t(r) + 1][size_t(c)] = v[3];
      xs += cw;
    }
    ys += ch;
  }
  return true;
}

void TSpaceMesh::Bend() {
  const int n = xRotate_ ? meshH_ : meshV_;
  float sign = 1;
  const std::vector<float> a = SegmentAngles(n, angle_, &sign);
  // Perspective: lines away from the middle one move further from it the more the sheet has turned, so the far
  // edge grows as the sheet swings up towards the viewer; without a depth nothing moves.
  const bool shifts = depth_ != 0;
  // Along the bend the coordinate u of each line is re-spaced; across it, w takes the whole-pixel shift.
  const int lines = xRotate_ ? meshV_ : meshH_;
  const float middle = float(lines) / 2.0f;
  for (int line = 0; line <= lines; ++line) {
    auto at = [&](int k) -> T2dVertex& {
      return xRotate_ ? grid_[size_t(line)][size_t(k)] : grid_[size_t(k)][size_t(line)];
    };
    float prevFlat = xRotate_ ? at(0).x : at(0).y;
    float prevNew = prevFlat;
    float shift = 0;
    for (int k = 1; k <= n; ++k) {
      T2dVertex& v = at(k);
      float& along = xRotate_ ? v.x : v.y;
      float& across = xRotate_ ? v.y : v.x;
      const float d = along - prevFlat;
      prevFlat = along;
      along = std::cos(a[size_t(k - 1)]) * d * sign + prevNew;
      prevNew = along;
      if (shifts) shift = shift - d * std::sin(a[size_t(k - 1)]) * (middle - float(line)) / depth_;
      across += std::trunc(shift);
    }
  }
}

bool TSpaceMesh::BuildMesh(const TSceneObject& object) {
  if (!BuildFlat(object)) return false;
  Bend();
  return true;
}

void TSpaceMesh::Draw(const TSceneObject& object) {
  TRenderer* renderer = DrawingRenderer();
  if (!renderer || !object.IsVisible() || !object.CurrentFrame() || !object.TextureEntry()) return;
  const TRect* clip = object.ClipRect();
  if (clip) renderer->PushClipRect(*clip);
  {
    TMeshEffect effect(renderer, object.TextureEntry()->GetTexture(), object.DrawSpec().blendMode);
    if (effect && BuildMesh(object)) {
      for (int r = 0; r < meshV_; ++r) {
        for (int c = 0; c < meshH_; ++c) {
          const T2dVertex cell[4] = {grid_[size_t(r)][size_t(c)], grid_[size_t(r)][size_t(c) + 1],
                                     grid_[size_t(r) + 1][size_t(c) + 1], grid_[size_t(r) + 1][size_t(c)]};
          renderer->DrawVertices(6, TVertexSet::From2dVertices(cell, 4));
        }
      }
    }
  }
  if (clip) renderer->PopClipRect();
}

// ---- TSpaceMeshImageObject

void TSpaceMeshImageObject::SaveState(TSaveBuffer& buffer) const {
  TImageObject::SaveState(buffer);
  mesh_.SaveState(buffer);
}

bool TSpaceMeshImageObject::LoadState(TSaveBuffer& buffer) {
  return TImageObject::LoadState(buffer) && mesh_.LoadState(buffer);
}

bool TSpaceMeshImageObject::LoadXml(TiXmlElement* element, bool withChildren) {
  TImageObject::LoadXml(element, withChildren);
  mesh_.LoadXml(element, "TSpaceMeshImageObject");
  return true;
}

void TSpaceMeshImageObject::Draw() { mesh_.Draw(*this); }

// ---- TSpaceMeshTextObject

void TSpaceMeshTextObject::SaveState(TSaveBuffer& buffer) const {
  TTextObject::SaveState(buffer);
  mesh_.SaveState(buffer);
}

bool TSpaceMeshTextObject::LoadState(TSaveBuffer& buffer) {
  return TTextObject::LoadState(buffer) && mesh_.LoadState(buffer);
}

bool TSpaceMeshTextObject::LoadXml(TiXmlElement* element, bool withChildren) {
  TTextObject::LoadXml(element, withChildren);
  mesh_.LoadXml(element, "TSpaceMeshTextObject");
  return true;
}

void TSpaceMeshTextObject::Draw() { mesh_.Draw(*this); }

}  // namespace QB50
