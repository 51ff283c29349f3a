// The main-loop rule, device acceptance, letterbox sizes, the desktop rule of windowed modes and device loss.
#include "engine_fixture.h"

#include <fstream>
#include <string>

#include <tinyxml.h>

#include "core/runtime/task.h"
#include "core/sound/sound_manager.h"

using namespace QB50;
using namespace Platform;
using QB50Test::EngineFixture;

namespace {

// Runs the engine on the fixture's message source, window and device, and checks the state it ends
// in. The loop test installs LogMessage and LogFrame, which both append to gLog, so the string
// keeps the order of messages and frames across the two callbacks; it is global and has to be
// cleared before a run. The other tests set a mode or a setting, render frames by hand where they
// need them, and read back the platform, the device's call record or the report files.
std::string gLog;

std::intptr_t LogMessage(const WindowMessage& m, bool*, void*) {
  gLog += m.message == WM_TIMER ? 'T' : 'M';
  return 0;
}
bool LogFrame(float) {
  gLog += 'F';
  return true;
}

// The counter is borrowed and has to outlive the task, because Run writes through the pointer
// without a check.
struct CountingTask : TTask {
  int* runs;
  explicit CountingTask(int* r) : runs(r) {}
  bool IsReady(int) override { return true; }
  bool Run() override {
    ++*runs;
    return true;
  }
};

}  // namespace

using FrameLoop = EngineFixture;

// The expected log reads TTF, TMMTT, F, F. Two timers in a row force a frame although messages
// still wait. The mouse moves break the next run, so the third timer does not count and the frame
// comes only after the fifth. The last F comes from the empty queue.
TEST_F(FrameLoop, RendersWhenTheQueueIsEmptyOrAfterTwoTimerMessages) {
  gLog.clear();
  platform->updateCallback = LogFrame;
  fw.SetCallbackMsgProc(LogMessage, nullptr);
  for (unsigned m : {WM_TIMER, WM_TIMER, WM_TIMER, WM_MOUSEMOVE, WM_MOUSEMOVE, WM_TIMER, WM_TIMER}) source.Push(m);
  int empties = 0;
  // The first empty queue lets one frame through; the second supplies the quit that ends the loop.
  // Its value 3 comes back from GetExitCode, while MainLoop itself returns 0.
  source.onEmpty = [&] {
    if (++empties == 2) source.Push(WM_QUIT, 3);
  };
  EXPECT_EQ(fw.MainLoop(), 0);
  EXPECT_EQ(gLog, "TTFTMMTTFF");
  EXPECT_EQ(fw.GetExitCode(), 3);
}

TEST_F(FrameLoop, DeviceAcceptanceFollowsCapsAndFormats) {
  const Gfx::Caps good = device->MutableCaps();
  struct Case {
    const char* name;
    std::function<void(Gfx::Caps&)> caps;
    const char* setting;
    Gfx::Format backBuffer;
    uint32_t failingUsage;
    bool accepted;
  } const cases[] = {
      {"default", [](Gfx::Caps&) {}, nullptr, Gfx::FMT_X8R8G8B8, 0, true},
      {"no alpha test", [](Gfx::Caps& c) { c.AlphaCmpCaps &= ~Gfx::CapsBits::PCMPCAPS_GREATEREQUAL; }, nullptr,
       Gfx::FMT_X8R8G8B8, 0, false},
      {"alpha test disabled", [](Gfx::Caps& c) { c.AlphaCmpCaps = 0; }, "disablealphatest", Gfx::FMT_X8R8G8B8, 0,
       true},
      {"no blending", [](Gfx::Caps&) {}, nullptr, Gfx::FMT_X8R8G8B8, Gfx::USAGE_QUERY_POSTPIXELSHADER_BLENDING, false},
      {"no render targets", [](Gfx::Caps&) {}, nullptr, Gfx::FMT_X8R8G8B8, Gfx::USAGE_RENDERTARGET, false},
      {"no dynamic textures", [](Gfx::Caps& c) { c.Caps2 &= ~Gfx::CapsBits::CAPS2_DYNAMICTEXTURES; }, nullptr,
       Gfx::FMT_X8R8G8B8, 0, false},
      {"shaders too old", [](Gfx::Caps& c) { c.PixelShaderVersion = Gfx::PS_VERSION(1, 3); }, "needshaders",
       Gfx::FMT_X8R8G8B8, 0, false},
      {"shaders 3.0", [](Gfx::Caps& c) {
         c.PixelShaderVersion = Gfx::PS_VERSION(3, 0);
         c.VertexShaderVersion = Gfx::VS_VERSION(3, 0);
       }, "needshaders", Gfx::FMT_X8R8G8B8, 0, true},
      {"alpha back buffer", [](Gfx::Caps&) {}, nullptr, Gfx::FMT_A8R8G8B8, 0, false},
  };
  for (const Case& c : cases) {
    // Each row starts from the same copy with dynamic textures and the greater-or-equal alpha test
    // forced on, so a refusal comes from what the row itself changes.
    Gfx::Caps caps = good;
    caps.Caps2 |= Gfx::CapsBits::CAPS2_DYNAMICTEXTURES;
    caps.AlphaCmpCaps |= Gfx::CapsBits::PCMPCAPS_GREATEREQUAL;
    c.caps(caps);
    if (c.setting) SetSetting(c.setting, "1");
    const uint32_t failing = c.failingUsage;
    device->SetFormatAnswers([failing](Gfx::Format, uint32_t usage, Gfx::ResourceType, Gfx::Format) {
      return (failing && (usage & failing)) ? Gfx::D3DERR_NOTAVAILABLE : Gfx::D3D_OK;
    });
    EXPECT_EQ(IsDeviceAcceptable(caps, Gfx::FMT_X8R8G8B8, c.backBuffer, true, nullptr), c.accepted) << c.name;
    if (c.setting) SetSetting(c.setting, "0");
  }
}

// One side grows to the desktop's aspect and fractions are cut off. On 1920x1080 the width becomes
// 768 * 1920 / 1080 = 1365.33, so 1365; on 1280x1024 the height becomes 1024 * 1024 / 1280 =
// 819.2, so 819. 1600x1200 has the game's own aspect and changes nothing.
TEST(Letterbox, BackBufferFollowsTheDesktopAspect) {
  struct Case {
    int dw, dh, w, h;
  } const cases[] = {{1920, 1080, 1365, 768}, {1280, 1024, 1024, 819}, {1600, 1200, 1024, 768}};
  for (const Case& c : cases) {
    int w = 0, h = 0;
    LetterboxBackBuffer(1024, 768, c.dw, c.dh, w, h);
    EXPECT_EQ(w, c.w) << c.dw << "x" << c.dh;
    EXPECT_EQ(h, c.h) << c.dw << "x" << c.dh;
  }
}

// The back buffer is 1365 - 1024 = 341 pixels wider than the picture, and half of that, rounded
// down, is the offset of 170. Going windowed drops the margins but not the letterbox choice, which
// GetVideoMode still reports as true.
TEST_F(FrameLoop, FullScreenLetterboxModeAndItsOffset) {
  app->SetVideoMode(1024, 768, true, true, 0);
  EXPECT_TRUE(app->IsFullscreen());
  EXPECT_EQ(platform->backBufferWidth, 1365);
  EXPECT_EQ(platform->backBufferHeight, 768);
  EXPECT_EQ(platform->GetLetterboxOffset().x, 170);
  EXPECT_EQ(platform->GetLetterboxOffset().y, 0);
  EXPECT_EQ(window->GetTimerPeriod(), 250u);
  // Windowed again: the margins go.
  EXPECT_TRUE(app->SetFullscreen(false));
  EXPECT_EQ(platform->backBufferWidth, 1024);
  EXPECT_EQ(platform->GetLetterboxOffset().x, 0);
  // The starting values differ from the expected ones, so an output left unwritten fails the
  // checks.
  int w = 0, h = 0, ms = -1;
  bool fs = true, lb = false;
  app->GetVideoMode(&w, &h, &fs, &lb, &ms);
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(h, 768);
  EXPECT_FALSE(fs);
  EXPECT_TRUE(lb);
  EXPECT_EQ(ms, 0);
  app->GetVideoMode(nullptr, nullptr, nullptr, nullptr, nullptr);
}

// A window exactly as large as the desktop does not count as fitting. The later request for
// windowed mode returns false and leaves the mode alone.
TEST_F(FrameLoop, WindowedModeThatDoesNotFitBecomesFullScreen) {
  fw.SetDesktopSize(1024, 768);
  app->SetVideoMode(1024, 768, false, false, 0);
  EXPECT_TRUE(app->IsFullscreen());
  EXPECT_FALSE(app->SetFullscreen(false));
  EXPECT_TRUE(app->IsFullscreen());
  EXPECT_FALSE(app->IsWindowedAllowed());
  SetSetting("alwaysallowwindowed", "1");
  EXPECT_TRUE(app->IsWindowedAllowed());
}

// Recovery takes two frames: the first notices the loss and pauses the sound, the second resets
// the device once, runs the task and resumes the sound.
TEST_F(FrameLoop, LostDeviceIsResetWithTasksAndSoundPause) {
  TSoundManager sound;
  app->SetVideoMode(800, 600, false, false, 0);
  int resets = 0;
  // Added after the mode is set, so a reset made by SetVideoMode cannot add to the count.
  app->AddDeviceResetTask(new CountingTask(&resets));
  fw.SimulateDeviceLoss();
  fw.Render3DEnvironment();
  EXPECT_TRUE(fw.IsDeviceLost());
  EXPECT_TRUE(platform->deviceLost);
  EXPECT_TRUE(sound.IsPaused());
  const size_t before = device->CountOf("Reset");
  fw.Render3DEnvironment();
  EXPECT_FALSE(fw.IsDeviceLost());
  EXPECT_FALSE(platform->deviceLost);
  EXPECT_FALSE(sound.IsPaused());
  EXPECT_EQ(device->CountOf("Reset"), before + 1);
  EXPECT_EQ(resets, 1);
  app->GetDeviceResetTaskList().DeleteAll();
}

TEST_F(FrameLoop, SoundIsServicedEverySecondFrame) {
  TSoundManager sound;
  app->SetVideoMode(800, 600, false, false, 0);
  const int start = sound.GetUpdateCount();
  // An even number of frames gives 3 updates whichever frame of a pair comes first; five could
  // give 2 or 3.
  for (int i = 0; i < 6; ++i) fw.Render3DEnvironment();
  EXPECT_EQ(sound.GetUpdateCount() - start, 3);
}

// On a fresh machine there is no report yet: the reaction makes it.
TEST_F(FrameLoop, CollectSpecsWritesTheSystemReportWhereNoneWas) {
  ASSERT_FALSE(std::filesystem::exists(folder / "dxdiag.xml"));
  SetSetting("collectspecs", folder.string().c_str());
  ASSERT_TRUE(std::filesystem::exists(folder / "dxdiag.xml"));
  EXPECT_NE(std::string(CollectDeviceSpecs().CStr()).find("<MachineName>"), std::string::npos);
}

TEST_F(FrameLoop, DeviceSpecsTakeTheSystemReportWhenThereIsOne) {
  // The names of the report's elements, in order.
  auto names = [](const str& text) {
    TiXmlDocument doc;
    doc.Parse(text.CStr());
    std::string out;
    const TiXmlElement* root = doc.FirstChildElement("specs");
    for (const TiXmlElement* e = root ? root->FirstChildElement() : nullptr; e; e = e->NextSiblingElement()) {
      out += std::string(e->Value()) + "=" + (e->GetText() ? e->GetText() : "") + " ";
    }
    return out;
  };
  const std::string caps = names(CollectDeviceSpecs());
  EXPECT_EQ(caps.rfind("MaxTextureSize=", 0), 0u) << caps;
  EXPECT_NE(caps.find("FVFCaps="), std::string::npos) << caps;

  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // read.
  std::ofstream(folder / "dxdiag.xml")
      << "<DxDiag><SystemInformation><Processor>P4</Processor><Memory/><Language>en</Language></SystemInformation>"
         "<DisplayDevices><DisplayDevice><CardName>Soft</CardName></DisplayDevice>"
         "<DisplayDevice><CardName>Second</CardName></DisplayDevice></DisplayDevices>"
         "<DirectSound><SoundDevices><SoundDevice><Description>Mixer</Description></SoundDevice></SoundDevices>"
         "</DirectSound></DxDiag>";
  // The report's values follow the capabilities in an order of their own: Language comes first
  // though it stands last in its section, Processor appears twice, the empty Memory reads none,
  // and only the first display device gives a CardName.
  EXPECT_EQ(names(CollectDeviceSpecs()),
            caps + "Language=en Processor=P4 Memory=none Processor=P4 CardName=Soft Description=Mixer ");

  // The "collectspecs" reaction writes the report itself: the machine and the adapter appear.
  SetSetting("collectspecs", folder.string().c_str());
  const std::string written = names(CollectDeviceSpecs());
  EXPECT_NE(written.find("MachineName="), std::string::npos) << written;
  EXPECT_NE(written.find("OperatingSystem=Linux"), std::string::npos) << written;
  EXPECT_NE(written.find("CardName="), std::string::npos) << written;
}
