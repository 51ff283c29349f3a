// The sample-framework stand-in: game window and graphics device per video mode, the device-loss protocol,
// the frame timer and the main loop, all reported to the engine through registered callbacks.
// The engine changes none of this; it registers callbacks and calls the operations below.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx_device.h"
#include "platform/window.h"

namespace Gfx {
class SoftDevice;
struct SoftFrame;
}  // namespace Gfx

namespace Platform {

// What a video mode asks of the device.
struct DeviceSettings {
  std::uint32_t adapter = 0;
  Gfx::DevType deviceType = Gfx::DEVTYPE_HAL;
  Gfx::Format adapterFormat = Gfx::FMT_X8R8G8B8;
  std::uint32_t behaviorFlags = 0;
  Gfx::PresentParameters pp;
};

using DeviceAcceptableFn = bool (*)(const Gfx::Caps& caps, Gfx::Format adapterFormat, Gfx::Format backBufferFormat,
                                    bool windowed, void* context);
using DeviceCreatedFn = Gfx::Result (*)(Gfx::Device* device, const Gfx::SurfaceDesc& backBuffer, void* context);
using DeviceResetFn = Gfx::Result (*)(Gfx::Device* device, const Gfx::SurfaceDesc& backBuffer, void* context);
using FrameRenderFn = void (*)(Gfx::Device* device, double time, float elapsed, void* context);
using FrameMoveFn = void (*)(double time, float elapsed, void* context);
using DeviceLostFn = void (*)(void* context);
using DeviceDestroyedFn = void (*)(void* context);
using MsgProcFn = std::intptr_t (*)(const WindowMessage& msg, bool* noFurtherProcessing, void* context);
using ModifyDeviceSettingsFn = bool (*)(DeviceSettings& settings, void* context);
using NotifyFn = void (*)(void* context);
using DeviceLostChangedFn = void (*)(bool lost, void* context);

// Blends a cursor picture (bytes B, G, R, A, rows top to bottom) over a frame with the picture's top-left
// pixel at (x, y), by the picture's alpha; the parts outside the frame are dropped. Pitches count pixels.
void DrawCursorOver(std::uint32_t* frame, int width, int height, int pitch, const std::uint32_t* cursor,
                    int cursorWidth, int cursorHeight, int cursorPitch, int x, int y);

class Framework {
 public:
  Framework();
  ~Framework();
  Framework(const Framework&) = delete;
  Framework& operator=(const Framework&) = delete;

  // The process's framework. Tests make their own instances and install them with SetInstance.
  static Framework& Instance();
  static void SetInstance(Framework* framework);  // null: back to the process's own

  // ---- Back ends (the real ones by default; tests put in-memory ones) ----
  using WindowFactory = std::function<std::unique_ptr<Window>(const std::string& title, int width, int height,
                                                              std::string& error)>;
  void SetWindowFactory(WindowFactory factory) { windowFactory_ = std::move(factory); }
  bool HasWindowFactory() const { return bool(windowFactory_); }
  const WindowFactory& GetWindowFactory() const { return windowFactory_; }
  // Messages come from here; when none is set, from the window when it is also a message source.
  void SetMessageSource(MessageSource* source) { source_ = source; }
  MessageSource* GetMessageSource() const { return source_; }
  // The window's own messages: the window when it is also a message source, else null (as is without a window).
  MessageSource* GetWindowMessages() const { return windowMessages_; }
  void SetDirect3D(Gfx::Direct3D* d3d);
  void SetDesktopSize(int width, int height) { desktopW_ = width; desktopH_ = height; }
  void SetClock(std::function<double()> secondsNow) { clock_ = std::move(secondsNow); }
  void SetSleep(std::function<void(unsigned)> sleepMs) { sleep_ = std::move(sleepMs); }
  // SDL window and software device; headless runs keep the picture in memory.
  bool UseDefaultBackEnds(bool headless, std::string& error);

  // ---- Callbacks ----
  void SetCallbackDeviceAcceptable(DeviceAcceptableFn fn, void* ctx) { acceptable_ = {fn, ctx}; }
  void SetCallbackDeviceCreated(DeviceCreatedFn fn, void* ctx) { created_ = {fn, ctx}; }
  void SetCallbackDeviceReset(DeviceResetFn fn, void* ctx) { reset_ = {fn, ctx}; }
  void SetCallbackFrameRender(FrameRenderFn fn, void* ctx) { render_ = {fn, ctx}; }
  void SetCallbackDeviceLost(DeviceLostFn fn, void* ctx) { lost_ = {fn, ctx}; }
  void SetCallbackDeviceDestroyed(DeviceDestroyedFn fn, void* ctx) { destroyed_ = {fn, ctx}; }
  void SetCallbackMsgProc(MsgProcFn fn, void* ctx) { msgProc_ = {fn, ctx}; }
  void SetCallbackFrameMove(FrameMoveFn fn, void* ctx) { move_ = {fn, ctx}; }
  void SetCallbackDeviceChanging(ModifyDeviceSettingsFn fn, void* ctx) { modify_ = {fn, ctx}; }
  // Called before every look at the message queue.
  void SetCallbackBeforeMessage(NotifyFn fn, void* ctx) { before_ = {fn, ctx}; }
  // Called first thing in Shutdown (the engine marks its settings with it).
  void SetCallbackShutdown(NotifyFn fn, void* ctx) { shutdown_ = {fn, ctx}; }
  // Called whenever SetDeviceLost stores a new value.
  void SetCallbackDeviceLostChanged(DeviceLostChangedFn fn, void* ctx) { lostChanged_ = {fn, ctx}; }

  // ---- Window and device ----
  // Creates the game window (640 x 480 client area until a device sizes it). Fails with the error text kept.
  Gfx::Result CreateWindow(const std::string& title);
  // Creates the device for the settings, or resets the existing one to them (lost and reset callbacks around).
  Gfx::Result CreateDeviceFromSettings(DeviceSettings settings);
  void StartTimer(unsigned id, unsigned periodMs);

  WindowHandle GetHWND() const { return window_ ? window_->GetHandle() : 0; }
  Window* GetWindow() const { return window_.get(); }
  Gfx::Device* GetD3D9Device() const { return device_.Get(); }
  Gfx::Direct3D* GetD3D9Object() const { return d3d_.Get(); }
  bool IsWindowed() const { return !device_ || settings_.pp.Windowed; }
  const DeviceSettings& GetD3D9DeviceSettings() const { return settings_; }
  const Gfx::PresentParameters& GetD3D9PresentParameters() const { return settings_.pp; }
  Gfx::SurfaceDesc GetD3D9BackBufferSurfaceDesc() const;
  void GetDesktopResolution(std::uint32_t adapter, int& width, int& height) const;
  void GetWindowClientRect(int& width, int& height) const;
  const std::string& GetLastError() const { return lastError_; }

  // ---- Cursor and keys ----
  // Chooses the device cursor: the standard arrow (true), or the picture last given to the device with
  // SetCursorProperties (false; the arrow stays while the device holds none). The device's ShowCursor says
  // whether it is visible. The window shows it; pictures of the developer's headless run have it drawn in.
  void SetD3D9DeviceCursor(bool standardArrow);
  bool IsDeviceCursorPicture() const { return cursorPicture_; }
  void SetCursorSettings(bool showWhenFullscreen, bool clipWhenFullscreen);
  // Shortcut keys that are not allowed in the current mode are taken by the game window; the pointer is kept in
  // the window while full screen when clipping is on.
  void SetShortcutKeySettings(bool allowWhenFullscreen, bool allowWhenWindowed);
  void SetHotkeyHandling(bool altEnterToggles, bool escapeQuits, bool pauseTogglesTime);
  bool GetAllowShortcutKeysWhenFullscreen() const { return shortcutsFullscreen_; }
  bool GetAllowShortcutKeysWhenWindowed() const { return shortcutsWindowed_; }

  // ---- Frame pacing ----
  // The shortest time from the start of one frame to the start of the next, in seconds; 0 (the default)
  // renders whenever the loop comes round. Before a frame the loop sleeps off what is left of the interval.
  void SetFrameInterval(double seconds) { frameInterval_ = seconds > 0 ? seconds : 0; }
  double GetFrameInterval() const { return frameInterval_; }
  // One frame per refresh of the display (60 a second where the display does not tell, as virtual ones).
  void PaceFramesToDisplay();

  // ---- Main loop ----
  // Runs until the quit message; returns 0, or 1 when it cannot start (no device could be made). A window that
  // is lost with its display ends the loop as well, with exit code 1 (see IsWindowLost).
  int MainLoop();
  void PostQuit(int exitCode);
  void PostMessage(const WindowMessage& msg) { posted_.push_back(msg); }
  // The message procedure: the engine's first, then the framework's own handling unless consumed.
  std::intptr_t DispatchMessage(const WindowMessage& msg);
  // One frame: the 50 ms rest while inactive or lost, the reset of a lost device, frame move, render, present.
  void Render3DEnvironment();
  void Pause(bool pauseTime, bool pauseRendering);
  bool IsTimePaused() const { return timePaused_; }
  bool IsActive() const { return active_; }

  // ---- Device loss ----
  void SetDeviceLost(bool lost);
  bool IsDeviceLost() const { return deviceLost_; }
  // Test hook: the next present reports the device lost (device loss never happens by itself here).
  void SimulateDeviceLoss() { simulateLoss_ = true; }

  // ---- Dialog-box mode ----
  void SetDialogBoxModeFlag(bool enable) { dialogBoxMode_ = enable; }
  bool IsDialogBoxMode() const { return dialogBoxMode_; }

  // ---- Loss of the display ----
  // True once the game window was found lost with its display; GetLastError says why. From then on nothing is
  // asked of the window system: Shutdown lets the window go without closing it.
  bool IsWindowLost() const { return windowLost_; }

  // ---- Shutdown ----
  // The shutdown callback, a close message to a remaining window, the exit code stored, the device released.
  void Shutdown(int exitCode);
  int GetExitCode() const { return exitCode_; }
  bool IsShutDown() const { return shutDown_; }

  // ---- The developer's headless run ----
  // After that many rendered frames, writes the last back buffer as PNG (when a path is given) and quits.
  void SetAutoExit(int frames, const std::string& screenshotPath);
  int GetFrameCount() const { return frames_; }
  bool ScreenshotWritten() const { return screenshotWritten_; }

 private:
  // The window's pointer and keyboard grab for the current mode and the cursor and shortcut-key settings.
  void ApplyGrab();
  template <class F>
  struct Slot {
    F fn = nullptr;
    void* ctx = nullptr;
  };

  bool TakeMessage(WindowMessage& msg);
  MessageSource* Source() const;
  double Now() const;
  void SleepMs(unsigned ms);
  // Sleeps until the next frame is due by the frame interval, and schedules the one after.
  void WaitForFrameTime();
  void KeepFrameForScreenshot(const Gfx::SoftFrame& frame, const Gfx::SoftDevice& device);
  void ResetLostDevice();
  // One pass of the frame loop done; ends a run limited by SetAutoExit when its count is reached.
  void CountFrame();
  void ReleaseDevice();

  WindowFactory windowFactory_;
  MessageSource* source_ = nullptr;
  std::unique_ptr<Window> window_;
  MessageSource* windowMessages_ = nullptr;  // window_ as a message source, found when the window is made
  Gfx::Ref<Gfx::Direct3D> d3d_;
  Gfx::Ref<Gfx::Device> device_;
  DeviceSettings settings_;
  int desktopW_ = 0, desktopH_ = 0;
  std::function<double()> clock_;
  std::function<void(unsigned)> sleep_;

  Slot<DeviceAcceptableFn> acceptable_;
  Slot<DeviceCreatedFn> created_;
  Slot<DeviceResetFn> reset_;
  Slot<FrameRenderFn> render_;
  Slot<DeviceLostFn> lost_;
  Slot<DeviceDestroyedFn> destroyed_;
  Slot<MsgProcFn> msgProc_;
  Slot<FrameMoveFn> move_;
  Slot<ModifyDeviceSettingsFn> modify_;
  Slot<NotifyFn> before_;
  Slot<NotifyFn> shutdown_;
  Slot<DeviceLostChangedFn> lostChanged_;

  std::deque<WindowMessage> posted_;
  std::string lastError_;
  bool inLoop_ = false;
  bool active_ = true;
  bool deviceLost_ = false;
  bool simulateLoss_ = false;
  bool timePaused_ = false, renderingPaused_ = false;
  bool dialogBoxMode_ = false;
  bool shutDown_ = false;
  bool windowLost_ = false;
  bool ownsVideo_ = false;
  bool cursorShowFullscreen_ = true, cursorClipFullscreen_ = true;
  bool shortcutsFullscreen_ = false, shortcutsWindowed_ = true;
  bool altEnterToggles_ = false, escapeQuits_ = false, pauseTogglesTime_ = true;
  bool cursorPicture_ = false;
  int exitCode_ = 0;
  double lastTime_ = -1.0;
  double frameInterval_ = 0;
  double nextFrameTime_ = 0;
  bool frameScheduled_ = false;
  int frames_ = 0;
  int autoExitFrames_ = 0;
  std::string screenshotPath_;
  bool screenshotWritten_ = false;
  std::vector<std::uint32_t> lastFrame_;
  int lastFrameW_ = 0, lastFrameH_ = 0;
};

}  // namespace Platform
