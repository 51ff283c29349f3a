// Vertex handles and the renderer's batch: consecutive triangle lists and 2D quads of one vertex kind are
// copied into one buffer and reach the device in one draw call when something forces a flush.
#pragma once

#include <cstdint>
#include <memory>

#include "core/runtime/maths.h"

namespace QB50 {

class TRendererImpl;
struct TRendererData;

// Vertex kinds: 0 lit mesh (position, normal, u, v), 1 coloured mesh and 2 2-D quad (position, colour,
// u, v), 3 pre-transformed screen vertex (x, y, z, rhw, colour, u, v). The memory stays the caller's.
class TVertexSet {
 public:
  TVertexSet(int kind, const void* data, unsigned count) : kind_(kind), data_(data), count_(count) {}
  // The kind and count of other over other data.
  TVertexSet(const TVertexSet& other, const void* data) : kind_(other.kind_), data_(data), count_(other.count_) {}
  // A set is never copied: callers pass it by reference and make a new one over other data.
  TVertexSet(const TVertexSet&) = delete;
  TVertexSet& operator=(const TVertexSet&) = delete;
  ~TVertexSet() = default;

  static TVertexSet FromNormalVertices(const void* data, unsigned count) { return TVertexSet(0, data, count); }
  static TVertexSet FromMeshColorVertices(const void* data, unsigned count) { return TVertexSet(1, data, count); }
  static TVertexSet From2dVertices(const void* data, unsigned count) { return TVertexSet(2, data, count); }
  static TVertexSet FromScreenVertices(const void* data, unsigned count) { return TVertexSet(3, data, count); }

  int GetKind() const { return kind_; }
  void SetKind(int kind) { kind_ = kind; }
  const void* GetData() const { return data_; }
  void SetData(const void* data) { data_ = data; }
  unsigned GetCount() const { return count_; }
  void SetCount(unsigned count) { count_ = count; }

 private:
  int kind_;
  const void* data_;
  unsigned count_;
};

// One kind-2 vertex as the device reads it.
struct T2dVertex {
  float x, y, z;
  uint32_t color;
  float u, v;
};
static_assert(sizeof(T2dVertex) == 24, "kind-2 vertices are 24 bytes");

// Bytes per vertex of a kind: 24 for kinds 1 and 2, 28 for kind 3, 32 otherwise.
unsigned VertexSizeOfKind(int kind);

// Four kind-2 vertices of a quad (a triangle fan) into out. Each corner (top-left, top-right,
// bottom-right, bottom-left) is transformed, written back into corners, and moved by offset; z is 0.1.
void MakeQuadVertices(const TVec2& offset, T2dVertex out[4], TVec2 corners[4], const TVec2 uv[2],
                      const TMat3& transform, float alpha, const TColor& color);
void MakeQuadVerticesUntransformed(T2dVertex out[4], const TVec2 corners[4], const TVec2 uv[2], float alpha,
                                   const TVec3& color);

class TDrawCache {
 public:
  TDrawCache(TRendererData* data, TRendererImpl* impl);
  virtual ~TDrawCache();
  TDrawCache(const TDrawCache&) = delete;
  TDrawCache& operator=(const TDrawCache&) = delete;

  // Sizes the buffers from the device's primitive limit; they only ever grow.
  void Init();
  void AddVertices(int primitiveType, const TVertexSet& set);
  void AddIndexedVertices(int primitiveType, const TVertexSet& set, const uint16_t* indices, unsigned indexCount);
  // 2D quads, four vertices each in fan order, added as AddVertices adds each fan (two listed triangles).
  void AddQuads(const T2dVertex* quads, unsigned count);
  void Flush();

  // For tests and statistics.
  unsigned GetBufferBytes() const { return bufferBytes_; }
  unsigned GetMaxVertices() const { return maxVertices_; }
  unsigned GetVertexCount() const { return vertexCount_; }
  bool IsPending() const { return pending_; }

 private:
  void SetBatchKind(int kind);
  void CopyToBatch(const TVertexSet& set);
  void RemapTexCoords(uint8_t* first, unsigned count, int kind);
  void DrawAtOnce(int primitiveType, const TVertexSet& set, const uint16_t* indices, unsigned indexCount);

  TRendererData* data_;
  TRendererImpl* impl_;
  std::unique_ptr<uint8_t[]> vertexBuffer_;
  unsigned bufferBytes_ = 0;
  unsigned vertexSize_ = 0;
  unsigned maxVertices_ = 0;
  unsigned bytesUsed_ = 0;
  bool pending_ = false;
  unsigned vertexCount_ = 0;
  std::unique_ptr<uint16_t[]> indexBuffer_;
  unsigned indexLimit_ = 0;
  unsigned indexCount_ = 0;
  bool indexed_ = false;
  TVertexSet batch_{4, nullptr, 0};
};

}  // namespace QB50
