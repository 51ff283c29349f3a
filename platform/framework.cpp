// The sample-framework stand-in: window and device per video mode, the main loop, device loss and shutdown.
#include "platform/framework.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "platform/png_writer.h"
#include "platform/sdl_window.h"
#include "platform/soft_device.h"

namespace Platform {

namespace {
Framework* gInstalled = nullptr;
}

Framework::Framework() = default;

Framework::~Framework() {
  // The window and the device go without callbacks: the engine is gone when the process's framework dies.
  device_.Reset();
  windowMessages_ = nullptr;
  window_.reset();
}

Framework& Framework::Instance() {
  if (gInstalled) return *gInstalled;
  static Framework process;
  return process;
}

void Framework::SetInstance(Framework* framework) { gInstalled = framework; }

void Framework::SetDirect3D(Gfx::Direct3D* d3d) { d3d_ = Gfx::Ref<Gfx::Direct3D>::Share(d3d); }

bool Framework::UseDefaultBackEnds(bool headless, std::string& error) {
  if (!StartVideo(headless, error)) return false;
  GetDesktopSize(desktopW_, desktopH_);
  // The headless drivers report a desktop no bigger than the game, which would force full screen without a
  // screen to be full on; they get a common desktop size instead.
  if (IsVideoHeadless()) {
    desktopW_ = 1920;
    desktopH_ = 1080;
  }
  windowFactory_ = [](const std::string& title, int w, int h, std::string& err) -> std::unique_ptr<Window> {
    auto window = std::make_unique<SdlWindow>();
    if (!window->Create(title, w, h, err)) return nullptr;
    return window;
  };
  if (!d3d_) d3d_ = Gfx::CreateSoftDirect3D();
  ownsVideo_ = true;
  return true;
}

double Framework::Now() const {
  if (clock_) return clock_();
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void Framework::SleepMs(unsigned ms) {
  if (sleep_) sleep_(ms);
  else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void Framework::PaceFramesToDisplay() {
  const int hz = GetDisplayRefreshRate();
  SetFrameInterval(1.0 / (hz > 0 ? hz : 60));
}

void Framework::WaitForFrameTime() {
  if (frameInterval_ <= 0) return;
  double now = Now();
  if (frameScheduled_ && now < nextFrameTime_) {
    // Whole milliseconds, rounded up: the frame never comes early, and the schedule below keeps the rate.
    SleepMs(unsigned(std::ceil((nextFrameTime_ - now) * 1000.0)));
    now = Now();
  }
  // Frames keep to their schedule; a loop that fell a whole interval behind starts a new one from now
  // instead of catching up with a burst.
  if (frameScheduled_ && now - nextFrameTime_ < frameInterval_) {
    nextFrameTime_ += frameInterval_;
  } else {
    nextFrameTime_ = now + frameInterval_;
  }
  frameScheduled_ = true;
}

MessageSource* Framework::Source() const {
  return source_ ? source_ : windowMessages_;
}

Gfx::Result Framework::CreateWindow(const std::string& title) {
  if (window_) return Gfx::D3D_OK;
  // The framework keeps at most 255 characters of the title.
  const std::string kept = title.substr(0, 255);
  if (!windowFactory_) {
    windowFactory_ = [](const std::string&, int, int, std::string&) { return std::make_unique<MemoryWindow>(); };
  }
  std::string error;
  window_ = windowFactory_(kept, 640, 480, error);
  windowMessages_ = dynamic_cast<MessageSource*>(window_.get());
  if (!window_) {
    lastError_ = error.empty() ? "Cannot create the game window." : error;
    return Gfx::E_FAIL;
  }
  window_->SetTitle(kept);
  return Gfx::D3D_OK;
}

void Framework::GetDesktopResolution(std::uint32_t, int& width, int& height) const {
  width = desktopW_;
  height = desktopH_;
  if (width <= 0 || height <= 0) {
    width = 1024;
    height = 768;
  }
}

void Framework::GetWindowClientRect(int& width, int& height) const {
  if (window_) {
    window_->GetClientSize(width, height);
  } else {
    width = height = 0;
  }
}

Gfx::SurfaceDesc Framework::GetD3D9BackBufferSurfaceDesc() const {
  Gfx::SurfaceDesc d;
  d.Format = settings_.pp.BackBufferFormat;
  d.Width = settings_.pp.BackBufferWidth;
  d.Height = settings_.pp.BackBufferHeight;
  d.MultiSampleType = settings_.pp.MultiSampleType;
  d.MultiSampleQuality = settings_.pp.MultiSampleQuality;
  d.Usage = Gfx::USAGE_RENDERTARGET;
  return d;
}

Gfx::Result Framework::CreateDeviceFromSettings(DeviceSettings settings) {
  if (!d3d_) {
    lastError_ = "No graphics driver object.";
    return Gfx::D3DERR_NOTAVAILABLE;
  }
  if (!window_) {
    const Gfx::Result r = CreateWindow("");
    if (Gfx::Failed(r)) return r;
  }
  if (modify_.fn && !modify_.fn(settings, modify_.ctx)) return Gfx::E_FAIL;
  Gfx::PresentParameters& pp = settings.pp;
  if (pp.BackBufferWidth == 0 || pp.BackBufferHeight == 0) {
    pp.BackBufferWidth = 640;
    pp.BackBufferHeight = 480;
  }
  if (acceptable_.fn) {
    Gfx::Caps caps;
    d3d_->GetDeviceCaps(settings.adapter, settings.deviceType, &caps);
    if (!acceptable_.fn(caps, settings.adapterFormat, pp.BackBufferFormat, pp.Windowed, acceptable_.ctx)) {
      lastError_ = "No graphics device could be found that fits the game.";
      return Gfx::D3DERR_NOTAVAILABLE;
    }
  }
  // The window follows the mode first, so pointer positions are right from the first message on.
  window_->SetFullscreen(!pp.Windowed);
  ApplyGrab();
  if (pp.Windowed) window_->SetClientSize(int(pp.BackBufferWidth), int(pp.BackBufferHeight));
  window_->SetBackBufferSize(int(pp.BackBufferWidth), int(pp.BackBufferHeight));

  if (device_) {
    // An existing device is reset to the new parameters, with the engine told on both sides of it.
    if (lost_.fn) lost_.fn(lost_.ctx);
    Gfx::Result r = device_->Reset(&pp);
    if (Gfx::Failed(r)) {
      lastError_ = "The graphics device could not be reset.";
      return r;
    }
    settings_ = settings;
    deviceLost_ = false;
    if (reset_.fn) reset_.fn(device_.Get(), GetD3D9BackBufferSurfaceDesc(), reset_.ctx);
    return Gfx::D3D_OK;
  }
  Gfx::Device* made = nullptr;
  pp.hDeviceWindow = reinterpret_cast<void*>(window_->GetHandle());
  Gfx::Result r = d3d_->CreateDevice(settings.adapter, settings.deviceType, pp.hDeviceWindow,
                                     settings.behaviorFlags, &pp, &made);
  if (Gfx::Failed(r) || !made) {
    lastError_ = "The graphics device could not be created.";
    return Gfx::Failed(r) ? r : Gfx::E_FAIL;
  }
  device_ = Gfx::Ref<Gfx::Device>::Adopt(made);
  settings_ = settings;
  deviceLost_ = false;
  if (auto* soft = dynamic_cast<Gfx::SoftDevice*>(made)) {
    soft->SetPresentCallback([this, soft](const Gfx::SoftFrame& frame) {
      lastFrameW_ = int(frame.width);
      lastFrameH_ = int(frame.height);
      if (window_) window_->Present(frame.pixels, lastFrameW_, lastFrameH_, int(frame.pitch * 4));
      // Only a run that writes a picture keeps a copy of its last frame.
      if (autoExitFrames_ > 0 && frames_ + 1 >= autoExitFrames_ && frame.pixels && !screenshotPath_.empty())
        KeepFrameForScreenshot(frame, *soft);
    });
  }
  const Gfx::SurfaceDesc desc = GetD3D9BackBufferSurfaceDesc();
  if (created_.fn) created_.fn(device_.Get(), desc, created_.ctx);
  if (reset_.fn) reset_.fn(device_.Get(), desc, reset_.ctx);
  return Gfx::D3D_OK;
}

void Framework::StartTimer(unsigned id, unsigned periodMs) {
  if (window_) window_->StartTimer(id, periodMs);
}

void Framework::SetD3D9DeviceCursor(bool standardArrow) {
  cursorPicture_ = !standardArrow;
  if (!window_) return;
  // The software device keeps the picture it was given; the window turns it into its cursor.
  const auto* soft = dynamic_cast<const Gfx::SoftDevice*>(device_.Get());
  if (!standardArrow && soft && !soft->CursorImage().pixels.empty()) {
    const Gfx::SoftPlane& image = soft->CursorImage();
    std::uint32_t hotX = 0, hotY = 0;
    soft->CursorHotSpot(&hotX, &hotY);
    window_->SetCursorImage(image.pixels.data(), int(image.width), int(image.height), int(hotX), int(hotY));
  } else {
    window_->SetCursorImage(nullptr, 0, 0, 0, 0);
  }
}

void DrawCursorOver(std::uint32_t* frame, int width, int height, int pitch, const std::uint32_t* cursor,
                    int cursorWidth, int cursorHeight, int cursorPitch, int x, int y) {
  for (int cy = 0; cy < cursorHeight; ++cy) {
    const int fy = y + cy;
    if (fy < 0 || fy >= height) continue;
    for (int cx = 0; cx < cursorWidth; ++cx) {
      const int fx = x + cx;
      if (fx < 0 || fx >= width) continue;
      const std::uint32_t src = cursor[std::size_t(cy) * std::size_t(cursorPitch) + std::size_t(cx)];
      const std::uint32_t a = src >> 24;
      if (a == 0) continue;
      std::uint32_t& dst = frame[std::size_t(fy) * std::size_t(pitch) + std::size_t(fx)];
      if (a == 255) {
        dst = src;
        continue;
      }
      std::uint32_t out = dst & 0xFF000000u;
      for (int shift = 0; shift < 24; shift += 8) {
        const std::uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
        out |= ((s * a + d * (255 - a) + 127) / 255) << shift;
      }
      dst = out;
    }
  }
}

void Framework::KeepFrameForScreenshot(const Gfx::SoftFrame& frame, const Gfx::SoftDevice& device) {
  lastFrame_.resize(std::size_t(frame.width) * frame.height);
  for (std::uint32_t y = 0; y < frame.height; ++y) {
    const std::uint32_t* row = frame.pixels + std::size_t(y) * frame.pitch;
    std::copy(row, row + frame.width, lastFrame_.begin() + std::ptrdiff_t(y) * frame.width);
  }
  // The picture shows what the player sees, and the device cursor lies over the back buffer on screen.
  const Gfx::SoftPlane& image = device.CursorImage();
  if (!cursorPicture_ || !device.CursorVisible() || image.pixels.empty() || !window_) return;
  int x = 0, y = 0;
  window_->GetCursorPosition(x, y);
  std::uint32_t hotX = 0, hotY = 0;
  device.CursorHotSpot(&hotX, &hotY);
  DrawCursorOver(lastFrame_.data(), int(frame.width), int(frame.height), int(frame.width), image.pixels.data(),
                 int(image.width), int(image.height), int(image.width), x - int(hotX), y - int(hotY));
}

void Framework::SetCursorSettings(bool showWhenFullscreen, bool clipWhenFullscreen) {
  cursorShowFullscreen_ = showWhenFullscreen;
  cursorClipFullscreen_ = clipWhenFullscreen;
  ApplyGrab();
}

void Framework::SetShortcutKeySettings(bool allowWhenFullscreen, bool allowWhenWindowed) {
  shortcutsFullscreen_ = allowWhenFullscreen;
  shortcutsWindowed_ = allowWhenWindowed;
  ApplyGrab();
}

void Framework::ApplyGrab() {
  if (!window_) return;
  const bool fullscreen = window_->IsFullscreen();
  window_->SetGrab(fullscreen && cursorClipFullscreen_, fullscreen ? !shortcutsFullscreen_ : !shortcutsWindowed_);
}

void Framework::SetHotkeyHandling(bool altEnterToggles, bool escapeQuits, bool pauseTogglesTime) {
  // The engine's procedure owns Alt+Enter; the framework never toggles full screen itself.
  altEnterToggles_ = false;
  (void)altEnterToggles;
  escapeQuits_ = escapeQuits;
  pauseTogglesTime_ = pauseTogglesTime;
}

void Framework::PostQuit(int exitCode) {
  WindowMessage m;
  m.window = GetHWND();
  m.message = WM_QUIT;
  m.wparam = std::uintptr_t(std::intptr_t(exitCode));
  posted_.push_back(m);
}

bool Framework::TakeMessage(WindowMessage& msg) {
  // Posted messages (quit, user messages) come before input, as in a thread's message queue.
  if (!posted_.empty()) {
    msg = posted_.front();
    posted_.pop_front();
    return true;
  }
  MessageSource* source = Source();
  return source && source->PeekMessage(msg, true);
}

std::intptr_t Framework::DispatchMessage(const WindowMessage& msg) {
  bool noFurther = false;
  std::intptr_t result = 0;
  if (msgProc_.fn) {
    result = msgProc_.fn(msg, &noFurther, msgProc_.ctx);
    if (noFurther) return result;
  }
  switch (msg.message) {
    case WM_ACTIVATE: active_ = LowWord(msg.wparam) != WA_INACTIVE && HighWord(msg.wparam) == 0; break;
    case WM_KEYDOWN:
      if (msg.wparam == VK_ESCAPE && escapeQuits_) {
        WindowMessage close = msg;
        close.message = WM_CLOSE;
        close.wparam = 0;
        close.lparam = 0;
        PostMessage(close);
      } else if (msg.wparam == VK_PAUSE && pauseTogglesTime_) {
        timePaused_ = !timePaused_;
      }
      break;
    // Alt+F4 is the system menu's Close, as the default window procedure has it: a close request follows.
    case WM_SYSKEYDOWN:
      if (msg.wparam == VK_F4 && KeyHasAltContext(msg.lparam)) {
        WindowMessage close = msg;
        close.message = WM_CLOSE;
        close.wparam = 0;
        close.lparam = 0;
        PostMessage(close);
      }
      break;
    // The default hit test is what the message carries.
    case WM_NCHITTEST: return msg.lparam;
    // Unconsumed close: the window goes and the loop ends, as the default window procedure would have it.
    case WM_CLOSE: PostQuit(0); break;
    default: break;
  }
  return 0;
}

int Framework::MainLoop() {
  if (inLoop_) return exitCode_;
  bool quitPosted = false;
  for (const WindowMessage& m : posted_) quitPosted = quitPosted || m.message == WM_QUIT;
  // A quit already posted (a failed window creation) ends the loop with its own code, not with 1.
  if (!device_ && !quitPosted) {
    DeviceSettings d;
    d.pp.Windowed = true;
    if (Gfx::Failed(CreateDeviceFromSettings(d))) {
      exitCode_ = 1;
      return 1;
    }
  }
  inLoop_ = true;
  WindowMessage msg;
  bool quit = false;
  while (!quit) {
    // A window gone with its display takes no more messages and shows no more frames: the game ends.
    if (window_ && !windowLost_) {
      const std::string reason = window_->LostReason();
      if (!reason.empty()) {
        windowLost_ = true;
        lastError_ = reason;
        exitCode_ = 1;
        break;
      }
    }
    int count = 0;
    for (;;) {
      if (count > 1) {
        Render3DEnvironment();
        break;
      }
      if (before_.fn) before_.fn(before_.ctx);
      if (!TakeMessage(msg)) {
        Render3DEnvironment();
        break;
      }
      if (msg.message == WM_QUIT) {
        exitCode_ = int(std::intptr_t(msg.wparam));
        quit = true;
        break;
      }
      // Alt+Enter goes to the top-level window; there is only the one window here.
      DispatchMessage(msg);
      ++count;
      if (msg.message != WM_TIMER) break;
    }
  }
  inLoop_ = false;
  return 0;
}

void Framework::Pause(bool pauseTime, bool pauseRendering) {
  timePaused_ = pauseTime;
  renderingPaused_ = pauseRendering;
}

void Framework::SetDeviceLost(bool lost) {
  deviceLost_ = lost;
  if (lostChanged_.fn) lostChanged_.fn(lost, lostChanged_.ctx);
}

void Framework::ResetLostDevice() {
  if (!device_) return;
  const Gfx::Result coop = device_->TestCooperativeLevel();
  // Still lost: wait for the next pass. Otherwise the device can be reset now.
  if (coop == Gfx::D3DERR_DEVICELOST) return;
  if (lost_.fn) lost_.fn(lost_.ctx);
  Gfx::PresentParameters pp = settings_.pp;
  if (Gfx::Failed(device_->Reset(&pp))) return;
  settings_.pp = pp;
  deviceLost_ = false;
  if (reset_.fn) reset_.fn(device_.Get(), GetD3D9BackBufferSurfaceDesc(), reset_.ctx);
}

void Framework::Render3DEnvironment() {
  if (deviceLost_ || renderingPaused_ || !active_) SleepMs(50);
  WaitForFrameTime();
  if (!device_) return;
  if (deviceLost_) {
    ResetLostDevice();
    if (deviceLost_) {
      // A run limited to a number of frames ends even when the device never comes back.
      CountFrame();
      return;
    }
  }
  const double now = Now();
  float elapsed = lastTime_ < 0 ? 0.0f : float(now - lastTime_);
  if (elapsed < 0) elapsed = 0;
  lastTime_ = now;
  if (!timePaused_ && move_.fn) move_.fn(now, elapsed, move_.ctx);
  if (renderingPaused_) return;
  if (render_.fn) render_.fn(device_.Get(), now, elapsed, render_.ctx);
  Gfx::Result r = device_->Present();
  if (simulateLoss_) {
    simulateLoss_ = false;
    r = Gfx::D3DERR_DEVICELOST;
  }
  if (r == Gfx::D3DERR_DEVICELOST) SetDeviceLost(true);
  CountFrame();
}

void Framework::CountFrame() {
  ++frames_;
  if (autoExitFrames_ > 0 && frames_ >= autoExitFrames_) {
    autoExitFrames_ = 0;
    if (!screenshotPath_.empty() && !lastFrame_.empty()) {
      screenshotWritten_ = WritePng(screenshotPath_, lastFrame_.data(), lastFrameW_, lastFrameH_, lastFrameW_ * 4,
                                    false);
    }
    PostQuit(0);
  }
}

void Framework::SetAutoExit(int frames, const std::string& screenshotPath) {
  autoExitFrames_ = frames > 0 ? frames : 1;
  screenshotPath_ = screenshotPath;
}

void Framework::ReleaseDevice() {
  if (!device_) return;
  if (lost_.fn) lost_.fn(lost_.ctx);
  if (destroyed_.fn) destroyed_.fn(destroyed_.ctx);
  device_.Reset();
}

void Framework::Shutdown(int exitCode) {
  if (shutdown_.fn) shutdown_.fn(shutdown_.ctx);
  if (window_ && msgProc_.fn) {
    WindowMessage close;
    close.window = window_->GetHandle();
    close.message = WM_CLOSE;
    bool noFurther = false;
    msgProc_.fn(close, &noFurther, msgProc_.ctx);
  }
  exitCode_ = exitCode;
  ReleaseDevice();
  // A window lost with its display asks nothing of the window system as it goes (see Window::LostReason).
  windowMessages_ = nullptr;
  window_.reset();
  if (ownsVideo_) {
    StopVideo();
    ownsVideo_ = false;
  }
  shutDown_ = true;
}

}  // namespace Platform
