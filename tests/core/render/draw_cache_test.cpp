// The vertex batch: which sets join a batch, which flush it, index offsets, buffer sizing and the quad
// vertex helpers.
#include <vector>

#include "render_fixture.h"

namespace QB50::test {
namespace {

// Feeds vertex sets to a draw cache and reads back the draw calls the device recorded, so that
// batching shows up as call counts and call data. Sets wait in a pending batch until Flush is
// called or a set arrives that cannot join, and the counts are read around those points. The
// fixture starts on the renderer's own cache; the tests on sizing, growth and quads build further
// caches over the same renderer data, which need Init to size them from the device caps before
// they take vertices. The last test uses no fixture and checks quad vertex arithmetic alone.
class DrawCacheTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    cache_ = &renderer_->GetDrawCache();
    impl_->SetTexture(TTexturePtr());
  }
  TDrawCache* cache_ = nullptr;
  // Room for 65,536 vertices even at the 32-byte stride, so the oversized set below still points
  // at memory the test owns.
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(32 * 70000, 0);
};

TEST_F(DrawCacheTest, KindChangeAndUnbatchablePrimitivesFlush) {
  cache_->AddVertices(4, TVertexSet::FromMeshColorVertices(buffer_.data(), 3));
  cache_->AddVertices(6, TVertexSet::From2dVertices(buffer_.data(), 4));  // a quad after a kind-1 list
  EXPECT_EQ(Count("DrawPrimitiveUP"), 1u);
  // Adds two calls: the waiting quad is drawn first, which keeps the drawing order, and then the
  // strip itself.
  cache_->AddVertices(5, TVertexSet::From2dVertices(buffer_.data(), 4));  // a strip: at once
  EXPECT_EQ(Count("DrawPrimitiveUP"), 3u);
  EXPECT_FALSE(cache_->IsPending());
  cache_->AddVertices(6, TVertexSet::From2dVertices(buffer_.data(), 5));  // a fan of 5: at once
  cache_->AddVertices(6, TVertexSet::FromNormalVertices(buffer_.data(), 4));  // a fan of kind 0: at once
  EXPECT_EQ(Count("DrawPrimitiveUP"), 5u);
  // Calls 0 and 1 are the mesh colour list and the first quad, so the three sets drawn at once
  // start at index 2.
  auto calls = device_->CallsNamed("DrawPrimitiveUP");
  EXPECT_EQ(calls[2].values[0], Gfx::PT_TRIANGLESTRIP);
  EXPECT_EQ(calls[3].values[0], Gfx::PT_TRIANGLEFAN);
  EXPECT_EQ(calls[4].values[2], 32);  // the stride of kind-0 vertices
}

TEST_F(DrawCacheTest, IndexedListsShareABatchWithRaisedIndices) {
  const uint16_t indices[3] = {0, 1, 2};
  cache_->AddVertices(4, TVertexSet::FromMeshColorVertices(buffer_.data(), 3));
  cache_->AddIndexedVertices(4, TVertexSet::FromMeshColorVertices(buffer_.data(), 3), indices, 3);
  EXPECT_EQ(Count("DrawPrimitiveUP"), 1u);  // the plain list went first
  // This set joins the waiting one as vertices 3 to 5, so its indices 0, 1, 2 must be raised by 3
  // to reach them.
  cache_->AddIndexedVertices(4, TVertexSet::FromMeshColorVertices(buffer_.data(), 3), indices, 3);
  cache_->Flush();
  auto calls = device_->CallsNamed("DrawIndexedPrimitiveUP");
  ASSERT_EQ(calls.size(), 1u);
  // The recorded indices are bytes: six 16-bit indices make 12.
  ASSERT_EQ(calls[0].indices.size(), 12u);
  const uint16_t* got = reinterpret_cast<const uint16_t*>(calls[0].indices.data());
  EXPECT_EQ(std::vector<uint16_t>(got, got + 6), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5}));
}

TEST_F(DrawCacheTest, EmptySetsDrawNothing) {
  const uint16_t indices[3] = {0, 1, 2};
  cache_->AddVertices(4, TVertexSet::FromMeshColorVertices(buffer_.data(), 0));
  cache_->Flush();
  // Vertices without indices, and below indices without vertices, must also leave nothing to draw;
  // a call with a zero count would fail this test.
  cache_->AddIndexedVertices(4, TVertexSet::FromMeshColorVertices(buffer_.data(), 3), indices, 0);
  cache_->Flush();
  cache_->AddIndexedVertices(4, TVertexSet::FromMeshColorVertices(buffer_.data(), 0), indices, 0);
  cache_->Flush();
  EXPECT_EQ(Count("DrawPrimitiveUP") + Count("DrawIndexedPrimitiveUP"), 0u);
  EXPECT_EQ(LogText().find("DX Error"), std::string::npos) << LogText();
}

TEST_F(DrawCacheTest, FullBatchFlushesBeforeTheNextQuad) {
  EXPECT_EQ(cache_->GetBufferBytes(), 0x200000u);
  // 65,532 is a multiple of 3 and leaves room for three more vertices below the 65,535 limit, too
  // few for a quad stored as two triangles (6 vertices).
  cache_->AddVertices(4, TVertexSet::From2dVertices(buffer_.data(), 65532));
  EXPECT_EQ(cache_->GetMaxVertices(), 65535u);
  cache_->AddVertices(6, TVertexSet::From2dVertices(buffer_.data(), 4));
  EXPECT_EQ(Count("DrawPrimitiveUP"), 1u);
  EXPECT_EQ(cache_->GetVertexCount(), 6u);
  cache_->AddVertices(4, TVertexSet::From2dVertices(buffer_.data(), 65536));  // too large: dropped
  // The refused set leaves the waiting quad in place instead of flushing it.
  EXPECT_EQ(cache_->GetVertexCount(), 6u);
}

TEST_F(DrawCacheTest, InitSizesFromTheDeviceAndNeverShrinks) {
  // 1,000 primitives would ask for only 28,000 bytes, less than the buffer already held, so Init
  // keeps the larger one.
  device_->MutableCaps().MaxPrimitiveCount = 1000;
  cache_->Init();
  EXPECT_EQ(cache_->GetBufferBytes(), 0x200000u);
  TDrawCache fresh(&renderer_->GetData(), impl_);
  cache_ = &fresh;
  cache_->AddVertices(4, TVertexSet::From2dVertices(buffer_.data(), 3));  // before Init: dropped
  EXPECT_FALSE(cache_->IsPending());
  fresh.Init();
  // 28 bytes per primitive: 1,000 * 28 = 28,000.
  EXPECT_EQ(fresh.GetBufferBytes(), 28000u);
}

TEST_F(DrawCacheTest, GrowingDropsAPendingIndexedBatchWhole) {
  const uint16_t indices[3] = {0, 1, 2};
  device_->MutableCaps().MaxPrimitiveCount = 1000;
  TDrawCache fresh(&renderer_->GetData(), impl_);
  fresh.Init();
  fresh.AddIndexedVertices(4, TVertexSet::FromMeshColorVertices(buffer_.data(), 3), indices, 3);
  ASSERT_TRUE(fresh.IsPending());
  // Doubling the limit makes Init replace the 28,000-byte buffer while a batch is waiting in it.
  device_->MutableCaps().MaxPrimitiveCount = 2000;
  fresh.Init();
  EXPECT_EQ(fresh.GetBufferBytes(), 56000u);
  EXPECT_FALSE(fresh.IsPending());
  fresh.AddIndexedVertices(4, TVertexSet::FromMeshColorVertices(buffer_.data(), 3), indices, 3);
  fresh.Flush();
  auto calls = device_->CallsNamed("DrawIndexedPrimitiveUP");
  ASSERT_EQ(calls.size(), 1u);
  // Indices left over from the dropped batch would make this longer than 6 bytes, and a stale
  // vertex count would raise the new ones to 3, 4, 5.
  ASSERT_EQ(calls[0].indices.size(), 6u);  // three 16-bit indices, all of them inside the batch
  const uint16_t* got = reinterpret_cast<const uint16_t*>(calls[0].indices.data());
  EXPECT_EQ(std::vector<uint16_t>(got, got + 3), (std::vector<uint16_t>{0, 1, 2}));
}

TEST_F(DrawCacheTest, QuadsGoInAsTheirFansWouldAcrossFullBatches) {
  // 1,000 primitives: 28,000 bytes, a batch of 1,166 vertices, so 194 quads and a flush every 194.
  device_->MutableCaps().MaxPrimitiveCount = 1000;
  // At 24 bytes a vertex, 28,000 bytes hold 1,166 vertices; 194 quads take 1,164 of them and the
  // next quad no longer fits.
  std::vector<T2dVertex> quads(4 * 500);
  // The values vary from vertex to vertex, so a lost, repeated or misplaced one shows in the byte
  // comparison.
  for (size_t i = 0; i < quads.size(); ++i)
    quads[i] = {float(i), float(i % 7), 0.1f, uint32_t(i * 2654435761u), float(i % 5), float(i % 3)};
  const uint16_t indices[3] = {0, 1, 2};
  auto draws = [&](bool together) {
    device_->ClearCalls();
    TDrawCache cache(&renderer_->GetData(), impl_);
    cache.Init();
    // A pending indexed batch goes first.
    cache.AddIndexedVertices(4, TVertexSet::From2dVertices(quads.data(), 3), indices, 3);
    if (together) {
      // The split puts the flushes inside the second call: 150 + 44 quads fill the first batch,
      // then 194 and 112 follow.
      cache.AddQuads(quads.data(), 150);
      cache.AddQuads(quads.data() + 4 * 150, 350);
    } else {
      for (size_t q = 0; q < 500; ++q) cache.AddVertices(6, TVertexSet::From2dVertices(&quads[4 * q], 4));
    }
    cache.Flush();
    return device_->CallsNamed("DrawPrimitiveUP");
  };
  const auto byFans = draws(false), together = draws(true);
  // The calls are cleared at the start of each run, so this counts the second run only, the one
  // through AddQuads.
  EXPECT_EQ(Count("DrawIndexedPrimitiveUP"), 1u);
  ASSERT_EQ(together.size(), 3u);  // 194, 194 and 112 quads
  ASSERT_EQ(byFans.size(), together.size());
  for (size_t i = 0; i < together.size(); ++i) {
    EXPECT_EQ(together[i].values[0], byFans[i].values[0]) << i;  // the type
    EXPECT_EQ(together[i].values[1], byFans[i].values[1]) << i;  // the primitive count
    EXPECT_EQ(together[i].data, byFans[i].data) << i;
  }
}

TEST(QuadVertices, ColourAndCorners) {
  struct Case {
    float alpha, red;
    uint32_t a, r;
  };
  // Alpha is clamped to 0..1 before scaling, while red is not: 1.5 * 255 = 382, whose low byte is
  // 126. Fractions are cut off, so 0.5 gives 127.
  const Case cases[] = {{1.5f, 1.0f, 255, 255}, {-0.5f, 0.5f, 0, 127}, {0.5f, 1.5f, 127, 126}};
  for (const Case& c : cases) {
    // Declared inside the loop because the call overwrites the corners; reused ones would be
    // shifted again for each case.
    TVec2 corners[4] = {TVec2(0, 0), TVec2(4, 0), TVec2(4, 2), TVec2(0, 2)};
    const TVec2 uv[2] = {TVec2(0.25f, 0.5f), TVec2(0.75f, 1)};
    T2dVertex out[4];
    TMat3 shift;
    shift[2] = TVec3(10, 20, 1);
    MakeQuadVertices(TVec2(1, 1), out, corners, uv, shift, c.alpha, TColor(c.red, 0, 0, 1));
    TColor32 col(out[0].color);
    EXPECT_EQ(col.GetAlpha(), c.a);
    EXPECT_EQ(col.GetRed(), c.r);
    EXPECT_EQ(corners[2].x, 14.0f);  // transformed corners are written back
    // The corner (4, 2) is shifted by (10, 20) to (14, 22), and the position (1, 1) is then added
    // to the vertex only, giving (15, 23).
    EXPECT_EQ(out[2].x, 15.0f);
    EXPECT_EQ(out[2].y, 23.0f);
    EXPECT_EQ(out[0].z, 0.1f);
    // The two uv pairs are opposite corners: vertex 1 takes u from the second and v from the
    // first, vertex 3 the other way round.
    EXPECT_EQ(out[1].u, 0.75f);
    EXPECT_EQ(out[1].v, 0.5f);
    EXPECT_EQ(out[3].u, 0.25f);
    EXPECT_EQ(out[3].v, 1.0f);
  }
}

}  // namespace
}  // namespace QB50::test
