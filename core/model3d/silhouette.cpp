// Silhouette outlines and the message library's shutdown.
#include "core/model3d/silhouette.h"

#include <google/protobuf/message_lite.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/render/renderer.h"

namespace QB50 {
namespace {

// Shared by every silhouette of the process and reused from build to build (main thread only).
struct TEdgeBuffers {
  // One value per vertex: the dot product of the eye-to-vertex direction and the normal, negative
  // where the surface faces the eye.
  std::vector<float> facing;
  std::vector<T2dVertex> outline;
};

TEdgeBuffers& Buffers() {
  static TEdgeBuffers buffers;
  return buffers;
}

constexpr unsigned kFirstOutlineCapacity = 50;

}  // namespace

TSilhouette::TSilhouette(float thickness, const TColor& inkColor) : thickness_(thickness) {
  TRenderer* renderer = TRenderer::GetInstance();
  // Vectors multiply from the left, so world comes first. Build reads world and view again for the
  // facing test, so the renderer's matrices must stay the same between construction and Build.
  worldViewProjection_ = renderer->WorldMatrix() * renderer->ViewMatrix() * renderer->ProjectionMatrix();
  packedColor_ = TColor32(inkColor).value;
}

TSilhouette::~TSilhouette() = default;

void TSilhouette::FreeSharedEdgeBuffers() {
  // Swapping with an empty vector gives the storage back, which clear() would not do. A pointer
  // returned by Build is invalid after this.
  std::vector<float>().swap(Buffers().facing);
  std::vector<T2dVertex>().swap(Buffers().outline);
}

// The vectors are grown by size and written by index, so their size is the usable capacity.
unsigned TSilhouette::FacingCapacity() { return unsigned(Buffers().facing.size()); }
unsigned TSilhouette::OutlineCapacity() { return unsigned(Buffers().outline.size()); }

void TSilhouette::EnsureFacingBuffer(unsigned n) {
  std::vector<float>& facing = Buffers().facing;
  // Growth adds half as much again: a request for 100 entries makes 150.
  if (n <= facing.size()) return;
  // The old values are recomputed by every build, so nothing is kept.
  std::vector<float>(size_t(n) * 3 / 2).swap(facing);
}

void TSilhouette::EnsureOutlineBuffer(unsigned n) {
  std::vector<T2dVertex>& outline = Buffers().outline;
  if (outline.empty()) outline.resize(kFirstOutlineCapacity, T2dVertex{});
  // Unlike the facing buffer, this one grows in the middle of a build, so resize has to keep the
  // quads already written. From the first 50 entries, a request for 54 grows it to 81.
  if (n >= outline.size()) outline.resize(size_t(n) * 3 / 2, T2dVertex{});
}

const T2dVertex* TSilhouette::Build(const TNormalVertex* vertices, unsigned vertexCount, const uint16_t* indices,
                                    unsigned indexCount, unsigned* outCount) {
  EnsureFacingBuffer(vertexCount);
  // Makes the buffer non-empty, so that the early return below also hands out a valid pointer,
  // with a count of 0.
  EnsureOutlineBuffer(6);
  *outCount = 0;
  if (!vertices || vertexCount == 0) return Buffers().outline.data();

  TRenderer* renderer = TRenderer::GetInstance();
  const TMat4 worldView = renderer->WorldMatrix() * renderer->ViewMatrix();
  // Takes the eye, the origin of view space, back into the mesh's own space, so positions and
  // normals can be used untransformed.
  const TVec3 eye(TVec4(0, 0, 0, 1) * worldView.Inverse());
  float* facing = Buffers().facing.data();
  for (unsigned i = 0; i < vertexCount; ++i) {
    const TVec3 toVertex = vertices[i].position - eye;
    const float distance = toVertex.Length();
    // A vertex at the eye faces neither way: none of its edges is crossed.
    facing[i] = distance > 0 ? Dot(toVertex, vertices[i].normal) / distance
                             : std::numeric_limits<float>::quiet_NaN();
  }
  *outCount = FindEdges(vertices, vertexCount, indices, indexCount);
  // The pointer is fetched only now because FindEdges may have moved the buffer while growing it.
  return Buffers().outline.data();
}

unsigned TSilhouette::FindEdges(const TNormalVertex* vertices, unsigned vertexCount, const uint16_t* indices,
                                unsigned indexCount) {
  if (!indices) indexCount = vertexCount;
  const float* facing = Buffers().facing.data();
  unsigned count = 0;
  // One or two indices left over at the end form no triangle and are ignored.
  for (unsigned t = 0; t + 2 < indexCount; t += 3) {
    unsigned corner[3];
    for (unsigned k = 0; k < 3; ++k) corner[k] = indices ? indices[t + k] : t + k;
    // An index past the vertices reads nothing.
    if (corner[0] >= vertexCount || corner[1] >= vertexCount || corner[2] >= vertexCount) continue;
    TVec3 crossing[2];
    int crossings = 0;
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned a = corner[k], b = corner[(k + 1) % 3];
      const float fa = facing[a], fb = facing[b];
      // Zero counts as facing away, so an edge touching the contour has a definite side. NaN fails
      // each comparison and gives no crossing.
      const bool crossed = (fa >= 0 && fb < 0) || (fa < 0 && fb >= 0);
      if (!crossed) continue;
      // The sum cannot be zero, as one of the values is negative. With fa = -0.25 and fb = 0.75, a
      // gets weight 0.75 and b 0.25, which puts the crossing a quarter of the way from a to b.
      const float sum = std::fabs(fa) + std::fabs(fb);
      if (crossings < 2)
        crossing[crossings] = vertices[a].position * (std::fabs(fb) / sum) +
                              vertices[b].position * (std::fabs(fa) / sum);
      ++crossings;
    }
    // Three corners on two sides give no crossing or two; a single one remains when the third
    // corner is NaN.
    if (crossings != 2) continue;
    if (EmitQuad(count, crossing[0], crossing[1])) count += 6;
  }
  return count;
}

bool TSilhouette::EmitQuad(unsigned n, const TVec3& c0, const TVec3& c1) {
  // Must come before the write pointer is taken below, since growing may move the buffer.
  EnsureOutlineBuffer(n + 6);
  const TRect viewport = TRenderer::GetInstance()->GetViewport();
  const float width = float(viewport.right - viewport.left);
  const float height = float(viewport.bottom - viewport.top);
  TVec3 screen[2];
  const TVec3* ends[2] = {&c0, &c1};
  for (int e = 0; e < 2; ++e) {
    const TVec4 p = TVec4(*ends[e], 1) * worldViewProjection_;
    // At or behind the eye the projection folds over: such a segment has no place on screen.
    if (!(p.w > 0)) return false;
    // Maps -1..1 to pixels with y pointing down: in a viewport 800 wide, x / w = 0 lands at 400.
    // The viewport's left and top are not added.
    screen[e] = TVec3((p.x / p.w + 1) * 0.5f * width, (1 - p.y / p.w) * 0.5f * height, p.z / p.w);
  }
  TVec3 direction = screen[1] - screen[0];
  direction.z = 0;
  const float length = direction.Length();
  // Ends that coincide leave the direction at zero, so the quad collapses to a point but still
  // counts as six entries.
  if (length > 0) direction /= length;
  const TVec3 offset = TVec3(-direction.y, direction.x, 0) * (thickness_ * 0.5f);
  // Two triangles that share the diagonal from screen[0] - offset to screen[1] + offset.
  const TVec3 corners[6] = {screen[0] - offset, screen[0] + offset, screen[1] + offset,
                            screen[1] + offset, screen[1] - offset, screen[0] - offset};
  T2dVertex* out = Buffers().outline.data() + n;
  for (int i = 0; i < 6; ++i) out[i] = T2dVertex{corners[i].x, corners[i].y, corners[i].z, packedColor_, 0, 0};
  return true;
}

// No protocol-buffer message may be used after this call.
void ShutdownModelMessages() { google::protobuf::ShutdownProtobufLibrary(); }

}  // namespace QB50
