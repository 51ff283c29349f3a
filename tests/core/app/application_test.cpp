// The facade's cursor (picture, hot spot, visibility, kept across device resets), the built-in cursor picture,
// the start-up's "noflipcenter" step, and what device creation, loss and reset hand to the renderer and assets.
#include "engine_fixture.h"

#include <string>
#include <vector>

#include "core/model3d/container_file.h"
#include "core/model3d/q3dfile.pb.h"
#include "core/render/effect.h"
#include "core/resources/asset_manager.h"
#include "core/resources/file.h"
#include "core/resources/file_map.h"
#include "core/services/game_state.h"
#include "core/ui/modal_window.h"
#include "core/ui/script_code.h"
#include "core/ui/window_manager.h"
#include "core/ui/window_script.h"
#include "platform/hardware_address.h"
#include "platform/input_script.h"
#include "platform/system.h"

using namespace QB50;
using QB50Test::EngineFixture;

namespace {

// Records what the platform asks of the renderer.
struct RecordingLink : TRendererLink {
  std::vector<std::string> log;
  std::shared_ptr<TTexture> cursor;
  int hotX = -1, hotY = -1;
  bool flipFlags = false;
  void HandleDeviceEvent(int code) override { log.push_back("event " + std::to_string(code)); }
  bool SelectTextureFormats(Gfx::Direct3D*, uint32_t, Gfx::DevType, Gfx::Format) override {
    log.push_back("formats");
    return true;
  }
  void SetCursorTexture(const std::shared_ptr<TTexture>& texture, int x, int y) override {
    log.push_back("cursor");
    cursor = texture;
    hotX = x;
    hotY = y;
  }
  void EnableTextureFlipFlags() override { flipFlags = true; }
};

// An asset that counts how often the device takes its resources away and gives them back.
struct DeviceAsset : TAsset {
  int unloads = 0, reloads = 0;
  void ReleaseResources() override { ++unloads; }
  void RestoreResources() override { ++reloads; }
};

// The facade only passes cursor pictures on, so any handle serves; it is never looked into.
std::shared_ptr<TTexture> OpaqueTexture(const std::shared_ptr<int>& owner) {
  return std::shared_ptr<TTexture>(owner, reinterpret_cast<TTexture*>(owner.get()));
}

struct Application : EngineFixture {
  RecordingLink link;
  void SetUp() override {
    SetRendererLink(&link);
    EngineFixture::SetUp();
  }
  void TearDown() override {
    EngineFixture::TearDown();
    SetRendererLink(nullptr);
  }
  std::vector<uint8_t> ReadFile(const char* name) {
    std::vector<uint8_t> bytes(4096);
    TFileHandle* f = FileOpenCStr(name, 0);
    if (!f) return {};
    bytes.resize(size_t(FileRead(f, bytes.data(), int(bytes.size()))));
    FileClose(f);
    return bytes;
  }
};

uint32_t BigEndian(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

}  // namespace

TEST_F(Application, CursorPictureIsSetOnTheDeviceAndKeptAcrossResets) {
  auto owner = std::make_shared<int>(0);
  const auto texture = OpaqueTexture(owner);
  // Without a device the picture is only kept.
  app->SetCursorImage(texture, 3, 4);
  EXPECT_EQ(platform->cursorTexture, texture);
  EXPECT_TRUE(link.log.empty());

  // The new device gets it at its first reset, and shows it.
  app->SetVideoMode(800, 600, false, false, 0);
  EXPECT_EQ(link.cursor, texture);
  EXPECT_EQ(link.hotX, 3);
  EXPECT_EQ(link.hotY, 4);
  EXPECT_TRUE(fw.IsDeviceCursorPicture());
  ASSERT_FALSE(device->CallsNamed("ShowCursor").empty());
  EXPECT_EQ(device->CallsNamed("ShowCursor").back().values[0], 1);

  // A lost device, once reset, gets the same picture and hot spot again.
  link.cursor.reset();
  fw.SimulateDeviceLoss();
  fw.Render3DEnvironment();
  fw.Render3DEnvironment();
  EXPECT_EQ(link.cursor, texture);
  EXPECT_EQ(link.hotX, 3);
  EXPECT_EQ(link.hotY, 4);

  // Visibility reaches device and window only when it changes.
  const size_t shows = device->CountOf("ShowCursor");
  app->ShowCursor(false);
  app->ShowCursor(false);
  EXPECT_EQ(device->CountOf("ShowCursor"), shows + 1);
  EXPECT_EQ(device->CallsNamed("ShowCursor").back().values[0], 0);
  EXPECT_FALSE(window->IsCursorShown());

  // No picture: the standard arrow, still hidden as asked.
  app->SetCursorImage(nullptr, 0, 0);
  EXPECT_FALSE(fw.IsDeviceCursorPicture());
  EXPECT_EQ(device->CallsNamed("ShowCursor").back().values[0], 0);
}

TEST_F(Application, BuiltInCursorPictureIsRegisteredUnlessTheNameExists) {
  const std::vector<uint8_t> png = ReadFile(kSystemCursorName);
  ASSERT_GE(png.size(), 33u);
  EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
  EXPECT_EQ(BigEndian(png, 16), 32u);  // IHDR width
  EXPECT_EQ(BigEndian(png, 20), 32u);  // IHDR height
  EXPECT_EQ(png[25], 6);               // colour with alpha: the arrow is cut out

  static const char other[] = "not the built-in picture";
  RegisterMemoryFile(kSystemCursorName, other, sizeof other);
  RegisterSystemCursorImage();
  EXPECT_EQ(ReadFile(kSystemCursorName).size(), sizeof other);
  RegisterMemoryFile(kSystemCursorName, nullptr, 0);
  RegisterSystemCursorImage();
  EXPECT_EQ(ReadFile(kSystemCursorName), png);
}

TEST_F(Application, NoFlipCenterTurnsFlipFlagsOnAtStartUp) {
  EXPECT_FALSE(link.flipFlags);
  // A second start with the setting on.
  delete app;
  SetSetting("programdir", (folder.string() + "/").c_str());
  SetSetting("exepath", (folder / "game").string().c_str());
  SetSetting("noflipcenter", "1");
  platform = CreatePlatform(nullptr, nullptr, "", 1, true);
  app = new TApplication(platform);
  RegisterFrameworkCallbacks(platform);
  EXPECT_TRUE(link.flipFlags);
}

TEST_F(Application, DeviceLifeReachesFormatsRendererAndAssets) {
  auto asset = std::make_shared<DeviceAsset>();
  app->GetAssetManager()->AddAsset("device.asset", asset, false);

  // Acceptance and creation choose the texture formats, and so does the reset that follows creation.
  app->SetVideoMode(800, 600, false, false, 0);
  EXPECT_EQ(link.log, (std::vector<std::string>{"formats", "formats", "event 2", "event 1", "formats", "event 0"}));
  EXPECT_EQ(asset->reloads, 1);

  // Loss: the renderer hears of it and the assets let go of the device; the reset brings everything back.
  link.log.clear();
  fw.SimulateDeviceLoss();
  fw.Render3DEnvironment();
  fw.Render3DEnvironment();
  EXPECT_EQ(link.log, (std::vector<std::string>{"event 4", "event 1", "formats", "event 0"}));
  EXPECT_EQ(asset->unloads, 1);
  EXPECT_EQ(asset->reloads, 2);

  // The device's end: destroyed, and the assets let go once more.
  link.log.clear();
  fw.Shutdown(0);
  EXPECT_EQ(link.log, (std::vector<std::string>{"event 4", "event 3"}));
  EXPECT_EQ(asset->unloads, 3);
}

// The subsystems below the application reach it only through its services: installed for its lifetime, and
// what the window manager asks for is what the application holds.
TEST_F(Application, ServicesAreInstalledForTheApplicationsLifetime) {
  TAppServices* services = AppServices();
  ASSERT_EQ(services, static_cast<TAppServices*>(TApplication::Instance()));
  EXPECT_EQ(TWindowManager::Instance(), TApplication::Instance()->GetWindowManager());
  EXPECT_EQ(&services->GetFrameTaskList(), &TApplication::Instance()->GetFrameTaskList());
  delete app;
  app = nullptr;
  EXPECT_EQ(AppServices(), nullptr);
}

// The window manager has its script with the portal's window type; the first video mode installs the root screen
// at the bottom of the modal stack, and a later mode resizes it.
TEST_F(Application, WindowManagerGetsItsScriptAndTheRootScreen) {
  TWindowManager* wm = app->GetWindowManager();
  ASSERT_NE(wm->GetScript(), nullptr);
  // The window script's own task resumes its coroutine in the application's update passes.
  EXPECT_TRUE(app->GetFrameTaskList().Contains(wm->GetScript()));
  TWindow* xsell = CreateWindowFromClassId(wm->GetScript()->FindWindowType("XSellWindow"));
  ASSERT_NE(xsell, nullptr);
  EXPECT_STREQ(xsell->GetClassName(), "TXSellWindow");
  delete xsell;
  app->SetVideoMode(800, 600, false, false, 0);
  TWindow* screen = wm->GetScreen();
  ASSERT_NE(screen, nullptr);
  EXPECT_TRUE(screen->IsKindOf(&TScreen::ClassId));
  EXPECT_EQ(wm->GetTopModal(), screen);
  EXPECT_EQ(wm->GetFocus(), screen);
  EXPECT_EQ(screen->GetWidth(), 800);
  EXPECT_EQ(screen->GetHeight(), 600);
  app->SetVideoMode(640, 480, false, false, 0);
  EXPECT_EQ(wm->GetScreen(), screen);
  EXPECT_EQ(wm->GetModalStack().size(), 1u);
  EXPECT_EQ(screen->GetWidth(), 640);
}

// Start-up makes the asset manager build ".lua" files as compiled script code.
TEST_F(Application, ScriptFilesLoadAsCompiledScriptCode) {
  static const char source[] = "v = 1\n";
  RegisterMemoryFile("scripts/probe.lua", source, sizeof source - 1);
  TAssetPtr asset = platform->assetManager->LoadAsset("scripts/probe.lua", true);
  RegisterMemoryFile("scripts/probe.lua", nullptr, 0);
  ASSERT_TRUE(asset);
  EXPECT_STREQ(asset->GetClassName(), "TScriptCode");
  EXPECT_TRUE(TScriptCode::FromAsset(asset));
}

namespace QB50::test {

// Start-up installs the 3D layer: effect messages make lit effects, and model files load through the asset
// manager, their items reachable as file<item>.
TEST_F(Application, ModelFilesAndTheirEffectsLoadAfterStartUp) {
  QbProtoBuf::Effect effect;
  effect.mutable_effect3d();
  TEffectPtr made = TEffect::CreateFromMessage("models/m.q3d", effect);
  ASSERT_TRUE(made);
  EXPECT_STREQ(made->GetClassName(), "T3dEffect");

  QbProtoBuf::Q3dFile file;
  QbProtoBuf::Mesh* mesh = file.add_meshes();
  mesh->set_name("box");
  for (int i = 0; i < 3; ++i) {
    QbProtoBuf::Vertex* v = mesh->add_vertices();
    v->mutable_position()->set_x(float(i));
    v->mutable_position()->set_y(0);
    v->mutable_position()->set_z(0);
    mesh->add_indices(uint32_t(i));
  }
  const std::string bytes = file.SerializeAsString();
  RegisterMemoryFile("models/m.q3d", bytes.data(), bytes.size());
  TAssetPtr box = app->GetAssetManager()->LoadAsset("models/m.q3d<box>", true);
  RegisterMemoryFile("models/m.q3d", nullptr, 0);
  ASSERT_TRUE(box);
  EXPECT_STREQ(box->GetClassName(), "TMesh");
}

}  // namespace QB50::test

namespace {

// "--seed N": the generator starts from N (the same numbers in every run), and the application says so, so
// that the game takes one step a frame.
TEST_F(Application, TheSeedSwitchStartsTheGeneratorFromItsNumber) {
  EXPECT_FALSE(app->IsSeeded());
  delete app;
  platform = QB50::CreatePlatform(nullptr, nullptr, "--frames 3 --seed 42", 1, true);
  app = new QB50::TApplication(platform);
  EXPECT_TRUE(app->IsSeeded());
  QB50::MersenneTwister expected;
  expected.Seed(42);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(app->NextRandom(), expected.Next());
}

// A task timed on the application's clock counts steps in a stepped run (seeded, or after an input script):
// however long the machine takes between frames, it falls due at the frame its period in steps gives, and a
// run without either switch keeps the wall clock.
struct EveryHundredMs : QB50::TAnimTask {
  int runs = 0;
  EveryHundredMs() { Schedule(100, QB50::kAnimTaskFixedRate); }
  bool Animate() override { return ++runs, true; }
};

TEST_F(Application, ASteppedRunsTimeIsItsFramesSteps) {
  struct Case {
    const char* commandLine;
    bool scripted;
    bool stepped;
  };
  for (const Case& c : {Case{"--frames 3 --seed 7", false, true}, Case{"--frames 3", true, true},
                        Case{"--frames 3", false, false}}) {
    SCOPED_TRACE(c.commandLine);
    delete app;
    platform = QB50::CreatePlatform(nullptr, nullptr, c.commandLine, 1, true);
    if (c.scripted) platform->inputPlayer = std::make_shared<Platform::InputPlayer>(std::vector<Platform::InputStep>{});
    app = new QB50::TApplication(platform);
    EXPECT_EQ(app->IsStepped(), c.stepped);
    const uint32_t start = app->GetTimer();
    EveryHundredMs task;
    std::vector<int> runs;
    for (int frame = 1; frame <= 14; ++frame) {
      // Each frame takes longer than a step on the wall clock.
      Platform::SleepMs(20);
      QB50::OnFrameMove(0, 0.02f, platform);
      if (task.IsReady(QB50::kTaskPassUpdate)) task.Run();
      runs.push_back(task.runs);
    }
    if (c.stepped) {
      EXPECT_EQ(app->GetTimer() - start, 14 * QB50::TApplication::kStepMs);
      // Due at 100 and 200 ms: the 7th frame (105 ms) and the 14th (210 ms).
      EXPECT_EQ(runs, (std::vector<int>{0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 2}));
    } else {
      EXPECT_GE(app->GetTimer() - start, 14u * 20u);
      EXPECT_GE(task.runs, 2);
    }
  }
}

// Posting the metrics at exit wants them collected: the start-up makes the metrics handler without the
// EarlyLook mode, also when posting is asked for on the command line, and makes none when neither is asked for.
TEST_F(Application, PostingMetricsMakesTheMetricsHandlerWithoutEarlyLook) {
  EXPECT_EQ(QB50::TGameState::GetHandlerCount(), 0u);
  delete app;
  platform = QB50::CreatePlatform(nullptr, nullptr, "--multiple options=postmetrics=1&earlylook=0", 1, true);
  app = new QB50::TApplication(platform);
  EXPECT_EQ(QB50::TGameState::GetHandlerCount(), 1u);
  QB50::TGameState::DestroyInstance();
}

// The computer identifier is made once the data folders are known, so its salt is the one kept in the game's
// own data folder: the next run of the same install finds the same salt and makes the same identifier.
TEST_F(Application, TheComputerIdIsSaltedFromTheGamesDataFolder) {
  Platform::FixedAddressSource adapter({0x00, 0x11, 0x22, 0x33, 0x44, 0x55});
  Platform::HardwareAddressSource* before = Platform::SetHardwareAddressSource(&adapter);
  // A fresh install: no salt yet, and no data folders until the start-up sets them.
  delete app;
  std::filesystem::remove(folder / "computerid.salt");
  SetDataFolders(str(), str(), str());
  SetSetting("programdir", (folder.string() + "/").c_str());
  SetSetting("exepath", (folder / "game").string().c_str());
  platform = QB50::CreatePlatform(nullptr, nullptr, "--multiple", 1, true);
  app = new QB50::TApplication(platform);
  const str id = GetSetting("computerid");
  ASSERT_EQ(id.ByteLength(), 16);
  const std::filesystem::path salt = std::filesystem::path(platform->userDataFolder.CStr()) / "computerid.salt";
  ASSERT_TRUE(std::filesystem::is_regular_file(salt));
  EXPECT_EQ(std::filesystem::file_size(salt), kComputerIdSaltBytes);
  EXPECT_EQ(BuildComputerId(), id);
  Platform::SetHardwareAddressSource(before);
}

}  // namespace
