// The application object: its start-up and teardown and the facade operations that forward to the platform.
#include "core/app/application.h"

#include <cstring>
#include <vector>

#include "core/app/engine_main.h"
#include "core/app/frame_loop.h"
#include "core/app/platform.h"
#include "core/app/state_report.h"
#include "core/model3d/model_assets.h"
#include "core/model3d/silhouette.h"
#include "core/resources/asset_manager.h"
#include "core/resources/file_map.h"
#include "core/resources/loader.h"
#include "core/resources/string_table.h"
#include "core/runtime/clock.h"
#include "core/runtime/log.h"
#include "core/runtime/settings.h"
#include "core/runtime/str_format.h"
#include "core/runtime/system_helpers.h"
#include "core/services/game_state.h"
#include "core/services/portal_bridge.h"
#include "platform/host_link.h"
#include "core/services/metrics_upload.h"
#include "core/services/xsell_window.h"
#include "core/sound/sound_manager.h"
#include "core/ui/modal_window.h"
#include "core/ui/script_code.h"
#include "core/ui/window_manager.h"
#include "core/ui/window_script.h"
#include "platform/framework.h"
#include "platform/input_script.h"
#include "platform/png_writer.h"
#include "platform/sdl_shell.h"
#include "platform/system.h"

namespace QB50 {

namespace {

TApplication* gApp = nullptr;

int32_t AppTimerSource() { return gApp ? int32_t(gApp->GetTimer()) : int32_t(Platform::TimeGetTime()); }

// The built-in cursor: the classic arrow, black outline ('B') around a white body ('W'), transparent elsewhere.
constexpr int kCursorSize = 32;
const char* const kArrow[] = {
    "B",           "BB",          "BWB",          "BWWB",         "BWWWB",        "BWWWWB",       "BWWWWWB",
    "BWWWWWWB",    "BWWWWWWWB",   "BWWWWWWWWB",   "BWWWWWWWWWB",  "BWWWWWWBBBBB", "BWWWBWWB",     "BWWB BWWB",
    "BWB  BWWB",   "BB    BWWB",  "B     BWWB",   "       BWWB",  "       BWWB",  "        BB",
};

// Drawn and encoded once; the file layer reads the bytes in place, so they live as long as the process.
const std::vector<uint8_t>& SystemCursorPng() {
  static const std::vector<uint8_t> png = [] {
    std::vector<uint32_t> pixels(kCursorSize * kCursorSize, 0);
    for (int y = 0; y < int(sizeof kArrow / sizeof kArrow[0]); ++y)
      for (int x = 0; kArrow[y][x]; ++x) {
        if (kArrow[y][x] == 'B') pixels[y * kCursorSize + x] = 0xFF000000u;
        if (kArrow[y][x] == 'W') pixels[y * kCursorSize + x] = 0xFFFFFFFFu;
      }
    return Platform::EncodePng(pixels.data(), kCursorSize, kCursorSize, kCursorSize * 4, true);
  }();
  return png;
}

// Extra string files in a data folder: names whose file part begins with "string" and holds ".xml".
void LoadExtraStringFiles(TStringTable* table, const char* prefix) {
  str name("");
  const int skip = int(std::strlen(prefix));
  while (FindNextMappedName(prefix, name, false)) {
    const char* file = name.CStr() + skip;
    if (std::strncmp(file, "string", 6) == 0 && std::strstr(file, ".xml")) table->LoadFile(name);
  }
}

}  // namespace

TApplication::TApplication(TPlatform* platform) {
  UpdateCheatMode();
  // The JPEG-2000 codec (OpenJPEG) keeps no global state: it needs no start-up here and no shutdown in the
  // destructor; every decode sets up its own codec object.
  gApp = this;
  SetAppServices(this);
  SetApplicationPresenceQuery([] { return TApplication::Instance() != nullptr; });
  const char* cmd = gCommandLine ? gCommandLine : "";
  // The decisions below ("earlylook", "postmetrics") see the command line's settings too. They are set again
  // in their place once the application exists, so they still replace the values set here, and only then
  // with the setting reactions.
  ApplyCommandLineOptions(cmd);
  SetSetting("memorymax", StrPrintf("%d", 536870912));
  SetSetting("virtualvram", StrPrintf("%d", 54525952));
  str url;
  if (ParseSwitchWord(cmd, "-url=", url)) SetSetting("downloadurl", url);
  if (std::strstr(cmd, "--stringtest")) SetSetting("stringtest", "1");

  platform_ = platform;
  uint32_t seed[12];
  for (int i = 0; i < 3; ++i) {
    TGuid g;
    NewGuid(g);
    std::memcpy(&seed[i * 4], g.words, sizeof g.words);
  }
  platform_->random.SeedByArray(seed, 12);
  str fixedSeed;
  if (ParseSwitchWord(cmd, "--seed ", fixedSeed) && fixedSeed.HasText()) {
    platform_->random.Seed(uint32_t(fixedSeed.ToULong(0, 10)));
    seeded_ = true;
  }
  stepped_ = seeded_ || platform_->inputPlayer != nullptr;
  SetSettingChangedHook([](str name, str value) {
    if (gApp && gApp->platform_) gApp->platform_->OnSettingChanged(name, value);
  });
  SetAppTimerSource(AppTimerSource);

  platform_->windowManager->SetScript(new TWindowScript());
  // The portal's window type; the window layer cannot name it itself, so it is registered from here.
  platform_->windowManager->RegisterWindowType("XSellWindow", TXSellWindow::GetClassId());
  SetDataFolders(platform_->userDataFolder, platform_->commonDataFolder, platform_->desktopFolder);
  const bool earlyLook = GetSettingBool("earlylook");
  if (earlyLook) SetEarlyLook(true);
  if (earlyLook || IsPostMetricsEnabled(false)) {
    TGameState::AddHandler(new TEarlyLookHandler());
    TGameState::GetInstance();
  }
  RegisterSystemCursorImage();
  BuildAssetIndex();
  if (platform_->stringTable->Load("strings.xml")) platform_->windowManager->SetTranslateLabels(true);
  LoadExtraStringFiles(platform_->stringTable, "user:");
  LoadExtraStringFiles(platform_->stringTable, "common:");
  platform_->PublishBuildTag();
  LogWrite(StrPrintf("%s, version %s.", platform_->gameName.CStr(), platform_->version.CStr()));
  SetSetting("gamename", platform_->gameName);
  SetSetting("version", platform_->version);
  // With the settings complete and the data folders known (the identifier's salt is kept there).
  SetSetting("computerid", BuildComputerId());
  RegisterOggDecoder();
  RegisterScriptCodeAssets();
  InstallModelAssets();
  platform_->assetManager->FlushLoader();
  if (GetSettingBool("noflipcenter")) GetRendererLink().EnableTextureFlipFlags();
}

TApplication::~TApplication() {
  TSilhouette::FreeSharedEdgeBuffers();
  TPlatform* p = platform_;
  delete p->windowManager;
  p->windowManager = nullptr;
  p->frameTasks.DeleteAll();
  if (TLoader* loader = p->assetManager ? p->assetManager->GetLoader() : nullptr) {
    loader->Join();
    loader->ReleaseFinished();
  }
  // The renderer (with the vector drawing) goes, then the sound manager.
  GetRendererLink().Destroy();
  delete TSoundManager::Instance();
  SetSettingChangedHook(nullptr);
  SetAppTimerSource(nullptr);
  gApp = nullptr;
  SetAppServices(nullptr);
  delete p->stringTable;
  p->stringTable = nullptr;
  delete p->assetManager;
  p->assetManager = nullptr;
  delete p;
  platform_ = nullptr;
  if (IsPostMetricsEnabled(true)) PostExitStats();
  ClearSettings();
  ClearFileMap();
}

TApplication* TApplication::Instance() { return gApp; }

TWindowManager* TApplication::GetWindowManager() const { return platform_ ? platform_->windowManager : nullptr; }
TAssetManager* TApplication::GetAssetManager() const { return platform_ ? platform_->assetManager : nullptr; }
TStringTable* TApplication::GetStringTable() const { return platform_ ? platform_->stringTable : nullptr; }
TTaskList& TApplication::GetFrameTaskList() { return platform_->frameTasks; }
void TApplication::AddTask(TTask* task) { platform_->frameTasks.Add(task); }
bool TApplication::RemoveTask(TTask* task) { return platform_->frameTasks.Remove(task); }
void TApplication::AddDeviceResetTask(TTask* task) { deviceResetTasks_.Add(task); }
bool TApplication::RemoveDeviceResetTask(TTask* task) { return deviceResetTasks_.Remove(task); }

void TApplication::SetVideoMode(int width, int height, bool fullscreen, bool letterbox, int multisample) {
  if (TAssetManager* am = GetAssetManager()) {
    if (am->GetLoader()) am->GetLoader()->SetResetPending(true);
  }
  TWindowManager* wm = GetWindowManager();
  if (wm && !wm->GetScreen()) wm->SetScreen(new TScreen());
  if (TWindow* screen = wm ? wm->GetScreen() : nullptr) screen->SetSize(width, height);
  platform_->ApplyVideoMode(width, height, fullscreen, letterbox, multisample);
  TRendererLink& link = GetRendererLink();
  link.SetOption("initcache", "1");
  link.SetOption("width", StrPrintf("%d", width));
  link.SetOption("height", StrPrintf("%d", height));
  link.ReplaceClipRect(TRect(0, 0, width, height));
  link.EnsureVectorDrawing();
}

namespace {
bool PageMode() { return gCommandLine && std::strstr(gCommandLine, "-pq="); }
}  // namespace

void TApplication::GetVideoMode(int* width, int* height, bool* fullscreen, bool* letterbox, int* multisample) const {
  if (width) *width = platform_->gameWidth;
  if (height) *height = platform_->gameHeight;
  if (fullscreen) *fullscreen = IsFullscreen();
  if (letterbox) *letterbox = platform_->letterbox;
  if (multisample) {
    const Gfx::MultisampleType m = Platform::Framework::Instance().GetD3D9PresentParameters().MultiSampleType;
    *multisample = (m == 2 || m == 4 || m == 6) ? int(m) : 0;
  }
}

bool TApplication::IsFullscreen() const {
  if (PageMode()) return false;
  return !Platform::Framework::Instance().IsWindowed();
}

bool TApplication::SetFullscreen(bool fullscreen) {
  if (IsFullscreen() == fullscreen) return true;
  if (!fullscreen) {
    if (!platform_->FitsDesktop(platform_->gameWidth, platform_->gameHeight)) return false;
    // Letterbox margins belong to full screen only.
    platform_->backBufferWidth = platform_->gameWidth;
    platform_->backBufferHeight = platform_->gameHeight;
  }
  SetVideoMode(platform_->gameWidth, platform_->gameHeight, fullscreen, platform_->letterbox, 0);
  return true;
}

bool TApplication::SetLetterbox(bool letterbox) {
  platform_->letterbox = letterbox;
  if (IsFullscreen()) SetVideoMode(platform_->gameWidth, platform_->gameHeight, true, letterbox, 0);
  return true;
}

bool TApplication::IsLetterbox() const { return platform_->letterbox; }

bool TApplication::IsWindowedAllowed() const {
  return GetSettingBool("alwaysallowwindowed") || platform_->FitsDesktop(platform_->gameWidth, platform_->gameHeight);
}

bool TApplication::IsForeground() const {
  // Only the game's own window exists here (a hosting page's windows cannot be its ancestors).
  Platform::Window* w = Platform::Framework::Instance().GetWindow();
  return w && w->IsForeground();
}

bool TApplication::IsDeviceReady() const { return PlatformIsDeviceReady(); }

bool PlatformIsDeviceReady() {
  Platform::Framework& fw = Platform::Framework::Instance();
  return fw.GetD3D9Device() && !fw.IsDeviceLost();
}

void TApplication::ShowCursor(bool shown) {
  if (shown == platform_->cursorShown) return;
  platform_->cursorShown = shown;
  platform_->ApplyCursorVisibility();
}

void TApplication::GetCursorImage(std::shared_ptr<TTexture>& texture, int& x, int& y) const {
  texture = platform_->cursorTexture;
  x = platform_->cursorHotX;
  y = platform_->cursorHotY;
}

void TApplication::SetCursorImage(const std::shared_ptr<TTexture>& texture, int x, int y) {
  // The renderer loads a picture that is not loaded yet when it makes it the device's cursor (textures are
  // its assets); without a device the picture is loaded at the device's creation, when it is set again.
  platform_->SetCursor(texture, x, y);
}

uint32_t TApplication::GetTimer() const {
  if (stepped_) return steppedTime_.load();
  // The host's tick, so that a host pause is measured on the clock it is subtracted from.
  return PortalHostSystem().TickCount() - platform_->startTime - PortalGetPausedTotal();
}

// The input player paces a scripted run's frames to one step apart: its sound, which moves on by a step a frame
// (TSoundManager::Step), then plays at its own speed on a machine that is not loaded.
static_assert(TApplication::kStepMs == Platform::InputPlayer::kFrameMs);

void TApplication::StepTimer() {
  if (stepped_) steppedTime_ += kStepMs;
}

void TApplication::Sleep(uint32_t ms) { Platform::SleepMs(ms); }

void TApplication::OpenUrl(const str& url) {
  // A scripted run opens no browser: the report lists the links the game would have opened.
  if (platform_->stateReport) {
    if (Platform::IsWebLink(url.CStr())) platform_->stateReport->AddOpenedUrl(url.CStr());
    return;
  }
  str browser;
  if (!platform_->hosted || !ParseSwitchWord(gCommandLine ? gCommandLine : "", "-host=", browser)) {
    Platform::OpenUrl(url.CStr());
    return;
  }
  // A hosting page names its browser; it is started with the link as its one argument, never through a shell.
  std::string program = browser.CStr();
  if (program.size() > 259) program.resize(259);
  const std::string link = url.CStr();
  if (link.rfind("http://", 0) == 0 || link.rfind("https://", 0) == 0) Platform::StartProgram(program, link);
}

str TApplication::GetClipboardText() const { return str(Platform::GetClipboardText().c_str()); }

bool TApplication::SetClipboardText(const str& text) { return Platform::SetClipboardText(text.CStr()); }

void TApplication::PostQuit(int exitCode) { Platform::Framework::Instance().PostQuit(exitCode); }

MersenneTwister* TApplication::GetRandom() { return &platform_->random; }

void TApplication::SetDialogBoxMode(bool enable) { platform_->SetDialogBoxMode(enable); }

uint32_t TApplication::NextRandom() { return platform_->random.Next(); }

int RandRange(int lo, int hi) {
  TApplication* app = TApplication::Instance();
  if (!app) return lo;
  const double r = app->GetPlatform()->random.NextReal53();
  return lo + int(r * (double(hi) - double(lo) + 1.0));
}

float RandFloatFromOutput(uint32_t output) { return float(double(output) * 2.3283063671497593e-10); }

float RandFloat() {
  TApplication* app = TApplication::Instance();
  return app ? RandFloatFromOutput(app->NextRandom()) : 0.0f;
}

bool StringToClipboard(const str& text) {
  TAppServices* app = AppServices();
  return app ? app->SetClipboardText(text) : Platform::SetClipboardText(text.CStr());
}

void MetricsWaitStep() { Platform::SleepMs(50); }

void RegisterSystemCursorImage() {
  if (ResolvePath(kSystemCursorName, true).HasText()) return;
  const std::vector<uint8_t>& png = SystemCursorPng();
  if (!png.empty()) RegisterMemoryFile(kSystemCursorName, png.data(), static_cast<unsigned long>(png.size()));
}

}  // namespace QB50
