// Shared set-up of the mesh-effect tests: the scene fixture with the mesh classes registered, and the kind-2
// vertices the recording device was given.
#pragma once

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/render/draw_cache.h"
#include "game/mesh/mesh_image.h"
#include "tests/game/scene/scene_fixture.h"

namespace QB50::test {

class MeshSceneTest : public SceneTest {
 public:
  void SetUp() override {
    SceneTest::SetUp();
    RegisterMeshSceneClasses();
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
