// The texture atlas: members, the build into pages with proxies (straight, turned and duplicate frames), the
// clamp of bad rectangles, oversized images, page restore, drawing through one page, an abort on the loader
// thread, and atlas groups of a preload list.
#include "core/render/texture_atlas.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <thread>

#include "core/render/animated_texture.h"
#include "core/render/surface_texture.h"
#include "core/resources/asset_loader.h"
#include "core/resources/loader.h"
#include "core/runtime/settings.h"
#include "tests/core/render/anim_fixture.h"
#include "tests/core/render/render_fixture.h"

namespace QB50 {
namespace {

class TextureAtlasTest : public test::RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    TDxTextureData::SelectTextureFormats(device_->Driver().Get(), 0, Gfx::DEVTYPE_HAL, Gfx::FMT_X8R8G8B8);
  }
  // Six frames; frames 2 and 5 share a rectangle.
  void Files() {
    folder_.Sheet("ui/button.png", 40, 20);
    folder_.Sheet("ui/strip.png", 10, 300);
    folder_.Sheet("anim/walk.png", 64, 32);
    folder_.Write("anim/walk.xml", test::FramesXml({{0, 0, 16, 16},
                                                    {16, 0, 16, 16},
                                                    {32, 0, 16, 16},
                                                    {48, 0, 16, 16},
                                                    {0, 16, 16, 16},
                                                    {32, 0, 16, 16}},
                                                   "", "walk.png"));
  }
  static str S(const std::string& name) { return test::DataFolder::Str(name); }
  static std::shared_ptr<TProxyTexture> Proxy(const std::string& name) { return TProxyTexture::FindCached(S(name)); }
  static uint32_t Pixel(const TTexturePtr& t, int x, int y) {
    int pitch = 0;
    uint32_t* px = t->Lock(false, &pitch);
    if (!px) return 0xDEADDEAD;
    uint32_t v = px[size_t(y) * size_t(pitch) + size_t(x)];
    t->Unlock();
    return v;
  }
  // The sheet pattern's pixel at (x, y).
  static uint32_t Sheet(int x, int y) { return 0xFF000000u | uint32_t(y) << 8 | uint32_t(x); }

  std::shared_ptr<TTextureAtlas> BuildHere() {
    auto atlas = TTextureAtlas::Create(str("menu"));
    for (const char* name : {"ui/button.png", "ui/strip.png", "anim/walk.xml"}) atlas->AddTexture(S(name));
    atlas->Build(false);  // no loader thread: nothing is queued, the build runs here
    atlas->loadState = atlas->Load() ? TAsset::Loaded : TAsset::LoadFailed;
    return atlas;
  }

  test::DataFolder folder_;
  TAssetManager manager_;
};

TEST_F(TextureAtlasTest, MembersCarryTheAtlasOptions) {
  Files();
  auto unnamed = TTextureAtlas::Create(str());
  char key[40];
  snprintf(key, sizeof key, "atlas:%" PRIxPTR, reinterpret_cast<uintptr_t>(unnamed.get()));
  EXPECT_EQ(manager_.FindAsset(str(key)), unnamed);

  unnamed->AddTexture(S("anim/walk.xml"));
  unnamed->AddTexture(S("ui/button.png"));
  unnamed->AddTexture(S("ui/none.png"));
  const TTextureAtlasData& d = unnamed->GetData();
  ASSERT_EQ(d.animatedMembers.size(), 1u);
  EXPECT_STREQ(d.animatedMembers[0]->GetFileName().CStr(), "user:anim/walk.xml?alpha,keepsurface,proxyload,slow");
  ASSERT_EQ(d.plainMembers.size(), 1u);
  EXPECT_STREQ(d.plainMembers[0]->GetFileName().CStr(), "user:ui/button.png?proxyload,slow");
  EXPECT_EQ(unnamed->GetProgress(), 0.0f);
}

TEST_F(TextureAtlasTest, BuildMakesProxiesOntoPages) {
  Files();
  auto atlas = BuildHere();
  ASSERT_EQ(atlas->loadState.load(), TAsset::Loaded);
  EXPECT_EQ(atlas->GetProgress(), 1.0f);
  const TTextureAtlasData& d = atlas->GetData();
  ASSERT_EQ(d.pages.size(), 1u);
  TTexturePtr page = d.pages[0];

  auto button = Proxy("ui/button");
  ASSERT_TRUE(button);
  EXPECT_EQ(button->GetBase(), page);
  EXPECT_EQ(button->GetWidth(), 40);
  const TRect& b = button->GetRect();
  EXPECT_EQ(Pixel(page, b.left + 7, b.top + 3), Sheet(7, 3));

  // The strip is stored turned: source (k, i) lands at page (x + i, y + w - 1 - k).
  auto strip = Proxy("ui/strip.png");
  ASSERT_TRUE(strip);
  EXPECT_TRUE(strip->IsRotated());
  EXPECT_EQ(strip->GetWidth(), 10);
  EXPECT_EQ(strip->GetHeight(), 300);
  const TRect& s = strip->GetRect();
  EXPECT_EQ(Pixel(page, s.left + 100, s.top + 10 - 1 - 3), Sheet(3, 100));

  // Duplicate frames share one packed rectangle; every frame has its proxy.
  auto f2 = Proxy("anim/walk.xml[2]"), f5 = Proxy("anim/walk.xml[5]"), f4 = Proxy("anim/walk.xml[4]");
  ASSERT_TRUE(f2 && f5 && f4);
  EXPECT_EQ(f2->GetRect().left, f5->GetRect().left);
  EXPECT_EQ(f2->GetRect().top, f5->GetRect().top);
  EXPECT_EQ(Pixel(page, f4->GetRect().left + 1, f4->GetRect().top + 2), Sheet(1, 18));
  ASSERT_EQ(d.keptAnimations.size(), 1u);
  auto walk = d.keptAnimations[0];
  EXPECT_EQ(walk->GetData().frameTextures[5], f5);
  walk->SetFrame(4);
  EXPECT_EQ(walk->GetFrameTexture(), f4);
  EXPECT_TRUE(walk->GetData().imageTexture);  // "keepsurface"

  // After a device loss the page comes back from its copy.
  atlas->ReleaseResources();
  atlas->RestoreResources();
  EXPECT_EQ(Pixel(page, b.left + 7, b.top + 3), Sheet(7, 3));
}

TEST_F(TextureAtlasTest, ProxiesOfOnePageBindOneTexture) {
  Files();
  auto atlas = BuildHere();
  ASSERT_EQ(atlas->loadState.load(), TAsset::Loaded);
  auto walk = atlas->GetData().keptAnimations[0];
  device_->ClearCalls();
  Begin2dFrame();
  TTexture::Get(S("ui/button"))->DrawAt(100, 100, 1, 1, 0, 0);
  TTexture::Get(S("ui/strip.png"))->DrawAt(200, 100, 1, 1, 0, 0);
  walk->SetFrame(1);
  walk->DrawAt(300, 100, 1, 1, 0, 0);
  renderer_->End2d();
  renderer_->EndDraw(0);
  EXPECT_EQ(Count("SetTexture"), 1u);
  EXPECT_EQ(Count("DrawPrimitiveUP"), 1u);
}

TEST_F(TextureAtlasTest, BadRectanglesAreClampedAndHugeImagesLeftOut) {
  auto source = TSurfaceTexture::CreateEmpty(32, 32, true, 0, true, true);
  TTextureImageInfo info;
  info.source = source;
  info.name = str("walk.xml[0]");
  info.sourceRect = TRect(-4, 0, 40, 40);
  info.Validate();
  info.Validate();
  EXPECT_EQ(LogCount("Bad TTextureInfo [walk.xml[0]] sourceRect[-4,0][40,40] sourceTexture 32,32"), 1u);
  EXPECT_EQ((std::vector<int>{info.sourceRect.left, info.sourceRect.top, info.sourceRect.right,
                              info.sourceRect.bottom}),
            (std::vector<int>{0, 0, 32, 32}));

  folder_.Sheet("huge.png", 2100, 4);
  folder_.Sheet("small.png", 8, 8);
  auto atlas = TTextureAtlas::Create(str());
  atlas->AddTexture(S("huge.png"));
  atlas->AddTexture(S("small.png"));
  atlas->Build(false);
  EXPECT_TRUE(atlas->Load());
  EXPECT_EQ(atlas->GetProgress(), 1.0f);
  EXPECT_EQ(LogCount("user:huge.png?proxyload,slow (2100 x 4) does not fit on an atlas page; left out"), 1u);
  EXPECT_TRUE(Proxy("small.png"));
  EXPECT_FALSE(Proxy("huge.png"));
}

// Members load "slow" (into system memory), which may pass the game's texture limit but not the device's: a
// member whose header announces more is refused before any pixel is decoded, and the line names its file.
// Animation frames are fitted to their sheet before they become records.
TEST_F(TextureAtlasTest, MembersAndFramesAreCheckedBeforeTheBuild) {
  folder_.Write("giant.png", PngHeaderOnly(16384, 16384));
  folder_.Sheet("small.png", 8, 8);
  folder_.Sheet("anim/sheet.png", 32, 32);
  folder_.Write("anim/run.xml", test::FramesXml({{0, 0, 16, 16}, {0, 999999, 16, 2147483647}, {24, 24, 16, 16}}));
  auto atlas = TTextureAtlas::Create(str());
  for (const char* name : {"giant.png", "small.png", "anim/run.xml"}) atlas->AddTexture(S(name));
  atlas->Build(false);
  EXPECT_TRUE(atlas->Load());
  EXPECT_EQ(LogCount("Image user:giant.png is 16384x16384, larger than the largest texture (8192)"), 1u) << LogText();
  EXPECT_EQ(LogCount("DX Error"), 0u) << LogText();
  EXPECT_TRUE(Proxy("small.png"));
  EXPECT_EQ(LogCount("ERROR: Animation user:anim/run.xml?alpha,keepsurface,proxyload,slow frame 1 (x 0, y 999999, w 16, "
                     "h 2147483647) lies outside its image"),
            1u)
      << LogText();
  EXPECT_TRUE(Proxy("anim/run.xml[0]"));
  EXPECT_FALSE(Proxy("anim/run.xml[1]"));  // wholly off the sheet: nothing to draw
  auto cut = Proxy("anim/run.xml[2]");
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->GetWidth(), 8);
  EXPECT_EQ(cut->GetHeight(), 8);
  EXPECT_EQ(LogCount("Bad TTextureInfo"), 0u) << LogText();
}

TEST_F(TextureAtlasTest, BuildOnTheLoaderThreadStopsWhenTheLoaderStops) {
  Files();
  auto atlas = TTextureAtlas::Create(str("stopped"));
  for (const char* name : {"ui/button.png", "ui/strip.png", "anim/walk.xml"}) atlas->AddTexture(S(name));
  manager_.FlushLoader();
  TLoader* loader = manager_.GetLoader();
  // Hold the build at its start until the loader thread is in it, then ask the loader to stop.
  atlas->GetData().mutex.Lock();
  atlas->Build(false);
  while (loader->GetWorkLock().Lock(0)) {
    loader->GetWorkLock().Unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  loader->RequestStop();
  atlas->GetData().mutex.Unlock();
  while (atlas->loadState.load() == TAsset::NotLoaded) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(atlas->loadState.load(), TAsset::LoadFailed);
  EXPECT_EQ(LogCount("TTextureAtlasData::BuildTextures: Aborting the build!"), 1u);
  EXPECT_EQ(LogCount("TTextureAtlasData::Process: Error! Aborting the build!"), 1u);
  EXPECT_LT(atlas->GetProgress(), 1.0f);
  EXPECT_TRUE(atlas->GetData().pages.empty());
}

TEST_F(TextureAtlasTest, PreloadListAtlasGroupsBuildAtlases) {
  Files();
  folder_.Write("list.lua", "menu = { AsAtlas{ name = 'menu', 'user:ui/', 'user:anim/' } }");
  ScanAssetFolder(str((std::filesystem::path(folder_.Disk("")).parent_path()).c_str()), str("user:"));
  TAssetLoader loader;
  ASSERT_TRUE(loader.RunScript(S("list.lua"), str("menu")));
  loader.Start();
  ASSERT_EQ(loader.GetState().atlases.size(), 1u);
  auto* atlas = dynamic_cast<TTextureAtlas*>(loader.GetState().atlases[0].get());
  ASSERT_TRUE(atlas);
  EXPECT_EQ(manager_.FindAsset(str("menu")).get(), atlas);
  // The description covers its sheet "anim/walk.png": three members.
  EXPECT_EQ(atlas->GetData().plainMembers.size(), 2u);
  EXPECT_EQ(atlas->GetData().animatedMembers.size(), 1u);
  SetSetting(str("assetloaderdelay"), str("0"));
  EXPECT_LT(loader.GetProgress(), 1.0f);
  ASSERT_TRUE(atlas->Load());
  EXPECT_EQ(loader.GetProgress(), 1.0f);
  EXPECT_TRUE(Proxy("ui/button.png"));
  SetSetting(str("assetloaderdelay"), str("25"));
}

}  // namespace
}  // namespace QB50
