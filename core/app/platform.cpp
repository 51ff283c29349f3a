// The platform object: construction (names, single instance, folders), data folders, letterbox and desktop
// tests, and the reactions to changed settings.
#include "core/app/platform.h"

#include <cstdlib>
#include <cstring>

#include "core/app/application.h"
#include "core/app/engine_main.h"
#include "core/app/frame_loop.h"
#include "core/resources/asset_manager.h"
#include "core/resources/string_table.h"
#include "core/runtime/log.h"
#include "core/runtime/settings.h"
#include "core/runtime/str_format.h"
#include "core/runtime/system_helpers.h"
#include "core/services/portal_bridge.h"
#include "platform/host_link.h"
#include "core/ui/window_manager.h"
#include "platform/framework.h"
#include "platform/paths.h"

namespace QB50 {

str gWindowClassName;
str gAssetRoot;
const char* gCommandLine = nullptr;

namespace {
// Window frame metrics of the desktop test: border edge, sizing frame and caption height in pixels.
constexpr int kWindowEdge = 2;
constexpr int kSizingFrame = 4;
constexpr int kCaptionHeight = 23;
}  // namespace

str MakeInstanceName(const str& exePath) {
  std::string out;
  for (const char* p = exePath.CStr(); *p; ++p) {
    if (*p == '\\' || *p == ':') continue;
    out += char((*p >= 'A' && *p <= 'Z') ? *p - 'A' + 'a' : *p);
  }
  return str(out.c_str());
}

TPlatform* CreatePlatform(void* instance, void* prevInstance, const char* commandLine, int showCommand,
                          bool allowMultiple) {
  std::srand(unsigned((Platform::TimeGetTime() * 8627u) % 104729u));
  return new TPlatform(instance, prevInstance, commandLine, showCommand, allowMultiple);
}

TPlatform::TPlatform(void* instance, void*, const char* commandLine, int show, bool allowMultiple)
    : showCommand(show), instanceHandle(instance) {
  // The Windows timer resolution request has no counterpart: the monotonic clock is already exact.
  gCommandLine = commandLine;
  Platform::Framework::Instance().GetDesktopResolution(0, screenWidth, screenHeight);

  windowManager = new TWindowManager();
  assetManager = new TAssetManager();
  stringTable = new TStringTable();

  // No Windows system folder exists here.
  systemFolder = "";
  programFolder = GetSetting("programdir", "");
  exePath = GetSetting("exepath", "");
  startupFolder = GetSetting("startupdir", "");

  // One stable spelling of the executable's path names this installation (the short-name rule of Windows).
  str canonical = Platform::GetCanonicalPath(exePath.CStr()).c_str();
  if (canonical.IsEmpty()) canonical = exePath;
  instanceName = MakeInstanceName(canonical);
  // Another game's asset tree played by this installation: its own instance.
  if (GetOwnInstanceName().HasText()) instanceName = instanceName + str("_") + GetOwnInstanceName();
  gWindowClassName = instanceName + "_WNDCLASS";
  if (!allowMultiple) {
    const std::string lockName = (instanceName + "_MUTEX").CStr();
    switch (instanceLock_.Acquire(lockName)) {
      case Platform::InstanceLock::Result::kAcquired:
        break;
      case Platform::InstanceLock::Result::kHeldElsewhere:
        // Another copy runs: it is asked to come to the front, and the caller ends this process with code 0.
        Platform::InstanceLock::AskHolderToRaise(lockName);
        anotherInstance_ = true;
        return;
      case Platform::InstanceLock::Result::kUnavailable:
        // Without a lock file there is no telling whether another copy runs; the game starts all the same. The
        // log opens later in the start-up, which writes this line then.
        startUpWarning = StrPrintf("Warning: TPlatform: no single-instance lock (%s)", instanceLock_.LastError().c_str());
        break;
    }
  }
  const str assets = GetAssetFolder();
  assetRoot = (assets.CStr()[0] == '/' ? assets : programFolder + assets) + str("/");
  gAssetRoot = assetRoot;
  startTime = PortalHostSystem().TickCount();
  userDataFolder = commonDataFolder = desktopFolder = programFolder;
  // Executables here carry no version block.
  version = "";
  internalName = GetSetting("internalname", "QuaybridgeGame");
  gameName = GetSetting("gamename", "Quaybridge Application");
}

TPlatform::~TPlatform() {
  cursorTexture.reset();
  instanceLock_.Release();
  for (TInputEvent& e : eventQueue) e.ReleaseData();
  eventQueue.clear();
  frameTasks.DeleteAll();
}

void TPlatform::PublishBuildTag() { SetSetting("buildtag", internalName); }

bool TPlatform::GetViewportScale(float& scale) const {
  scale = viewportScale;
  return hosted;
}

TPoint TPlatform::GetLetterboxOffset() const {
  const int dx = (backBufferWidth - gameWidth) / 2;
  const int dy = (backBufferHeight - gameHeight) / 2;
  if (dx < 0 || dy < 0) return TPoint(0, 0);
  return TPoint(dx, dy);
}

bool TPlatform::FitsDesktop(int width, int height) const {
  int dw = 0, dh = 0;
  Platform::Framework::Instance().GetDesktopResolution(0, dw, dh);
  const int w = dw - 2 * kWindowEdge - 2 * kSizingFrame;
  const int h = dh - 2 * kWindowEdge - 2 * kSizingFrame - kCaptionHeight;
  return width < w && height < h;
}

void TPlatform::SetUpDataFolders(const str& name) {
  const char* cmd = gCommandLine ? gCommandLine : "";
  if (!hosted || std::strstr(cmd, "-pq=")) {
    char buf[4096];
    userDataFolder = GetAppDataPath(false, name.CStr(), buf, sizeof buf) == 0 ? str(buf) : str("");
    commonDataFolder = GetAppDataPath(true, name.CStr(), buf, sizeof buf) == 0 ? str(buf) : str("");
    desktopFolder = GetDesktopPath(buf, sizeof buf) == 0 ? str(buf) : str("");
    if (commonDataFolder.IsEmpty()) commonDataFolder = userDataFolder;
    if (desktopFolder.IsEmpty()) desktopFolder = userDataFolder;
  }
  auto trim = [](str& s) {
    const int n = s.ByteLength();
    if (n > 1 && (s.CStr()[n - 1] == '/' || s.CStr()[n - 1] == '\\')) s = str(s.CStr(), n - 1);
  };
  trim(userDataFolder);
  trim(commonDataFolder);
  str wd;
  if (ParseWorkingFolder(cmd, wd)) {
    LogWrite(StrPrintf("Switching current directory to: %s", wd.CStr()));
    Platform::SetCurrentFolder(wd.CStr());
  }
  SetSetting("userdata", userDataFolder);
  SetSetting("commondata", commonDataFolder);
  SetSetting("workingdir", assetRoot);
}

void TPlatform::OnSettingChanged(str name, str value) {
  if (name == str("memorymax")) {
    LogInit(StrPrintf("__MEMORYMAX__=%d", value.ToInt()));
  } else if (name == str("viewportscale")) {
    viewportScale = value.ToFloat();
  } else if (name == str("collectspecs")) {
    // No diagnostic program is started: the process writes the system report by itself.
    WriteSystemReport(value);
  } else if (name == str("getspecs")) {
    SetSetting("specs", CollectDeviceSpecs());
  } else if (name == str("collectdxspecs")) {
    GetRendererLink().EnableResourceStats(true);
  } else if (name == str("stopdxspecs")) {
    GetRendererLink().EnableResourceStats(false);
  } else if (name == str("dumpdxspecs")) {
    GetRendererLink().PrintResourceStats();
  }
}

}  // namespace QB50
