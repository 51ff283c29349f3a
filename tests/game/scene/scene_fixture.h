// Shared set-up of the scene tests: a renderer on the recording device, the asset manager with its loader, a
// private data folder ("user:") for scene, resource and template files and PNGs written by the test, the
// texture cache and the registered scene classes.
#pragma once

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/render/dx_texture_data.h"
#include "core/resources/asset_manager.h"
#include "core/resources/file_map.h"
#include "core/runtime/thread_index.h"
#include "game/scene/object_model.h"
#include "game/scene/scene.h"
#include "game/scene/template_store.h"
#include "game/scene/texture_cache.h"
#include "tests/core/render/image_files.h"
#include "tests/core/render/render_fixture.h"
#include "tests/test_support.h"

namespace QB50::test {

// The main thread takes its index before the loader thread starts, as the settings loader does at start-up.
[[maybe_unused]] inline const int kSceneMainThreadIndex = AssignThreadIndex();

class SceneTest : public RenderTest {
 public:
  void SetUp() override {
    RenderTest::SetUp();
    ClearFileMap();
    SetDataFolders(str(folder_.Path().c_str()), str(folder_.Path().c_str()), str(folder_.Path().c_str()));
    TTextureDeviceAccess access;
    access.device = [this] { return static_cast<Gfx::Device*>(device_.Get()); };
    SetTextureDeviceAccess(access);
    TDxTextureData::SelectTextureFormats(device_->Driver().Get(), 0, Gfx::DEVTYPE_HAL, Gfx::FMT_X8R8G8B8);
    assets_ = std::make_unique<TAssetManager>();
    assets_->FlushLoader();
    RegisterSceneFrameworkClasses();
    TTextureCache::Create();
    // File names carry a per-test prefix, so nothing cached by an earlier test is taken for this test's files.
    prefix_ = "t" + std::to_string(counter_++) + "_";
  }

  void TearDown() override {
    scenes_.clear();
    TTemplateStore::Destroy(TTemplateStore::Instance());
    TTextureCache::Destroy();
    assets_.reset();
    SetTextureDeviceAccess(TTextureDeviceAccess());
    ClearFileMap();
    SetDataFolders(str(), str(), str());
    RenderTest::TearDown();
  }

  // Engine name of a test file ("user:" + per-test prefix + name).
  std::string Name(const std::string& name) const { return "user:" + prefix_ + name; }
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(folder_.Path() + "/" + prefix_ + name, std::ios::binary) << text;
  }
  // A w x h PNG: opaque white, except the pixels for which hole(x, y) is true, which are fully transparent.
  template <class Hole>
  void Png(const std::string& name, int w, int h, Hole hole) const {
    std::vector<uint32_t> pixels;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) pixels.push_back(hole(x, y) ? 0x00000000u : 0xFFFFFFFFu);
    ASSERT_TRUE(WriteRgbaPng(folder_.Path() + "/" + prefix_ + name, w, h, pixels));
  }
  void SolidPng(const std::string& name, int w, int h) const {
    Png(name, w, h, [](int, int) { return false; });
  }

  // Parses scene text ("$" stands for the per-test name prefix, "user:" included) and loads its root element
  // into a new scene.
  TScene* LoadScene(std::string text, const std::vector<str>& paths = {}) {
    return LoadSceneText(Expand(text), paths);
  }
  // The same without the "$" expansion, for scene text whose scripts use "$this.".
  TScene* LoadSceneText(const std::string& text, const std::vector<str>& paths = {}) {
    TiXmlDocument doc;
    doc.Parse(text.c_str());
    EXPECT_FALSE(doc.Error()) << doc.ErrorDesc();
    auto scene = std::make_unique<TScene>();
    EXPECT_TRUE(scene->LoadXml(doc.RootElement(), paths));
    scenes_.push_back(std::move(scene));
    return scenes_.back().get();
  }
  std::string Expand(std::string text) const {
    for (size_t at = text.find('$'); at != std::string::npos; at = text.find('$', at))
      text.replace(at, 1, "user:" + prefix_);
    return text;
  }

  // Draws a scene in a frame's 2D block.
  void DrawFrame(TScene* scene) {
    ASSERT_TRUE(renderer_->BeginDraw());
    ASSERT_TRUE(renderer_->Begin2d());
    scene->Draw();
    renderer_->End2d();
    renderer_->EndDraw(0);
  }

  TestSupport::TempFolder folder_{"qb_scene"};
  std::unique_ptr<TAssetManager> assets_;
  std::vector<std::unique_ptr<TScene>> scenes_;
  std::string prefix_;
  static inline int counter_ = 0;
};

}  // namespace QB50::test
