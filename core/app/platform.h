// The platform object: the game window's side of the engine (video mode, cursor, clock, random generator,
// input-event queue, the game's callbacks) and owner of the engine singletons it creates.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "core/app/state_report.h"
#include "core/runtime/input_event.h"
#include "core/runtime/maths.h"
#include "core/runtime/random.h"
#include "core/runtime/str.h"
#include "core/runtime/task.h"
#include "platform/system.h"
#include "platform/window.h"

namespace QB50 {

class TAssetManager;
class TStringTable;
class TTexture;
class TWindowManager;

using TGameInitFn = bool (*)(const char* commandLine);
using TGameEventFn = bool (*)(TInputEvent* event);
using TGameDrawFn = bool (*)();
using TGameUpdateFn = bool (*)(float elapsedSeconds);
using TGameShutdownFn = void (*)();

// Position arguments of PostInputEvent that stand for "where the pointer is now".
constexpr int kCurrentPointer = -10000;

class TPlatform {
 public:
  TPlatform(void* instance, void* prevInstance, const char* commandLine, int showCommand, bool allowMultiple);
  ~TPlatform();
  TPlatform(const TPlatform&) = delete;
  TPlatform& operator=(const TPlatform&) = delete;

  // True when the constructor found another copy running: the caller ends the process with code 0.
  bool IsAnotherInstanceRunning() const { return anotherInstance_; }
  // Whether a second copy asked this one to come to the front since the last call.
  bool TakeRaiseRequest() { return instanceLock_.TakeRaiseRequest(); }
  // A warning of the construction, written once the log is open (empty when none).
  str startUpWarning;
  // A scripted run's player ("--input") and state report ("--report"); null in a normal run.
  std::shared_ptr<Platform::InputPlayer> inputPlayer;
  std::unique_ptr<TStateReport> stateReport;

  str GetGameName() const { return gameName; }
  str GetVersion() const { return version; }
  str GetUserDataFolder() const { return userDataFolder; }
  void PublishBuildTag();
  // Writes the viewport scale; returns the hosted flag.
  bool GetViewportScale(float& scale) const;
  // Half the difference between back buffer and game size; (0, 0) when either half is negative.
  TPoint GetLetterboxOffset() const;
  // Whether a window with this client size fits the desktop with its frame and caption.
  bool FitsDesktop(int width, int height) const;
  // The data-folder set-up of the start-up (user, common, desktop folders and their settings).
  void SetUpDataFolders(const str& gameName);

  // ---- Video mode and device (frame_loop.cpp) ----
  void ApplyVideoMode(int width, int height, bool fullscreen, bool letterbox, int multisample);
  void OnDeviceReset();
  void SetDialogBoxMode(bool enable);
  void SetDeviceLost(bool lost);
  void UpdateSoundPause();
  void SetCursor(const std::shared_ptr<TTexture>& texture, int x, int y);
  // Shows or hides the device's cursor as the cursor-shown flag says (nothing without a device).
  void ApplyCursorVisibility();
  // The reactions to changed settings.
  void OnSettingChanged(str name, str value);

  // ---- Input (window_proc.cpp) ----
  bool PostInputEvent(int kind, int code, int modifiers, int x, int y, bool queue);
  void PostKeyEvent(unsigned virtualKey, bool down, int modifiers, bool queue);
  void DispatchQueuedEvents();
  void SetActive(bool active);
  std::intptr_t WndProc(const Platform::WindowMessage& msg, bool* noFurtherProcessing);
  bool TrackHover();
  // The pointer as the game sees it: client position less the letterbox offset.
  TPoint GetCursorPosition() const;

  // ---- Fields ----
  int showCommand = 0;
  bool hosted = false;
  bool hostTest = false;
  float viewportScale = 1.0f;
  bool cursorShown = true;
  std::shared_ptr<TTexture> cursorTexture;
  int cursorHotX = 0, cursorHotY = 0;
  bool active = true;
  bool deviceLost = false;
  str assetRoot;
  str programFolder, exePath, userDataFolder, commonDataFolder, desktopFolder, systemFolder, startupFolder;
  uint32_t startTime = 0;
  bool hoverTracking = false, leaveTracking = false;
  TWindowManager* windowManager = nullptr;
  TAssetManager* assetManager = nullptr;
  TStringTable* stringTable = nullptr;
  int pointerMode = 0;
  MersenneTwister random;
  bool letterbox = false;
  int gameWidth = 0, gameHeight = 0, backBufferWidth = 0, backBufferHeight = 0;
  TTaskList frameTasks;
  TGameDrawFn drawCallback = nullptr;
  TGameUpdateFn updateCallback = nullptr;
  TGameEventFn eventCallback = nullptr;
  TGameShutdownFn shutdownCallback = nullptr;
  void* instanceHandle = nullptr;
  Platform::WindowHandle hostWindow = 0;
  std::deque<TInputEvent> eventQueue;
  int screenWidth = 0, screenHeight = 0;
  str gameName, version, internalName;
  str instanceName;

 private:
  Platform::InstanceLock instanceLock_;
  bool anotherInstance_ = false;
  unsigned highSurrogate_ = 0;
};

// Seeds the C library's generator and makes the platform.
TPlatform* CreatePlatform(void* instance, void* prevInstance, const char* commandLine, int showCommand,
                          bool allowMultiple);

// Delivers an event to the game; false (after a log line) without a callback, false without an application
// or window manager.
bool CallEventCallback(TGameEventFn callback, TInputEvent* event);

// Start-up globals: the window class name, a copy of the asset root and the command line given to EngineMain.
extern str gWindowClassName;
extern str gAssetRoot;
extern const char* gCommandLine;

// The instance name of an executable path: lower-cased, every "\" and ":" removed.
str MakeInstanceName(const str& exePath);

}  // namespace QB50
