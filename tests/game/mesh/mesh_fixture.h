// Shared set-up of the mesh-effect tests: the scene fixture with the mesh classes registered, and the kind-2
// vertices the recording device was given.
#pragma once

#include <cstring>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "core/render/draw_cache.h"
#include "game/mesh/mesh_image.h"
#include "game/scene/save_buffer.h"
#include "tests/game/scene/scene_fixture.h"

namespace QB50::test {

class MeshSceneTest : public SceneTest {
 public:
  void SetUp() override {
    SceneTest::SetUp();
    RegisterMeshSceneClasses();
  }

  static std::string Bytes(const TSaveBuffer& b) {
    return std::string(reinterpret_cast<const char*>(b.Data()), size_t(b.Size()));
  }
  // The scene's record loads into copy, which saves the same bytes again; the record cut short by each of cuts
  // bytes fails to load, with the scene's log line, and leaves copy as it was.
  void ExpectRecordRoundTrip(TScene* scene, TScene& copy, std::initializer_list<int> cuts) {
    TSaveBuffer saved;
    scene->SaveState(saved);
    TSaveBuffer in;
    ASSERT_TRUE(in.Assign(saved.Data(), saved.Size()));
    ASSERT_TRUE(copy.LoadState(in));
    TSaveBuffer again;
    copy.SaveState(again);
    EXPECT_EQ(Bytes(again), Bytes(saved));
    for (int cut : cuts) {
      SCOPED_TRACE(cut);
      TSaveBuffer cutBuffer;
      ASSERT_TRUE(cutBuffer.Assign(saved.Data(), saved.Size() - cut));
      EXPECT_FALSE(copy.LoadState(cutBuffer));
      TSaveBuffer after;
      copy.SaveState(after);
      EXPECT_EQ(Bytes(after), Bytes(saved));
    }
    EXPECT_NE(LogText().find("is damaged; the scene keeps its state"), std::string::npos);
  }

  // Every kind-2 vertex the device was given, in order.
  std::vector<T2dVertex> Vertices() const {
    std::vector<T2dVertex> out;
    for (const auto& call : device_->Calls()) {
      if (call.name != "DrawPrimitiveUP" && call.name != "DrawIndexedPrimitiveUP") continue;
      for (size_t at = 0; at + sizeof(T2dVertex) <= call.data.size(); at += sizeof(T2dVertex)) {
        T2dVertex v;
        std::memcpy(&v, call.data.data() + at, sizeof v);
        out.push_back(v);
      }
    }
    return out;
  }
  // The corners of the quads drawn as fans, four a quad in order: the device gets each quad as two listed
  // triangles (corners 0, 1, 2 and 0, 2, 3).
  std::vector<T2dVertex> QuadCorners() const {
    const std::vector<T2dVertex> v = Vertices();
    std::vector<T2dVertex> out;
    for (size_t at = 0; at + 6 <= v.size(); at += 6) out.insert(out.end(), {v[at], v[at + 1], v[at + 2], v[at + 5]});
    return out;
  }
  std::set<float> Xs() const {
    std::set<float> xs;
    for (const T2dVertex& v : Vertices()) xs.insert(v.x);
    return xs;
  }
  std::set<float> Ys() const {
    std::set<float> ys;
    for (const T2dVertex& v : Vertices()) ys.insert(v.y);
    return ys;
  }
};

}  // namespace QB50::test
