// The renderer's vertex batch and the quad-vertex helpers.
#include "core/render/draw_cache.h"

#include <algorithm>
#include <cstring>

#include "core/render/d3d_renderer_impl.h"
#include "core/render/texture_memory.h"

namespace QB50 {

namespace {

// Byte ceiling for the vertex buffer. At this size the widest vertex, 32 bytes, fits 65536 times,
// so for every kind it is kBatchLimit that ends a full batch.
constexpr unsigned kMaxBufferBytes = 0x200000;
// Indices are 16-bit, so a batch must stay small enough for each vertex number to fit one. The
// same number sizes the index buffer, in entries.
constexpr unsigned kBatchLimit = 65535;

// Byte offset of u, v inside a vertex of a kind.
unsigned UvOffsetOfKind(int kind) {
  // Position takes 12 bytes. Kind 0 adds a 12-byte normal (24), kind 3 adds rhw and colour (20),
  // and the others add a 4-byte colour (16).
  if (kind == 0) return 24;
  if (kind == 3) return 20;
  return 16;
}

// The float products are truncated, so an alpha of 0.5 gives 127. Alpha is clamped: 1.5 becomes
// 382 and then 255.
uint32_t QuadColor(float r, float g, float b, float alpha) {
  int a = static_cast<int>(alpha * 255.0f);
  a = std::clamp(a, 0, 255);
  // Red, green and blue keep only their low byte: out-of-range tints wrap rather than clamp.
  int red = static_cast<int>(r * 255.0f), green = static_cast<int>(g * 255.0f), blue = static_cast<int>(b * 255.0f);
  return TColor32(red, green, blue, a).value;
}

// uv[0] is the top-left and uv[1] the bottom-right of the texture area. The two arrays spread them
// over the corners in the order top-left, top-right, bottom-right, bottom-left, which positions
// must follow too.
void FillQuad(T2dVertex out[4], const TVec2 positions[4], const TVec2 uv[2], uint32_t color) {
  std::memset(out, 0, sizeof(T2dVertex) * 4);
  const float us[4] = {uv[0].x, uv[1].x, uv[1].x, uv[0].x};
  const float vs[4] = {uv[0].y, uv[0].y, uv[1].y, uv[1].y};
  for (int i = 0; i < 4; ++i) {
    out[i].x = positions[i].x;
    out[i].y = positions[i].y;
    out[i].z = 0.1f;
    out[i].color = color;
    out[i].u = us[i];
    out[i].v = vs[i];
  }
}

}  // namespace

unsigned VertexSizeOfKind(int kind) {
  if (kind == 1 || kind == 2) return 24;
  if (kind == 3) return 28;
  return 32;
}

// corners comes back transformed but without offset, which goes only into the vertices. Passing
// the same array again therefore applies the transform twice.
void MakeQuadVertices(const TVec2& offset, T2dVertex out[4], TVec2 corners[4], const TVec2 uv[2],
                      const TMat3& transform, float alpha, const TColor& color) {
  TVec2 positions[4];
  for (int i = 0; i < 4; ++i) {
    corners[i] = corners[i] * transform;
    positions[i] = corners[i] + offset;
  }
  FillQuad(out, positions, uv, QuadColor(color.r, color.g, color.b, alpha));
}

void MakeQuadVerticesUntransformed(T2dVertex out[4], const TVec2 corners[4], const TVec2 uv[2], float alpha,
                                   const TVec3& color) {
  FillQuad(out, corners, uv, QuadColor(color.x, color.y, color.z, alpha));
}

TDrawCache::TDrawCache(TRendererData* data, TRendererImpl* impl) : data_(data), impl_(impl) {}

TDrawCache::~TDrawCache() = default;

// Must run before the first vertices are added: with no buffer SetBatchKind works out a
// maxVertices_ of 0 and keeps it until the kind changes. The product is taken in 64 bits so that a
// large primitive limit cannot wrap before it is capped.
void TDrawCache::Init() {
  unsigned wanted = static_cast<unsigned>(
      std::min<uint64_t>(uint64_t(impl_->GetMaxPrimitiveCount()) * 28u, kMaxBufferBytes));
  if (bufferBytes_ >= wanted) return;
  vertexBuffer_.reset(new uint8_t[wanted]);
  bufferBytes_ = wanted;
  batch_.SetData(vertexBuffer_.get());
  // A pending batch is dropped with its vertices, and so are its indices: left behind they would point the
  // next indexed batch at vertices it does not have.
  bytesUsed_ = 0;
  vertexCount_ = 0;
  indexCount_ = 0;
  pending_ = false;
  if (!indexBuffer_) {
    indexBuffer_.reset(new uint16_t[kBatchLimit]);
    indexLimit_ = kBatchLimit;
  }
}

// The flush comes before the new kind is set, because batch_ still describes the waiting vertices.
// batch_ starts with kind 4, which no real set has, so the first set added works out the vertex
// size and limit.
void TDrawCache::SetBatchKind(int kind) {
  if (batch_.GetKind() == kind) return;
  Flush();
  batch_.SetKind(kind);
  if (kind >= 0 && kind <= 3) {
    vertexSize_ = VertexSizeOfKind(kind);
    maxVertices_ = std::min(bufferBytes_ / vertexSize_, kBatchLimit);
  }
}

// Draws the waiting batch with the texture that is current now, while its texture coordinates were
// remapped with the one current when they were added. So the batch has to be flushed before the
// texture changes. An empty batch costs nothing.
void TDrawCache::Flush() {
  if (!pending_) return;
  pending_ = false;
  batch_.SetCount(vertexCount_);
  TTextureTracker::GetInstance().Touch(impl_->GetTexture());
  if (indexed_) {
    impl_->DrawIndexedVertices(4, batch_, indexBuffer_.get(), indexCount_);
    indexCount_ = 0;
  } else {
    impl_->DrawVertices(4, batch_);
  }
  bytesUsed_ = 0;
  vertexCount_ = 0;
}

// Moves coordinates from the picture's own 0 to 1 range to where the texture says they lie: with
// scale 0.5 and offset 0.25, a u of 1 becomes 0.75. It works on the buffer's copy, so the caller's
// vertices stay as they were.
void TDrawCache::RemapTexCoords(uint8_t* first, unsigned count, int kind) {
  TTexturePtr texture = impl_->GetTexture();
  float uOffset = 0, vOffset = 0, uScale = 1, vScale = 1;
  if (!texture || !texture->GetUVTransform(&uOffset, &vOffset, &uScale, &vScale)) return;
  unsigned size = VertexSizeOfKind(kind), at = UvOffsetOfKind(kind);
  for (unsigned i = 0; i < count; ++i) {
    float uv[2];
    uint8_t* p = first + i * size + at;
    std::memcpy(uv, p, sizeof uv);
    uv[0] = uv[0] * uScale + uOffset;
    uv[1] = uv[1] * vScale + vOffset;
    std::memcpy(p, uv, sizeof uv);
  }
}

// Makes no room check itself. The caller must have set the batch kind, which gives vertexSize_,
// and flushed if the set would not fit.
void TDrawCache::CopyToBatch(const TVertexSet& set) {
  unsigned bytes = set.GetCount() * vertexSize_;
  uint8_t* at = vertexBuffer_.get() + bytesUsed_;
  std::memcpy(at, set.GetData(), bytes);
  RemapTexCoords(at, set.GetCount(), set.GetKind());
  bytesUsed_ += bytes;
  vertexCount_ += set.GetCount();
  pending_ = true;
}

void TDrawCache::DrawAtOnce(int primitiveType, const TVertexSet& set, const uint16_t* indices,
                            unsigned indexCount) {
  // The set is copied to the start of the shared buffer, so waiting vertices have to be drawn
  // first. This also keeps the drawing order.
  Flush();
  unsigned size = VertexSizeOfKind(set.GetKind());
  unsigned bytes = set.GetCount() * size;
  // The buffer holds at least maximum vertices of the batch kind, which the caller checked.
  if (bytes > bufferBytes_) return;
  std::memcpy(vertexBuffer_.get(), set.GetData(), bytes);
  RemapTexCoords(vertexBuffer_.get(), set.GetCount(), set.GetKind());
  TVertexSet copy(set, vertexBuffer_.get());
  TTextureTracker::GetInstance().Touch(impl_->GetTexture());
  if (indices)
    impl_->DrawIndexedVertices(primitiveType, copy, indices, indexCount);
  else
    impl_->DrawVertices(primitiveType, copy);
}

void TDrawCache::AddVertices(int primitiveType, const TVertexSet& set) {
  // Nothing to draw: a draw of no primitives is a device error, and an empty batch would end in one.
  if (set.GetCount() == 0) return;
  SetBatchKind(set.GetKind());
  // A set larger than a whole batch is dropped, whatever its primitive type. Past this test a
  // single flush is enough to make room.
  if (set.GetCount() > maxVertices_) return;
  if (primitiveType == 4) {
    // One flush makes one draw call, either indexed or plain, so the two sorts cannot share a
    // batch.
    if (indexed_) {
      Flush();
      indexed_ = false;
    }
    if (vertexCount_ + set.GetCount() > maxVertices_) Flush();
    CopyToBatch(set);
    return;
  }
  if (primitiveType == 6 && set.GetCount() == 4 && set.GetKind() == 2) {
    // A 2D quad arrives as a fan; as two listed triangles any number of quads share one draw call.
    static T2dVertex scratch[6];
    const T2dVertex* v = static_cast<const T2dVertex*>(set.GetData());
    scratch[0] = v[0], scratch[1] = v[1], scratch[2] = v[2];
    scratch[3] = v[0], scratch[4] = v[2], scratch[5] = v[3];
    // The inner call copies scratch into the batch before it returns, so the static array is free
    // again for the next quad.
    TVertexSet list(2, scratch, 6);
    AddVertices(4, list);
    return;
  }
  DrawAtOnce(primitiveType, set, nullptr, 0);
}

void TDrawCache::AddQuads(const T2dVertex* quads, unsigned count) {
  SetBatchKind(2);
  if (indexed_) {
    Flush();
    indexed_ = false;
  }
  while (count > 0) {
    // Room is counted in whole quads of six vertices. With a limit of 65535 and 65532 vertices
    // waiting, 3 are left, so room is 0 and the batch is flushed, after which 10922 quads fit.
    unsigned room = (maxVertices_ - std::min(vertexCount_, maxVertices_)) / 6;
    if (room == 0) {
      Flush();
      room = maxVertices_ / 6;
      if (room == 0) return;
    }
    const unsigned n = std::min(room, count);
    // The triangles are written straight into the batch buffer, so texture coordinates are
    // remapped once per run of quads instead of once per quad.
    auto* out = reinterpret_cast<T2dVertex*>(vertexBuffer_.get() + bytesUsed_);
    for (unsigned i = 0; i < n; ++i, quads += 4, out += 6) {
      out[0] = quads[0], out[1] = quads[1], out[2] = quads[2];
      out[3] = quads[0], out[4] = quads[2], out[5] = quads[3];
    }
    RemapTexCoords(vertexBuffer_.get() + bytesUsed_, n * 6, 2);
    bytesUsed_ += n * 6 * unsigned(sizeof(T2dVertex));
    vertexCount_ += n * 6;
    pending_ = true;
    count -= n;
  }
}

void TDrawCache::AddIndexedVertices(int primitiveType, const TVertexSet& set, const uint16_t* indices,
                                    unsigned indexCount) {
  if (set.GetCount() == 0 || indexCount == 0) return;
  SetBatchKind(set.GetKind());
  if (set.GetCount() > maxVertices_) return;
  if (primitiveType == 4 && indexCount <= indexLimit_) {
    if (!indexed_) {
      Flush();
      indexed_ = true;
    }
    if (vertexCount_ + set.GetCount() > maxVertices_ || indexCount_ + indexCount > indexLimit_) Flush();
    // Read after the possible flush, which sets vertexCount_ back to 0. Each set numbers its
    // vertices from 0, so they are shifted to its place in the batch: behind 4 waiting vertices,
    // index 2 becomes 6.
    uint16_t base = static_cast<uint16_t>(vertexCount_);
    for (unsigned i = 0; i < indexCount; ++i) indexBuffer_[indexCount_ + i] = uint16_t(indices[i] + base);
    indexCount_ += indexCount;
    CopyToBatch(set);
    return;
  }
  // Other primitive types and overlong index lists go out alone. Their indices need no shift,
  // since the vertices start at the buffer's beginning.
  DrawAtOnce(primitiveType, set, indices, indexCount);
}

}  // namespace QB50
