// The engine's entry: switches, the start-up order, the frame loop and the shutdown order.
#include "core/app/engine_main.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/app/application.h"
#include "core/app/frame_loop.h"
#include "core/model3d/silhouette.h"
#include "core/resources/asset_manager.h"
#include "core/resources/file_map.h"
#include "core/resources/string_table.h"
#include "core/runtime/log.h"
#include "core/runtime/settings.h"
#include "core/runtime/str_format.h"
#include "core/services/game_state.h"
#include "core/services/portal_bridge.h"
#include "core/sound/sound_manager.h"
#include "core/ui/window_manager.h"
#include "platform/framework.h"
#include "platform/host_link.h"
#include "platform/http.h"
#include "platform/paths.h"
#include "platform/quit_signals.h"
#include "platform/sdl_audio.h"
#include "platform/sdl_shell.h"
#include "platform/sdl_window.h"
#include "platform/system.h"

namespace QB50 {

namespace {

bool Has(const char* commandLine, const char* name) { return std::strstr(commandLine, name) != nullptr; }

bool EndsWith(const str& s, const char* tail) {
  const int n = s.ByteLength(), t = int(std::strlen(tail));
  return n >= t && std::strcmp(s.CStr() + n - t, tail) == 0;
}

// The sound output: SDL's, else none (the manager then logs the missing device and plays silently). A stepped
// run's output moves with the game's steps.
int32_t OpenSoundOutput(std::unique_ptr<Platform::SoundDevice>& device, bool stepped) {
  std::string why;
  if (!Platform::SoundFailed(Platform::CreateSdlSoundDevice(device, &why, stepped))) {
    LogWrite(StrPrintf("EngineMain: sound output on SDL audio driver %s", device->GetDriverName().c_str()));
    return Platform::DS_OK;
  }
  LogWrite(StrPrintf("EngineMain: no sound output (%s): sound is off", why.c_str()));
  return Platform::CreateNoSoundDevice(device);
}

// A platform that never got its application: the singletons it made go with it.
void DiscardPlatform(TPlatform* platform) {
  delete platform->windowManager;
  delete platform->assetManager;
  delete platform->stringTable;
  delete platform;
}

// While the engine runs, the session's termination requests (SIGTERM, SIGINT) are the game's to answer: the
// frame loop takes them (TakeQuitRequest). Before and after, they keep their former action.
struct QuitSignalsCaught {
  QuitSignalsCaught() { Platform::InstallQuitSignals(); }
  ~QuitSignalsCaught() { Platform::RemoveQuitSignals(); }
  QuitSignalsCaught(const QuitSignalsCaught&) = delete;
  QuitSignalsCaught& operator=(const QuitSignalsCaught&) = delete;
};

// The host's end of the conversation: "-hostfd=N" names an inherited stream socket.
void OpenHostLink(const char* commandLine) {
  str value;
  if (!ParseSwitchWord(commandLine, "-hostfd=", value)) return;
  const char* digits = value.CStr();
  bool number = *digits != 0 && std::strlen(digits) < 10;
  for (const char* c = digits; *c; ++c) number = number && *c >= '0' && *c <= '9';
  Platform::SocketHostLink* link = number ? Platform::SocketHostLink::Open(std::atoi(digits)) : nullptr;
  if (!link) {
    LogWrite(StrPrintf("EngineMain: -hostfd=%s is no stream socket; no host link", digits));
    return;
  }
  PortalSetHostLink(std::unique_ptr<Platform::HostLink>(link));
}

}  // namespace

bool ParseSwitchWord(const char* commandLine, const char* name, str& value) {
  const char* at = std::strstr(commandLine, name);
  if (!at) return false;
  at += std::strlen(name);
  const char* end = std::strchr(at, ' ');
  value = end ? str(at, int(end - at)) : str(at);
  return true;
}

bool ParseCheatCode(const char* commandLine, str& code) {
  const char* at = std::strstr(commandLine, "--cheat");
  if (!at) return false;
  at += std::strlen("--cheat");
  // One separator character is always skipped, whatever it is.
  if (*at) ++at;
  const char* end = std::strchr(at, ' ');
  code = end ? str(at, int(end - at)) : str(at);
  return true;
}

bool ParseWorkingFolder(const char* commandLine, str& folder) { return ParseSwitchPath(commandLine, "-wd=", folder); }

bool ParseSwitchPath(const char* commandLine, const char* name, str& folder) {
  const char* at = std::strstr(commandLine, name);
  if (!at) return false;
  at += std::strlen(name);
  if (*at == '"') {
    ++at;
    const char* end = std::strchr(at, '"');
    folder = end ? str(at, int(end - at)) : str(at);
  } else {
    const char* end = std::strchr(at, ' ');
    folder = end ? str(at, int(end - at)) : str(at);
  }
  return true;
}

void ApplyCommandLineOptions(const char* commandLine) {
  const char* at = std::strstr(commandLine, "options=");
  if (!at) return;
  std::string rest = at + std::strlen("options=");
  while (!rest.empty() && rest[0] != ' ') {
    const std::size_t eq = rest.find('=');
    if (eq == std::string::npos) break;
    const std::string key = rest.substr(0, eq);
    rest = rest.substr(eq + 1);
    // An "&" anywhere later wins over a nearer blank: the value then runs through the blank.
    std::size_t end = rest.find('&');
    if (end == std::string::npos) end = rest.find(' ');
    const std::string value = end == std::string::npos ? rest : rest.substr(0, end);
    rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
    SetSetting(key.c_str(), value.c_str());
  }
}

int CallHarnessTestHook(const char* commandLine) {
  // Only the program folder is searched: native code never comes from the current or a user folder.
  const std::string exe = Platform::GetExecutablePath();
  const std::size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return 0;
  const std::string path = exe.substr(0, slash + 1) + Platform::ModuleFileName("znHarness.dll");
  if (!Platform::FileExists(path.c_str())) return 0;
  void* module = Platform::LoadModule(path.c_str());
  if (!module) return 0;
  using HookFn = int (*)(const char**);
  auto hook = reinterpret_cast<HookFn>(Platform::GetModuleSymbol(module, "TestHook"));
  return hook ? hook(&commandLine) : 0;
}

bool CallInitCallback(const char* commandLine, TGameInitFn init) { return init && init(commandLine); }

void LoadGameStatePlugins() {
  str name("");
  while (FindNextMappedName("", name, false)) {
    if (name == str("earlylook.znmod")) continue;
    // The exact suffix: "x.znmod.txt" or "x.znmodule" are no modules.
    if (!EndsWith(name, ".znmod")) continue;
    auto* plugin = new TDllGameState();
    if (plugin->Load(name)) {
      TGameState::GetInstance();
      TGameState::AddHandler(plugin);
    } else {
      delete plugin;
    }
  }
}

const std::vector<TProgramSwitch>& EngineSwitches() {
  static const std::vector<TProgramSwitch> kSwitches = {
      {"--frames", TProgramSwitch::kCount, "N"},         {"--screenshot", TProgramSwitch::kText, "PATH"},
      {"--input", TProgramSwitch::kText, "FILE"},        {"--report", TProgramSwitch::kText, "FILE"},
      {"--seed", TProgramSwitch::kNumber, "N"},          {"--ca-file", TProgramSwitch::kText, "FILE"},
      {"--multiple", TProgramSwitch::kNone, ""},         {"--cheat", TProgramSwitch::kNone, "CODE"},
      {"--axtest", TProgramSwitch::kNone, ""},           {"--stringtest", TProgramSwitch::kNone, ""},
  };
  return kSwitches;
}

namespace {
// The engine's command-line words that are found anywhere in the text and may run on into their values.
bool IsEngineWord(const TProgramSwitch& s) { return s.value == TProgramSwitch::kNone; }

bool IsWholeNumber(const std::string& text, unsigned long long low, unsigned long long high) {
  if (text.empty() || text.size() > 10) return false;
  unsigned long long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + unsigned(c - '0');
  }
  return n >= low && n <= high;
}
}  // namespace

bool CheckProgramSwitches(int argc, const char* const* argv, const std::vector<TProgramSwitch>& switches,
                          std::string& error) {
  std::string program = argc > 0 && argv[0] ? argv[0] : "quaybridge";
  if (const std::size_t slash = program.rfind('/'); slash != std::string::npos) program = program.substr(slash + 1);
  std::string known;
  for (const TProgramSwitch& s : switches) {
    known += known.empty() ? "" : ", ";
    known += s.name;
    if (*s.shown) known += std::string(" ") + s.shown;
  }
  known += "; and the words options=, -wnd=, -hostfd=, -msn, -zylom, -aol, -pq=, -url=, -wd=, -host=";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i] ? argv[i] : "";
    if (arg.compare(0, 2, "--") != 0) continue;
    const TProgramSwitch* found = nullptr;
    for (const TProgramSwitch& s : switches)
      if (arg == s.name || (IsEngineWord(s) && arg.compare(0, std::strlen(s.name), s.name) == 0)) found = &s;
    if (!found) {
      error = program + ": unknown switch " + arg + " (the switches: " + known + ")";
      return false;
    }
    if (found->value == TProgramSwitch::kNone) continue;
    // A value that is itself a switch means the value was left out.
    const std::string value = i + 1 < argc && argv[i + 1] ? argv[i + 1] : "";
    const bool missing = i + 1 >= argc || value.empty() || value.compare(0, 2, "--") == 0;
    const bool bad = !missing && ((found->value == TProgramSwitch::kCount && !IsWholeNumber(value, 1, 2147483647ull)) ||
                                  (found->value == TProgramSwitch::kNumber && !IsWholeNumber(value, 0, 4294967295ull)));
    if (missing || bad) {
      const std::string wanted = found->value == TProgramSwitch::kText ? std::string("a value (") + found->shown + ")"
                                 : found->value == TProgramSwitch::kCount ? "a whole number from 1"
                                                                          : "a whole number from 0 to 4294967295";
      error = program + ": " + arg + " needs " + wanted + (missing ? "" : ", not " + value) +
              " (the switches: " + known + ")";
      return false;
    }
    ++i;
  }
  return true;
}

str BuildCommandLine(int argc, const char* const* argv) {
  std::string out;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i] ? argv[i] : "";
    if (a.find(' ') != std::string::npos) {
      const std::size_t eq = a.find('=');
      a = eq == std::string::npos ? "\"" + a + "\"" : a.substr(0, eq + 1) + "\"" + a.substr(eq + 1) + "\"";
    }
    if (!out.empty()) out += ' ';
    out += a;
  }
  return str(out.c_str());
}

int EngineMain(void* instance, void* prevInstance, const char* commandLine, int showCommand, TGameInitFn init,
               TGameEventFn event, TGameDrawFn draw, TGameUpdateFn update, TGameShutdownFn shutdown,
               bool allowMultiple) {
  if (!commandLine) commandLine = "";
  CallHarnessTestHook(commandLine);

  const bool hostSwitch = Has(commandLine, "-wnd=");
  if (hostSwitch || Has(commandLine, "--multiple")) allowMultiple = true;

  const QuitSignalsCaught quitSignals;
  Platform::Framework& fw = Platform::Framework::Instance();
  // The developer's run of a fixed number of frames; it may run without a display.
  str frames, screenshot;
  const bool autoExit = ParseSwitchWord(commandLine, "--frames ", frames);
  ParseSwitchWord(commandLine, "--screenshot ", screenshot);
  // A relative picture path is the caller's, like the scripted run's files.
  if (screenshot.HasText() && screenshot.CStr()[0] != '/' && GetSetting("startupdir", "").HasText())
    screenshot = GetSetting("startupdir", "") + str("/") + screenshot;
  if (!fw.HasWindowFactory()) {
    std::string error;
    // The X server lost before the game has its window ends the process from inside the display layer.
    Platform::SetStartUpDisplayLossReport([](const std::string& reason) {
      LogWriteAndTell(StrPrintf("ERROR: The game cannot start: %s", reason.c_str()));
    });
    if (!fw.UseDefaultBackEnds(autoExit, error)) {
      Platform::ShowMessageBox("Error", error);
      return 1;
    }
  }
  if (autoExit) fw.SetAutoExit(frames.ToInt(), screenshot.CStr());
  Platform::HttpStartUp();
  // The test switch "--ca-file FILE": the HTTP client trusts the certificates of that file for this run.
  str caFile;
  if (ParseSwitchPath(commandLine, "--ca-file ", caFile) && caFile.HasText()) {
    if (caFile.CStr()[0] != '/' && GetSetting("startupdir", "").HasText())
      caFile = GetSetting("startupdir", "") + str("/") + caFile;
    Platform::SetHttpCaFile(caFile.CStr());
  }

  TPlatform* platform = CreatePlatform(instance, prevInstance, commandLine, showCommand, allowMultiple);
  if (platform->IsAnotherInstanceRunning()) {
    DiscardPlatform(platform);
    fw.Shutdown(0);
    return 0;
  }
  platform->drawCallback = draw;
  platform->updateCallback = update;
  platform->eventCallback = event;
  platform->shutdownCallback = shutdown;

  if (hostSwitch) {
    unsigned handle = 0;
    std::sscanf(std::strstr(commandLine, "-wnd=") + 5, "%x", &handle);
    // No foreign window can host the game here: a non-zero handle is recorded and the game opens its own.
    if (handle == 0) {
      DiscardPlatform(platform);
      fw.Shutdown(-1);
      return -1;
    }
    platform->hostWindow = handle;
    platform->hosted = true;
    SetSetting("activex", "1");
  }
  PortalSetCommandLine(commandLine);
  OpenHostLink(commandLine);
  if (Has(commandLine, "-msn")) PortalStartMsn();
  if (Has(commandLine, "-zylom")) PortalStartZylom();
  if (Has(commandLine, "-aol")) PortalStartAol();
  if (Has(commandLine, "--axtest")) {
    platform->hosted = true;
    platform->hostTest = true;
  }
  platform->SetUpDataFolders(platform->GetGameName());
  if (!platform->hosted || Has(commandLine, "-pq=")) LogInit(platform->userDataFolder);
  if (platform->startUpWarning.HasText()) LogWrite(platform->startUpWarning);
  if (!SetUpScriptedRun(commandLine, platform->inputPlayer, platform->stateReport)) {
    std::fprintf(stderr, "The input script could not be played (see the log).\n");
    DiscardPlatform(platform);
    fw.Shutdown(1);
    return 1;
  }
  // A player gets no more frames than the display shows; the developer's runs (a number of frames, an input
  // script) keep their own pace.
  if (!autoExit && !platform->inputPlayer) fw.PaceFramesToDisplay();

  TApplication* app = new TApplication(platform);
  if (platform->hostTest) {
    platform->hostWindow = fw.GetHWND();
    SetSetting("activex", "1");
  }
  GetRendererLink().Create();
  // A stepped run's sound has no thread of its own: the frame loop steps it (TSoundManager::Step).
  const bool steppedSound = app->IsStepped();
  new TSoundManager([steppedSound](std::unique_ptr<Platform::SoundDevice>& device) {
    return OpenSoundOutput(device, steppedSound);
  }, !steppedSound);
  str programFolder = Platform::GetCanonicalPath(platform->programFolder.CStr()).c_str();
  SetSetting("installkey", programFolder);
  SetSetting("startupdir", platform->startupFolder);
  str cheat;
  if (ParseCheatCode(commandLine, cheat)) SetSetting("cheatcode", cheat);
  ApplyCommandLineOptions(commandLine);
  if (Has(commandLine, "-pq=")) PortalStartMsn();
  LoadGameStatePlugins();
  TGameState* state = TGameState::GetInstance();
  state->SetState("cmdline", commandLine);
  state->SetState("commondatadir", platform->commonDataFolder);
  state->SetState("userdatadir", platform->userDataFolder);

  RegisterFrameworkCallbacks(platform);
  fw.SetCursorSettings(true, true);
  if (!GetSettingBool("nooshotkey")) fw.SetShortcutKeySettings(true, true);
  app->InitSound();

  bool startFailed = false;
  if (CallInitCallback(commandLine, init)) {
    GetRendererLink().PushCurrentViewport();
    fw.MainLoop();
    // The display went away under the game (its server ended or refused the window): the game ends in order.
    if (fw.IsWindowLost()) {
      LogWrite(StrPrintf("ERROR: The game window is gone: %s. Shutting down.", fw.GetLastError().c_str()));
    }
  } else {
    LogWrite("znInit returned FALSE: going to immediate shutdown.");
    // The game did not start: the run failed, whatever the framework's own code says.
    if (fw.GetExitCode() == 0) startFailed = true;
  }
  if (platform->stateReport) platform->stateReport->Add(fw.GetFrameCount(), 0, "end");
  if (shutdown) shutdown();
  if (TWindowManager* wm = app->GetWindowManager()) wm->DestroyAll();
  TGameState::DestroyInstance();
  PortalShutdown();
  delete app;
  // The exit's requests are over; a request abandoned on the way stops within a tenth of a second.
  Platform::HttpShutDown(1000);
  ShutdownModelMessages();
  int exitCode = startFailed ? 1 : fw.GetExitCode();
  if (autoExit && !screenshot.IsEmpty()) {
    if (fw.ScreenshotWritten()) {
      std::printf("Picture of frame %d written to %s\n", fw.GetFrameCount(), screenshot.CStr());
    } else {
      // The picture asked for is the run's result: without it the run failed.
      std::fprintf(stderr, "No picture written to %s\n", screenshot.CStr());
      if (exitCode == 0) exitCode = 1;
    }
  }
  return exitCode;
}

}  // namespace QB50
