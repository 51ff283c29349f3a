// The framework callbacks, video modes on the framework, device acceptance, device reset and loss.
#include "core/app/frame_loop.h"

#include <tinyxml.h>

#include <initializer_list>

#include "core/app/application.h"
#include "core/app/platform.h"
#include "core/resources/asset_manager.h"
#include "core/resources/file.h"
#include "core/resources/loader.h"
#include "core/resources/xml.h"
#include "core/runtime/log.h"
#include "core/runtime/settings.h"
#include "core/runtime/str_format.h"
#include "core/runtime/thread.h"
#include "core/services/portal_bridge.h"
#include "core/sound/sound_manager.h"
#include "platform/quit_signals.h"
#include "platform/system.h"

namespace QB50 {

using Platform::Framework;

namespace {

// Until the renderer exists the framework is shut down by the application's teardown, as the renderer's
// destructor would do; the exit code the loop ended with is kept.
class TDefaultRendererLink : public TRendererLink {
 public:
  void Destroy() override {
    Framework& fw = Framework::Instance();
    fw.Shutdown(fw.GetExitCode());
  }
};

TDefaultRendererLink gDefaultLink;
// Null stands for "none installed", and GetRendererLink then hands out gDefaultLink, so callers
// can use the link without a null test.
TRendererLink* gLink = nullptr;
// Counts the calls of RunGameUpdate over the whole run. It is raised before the test, so calls 2,
// 4, 6 service the sound and calls 1, 3, 5 do not.
int gUpdateCalls = 0;
TQuitRequestHook gQuitRequestHook = nullptr;
// The pixel shader version logged last. IsDeviceAcceptable can run for several candidates, and
// comparing with this keeps the same version from being logged each time in a row.
uint32_t gLastPixelShader = 0;

TPlatform* AsPlatform(void* context) { return static_cast<TPlatform*>(context); }

// Logs a failed graphics or sound result. The file text is a constant and the callers pass fixed
// numbers as the line, so a log entry is found again by searching for its number, such as 1032 in
// OnFrameRender. Running out of video memory is reported to the application before the line is
// written.
void LogDxError(Gfx::Result hr, int line) {
  if (hr == Gfx::D3DERR_OUTOFVIDEOMEMORY) {
    if (TApplication* app = TApplication::Instance()) app->OnOutOfVideoMemory();
  }
  LogWrite(StrPrintf("DX Error: %s (0x%x), File %s, Line %d", DxErrorText(hr).CStr(), unsigned(hr), "platformdata",
                     line));
}

// Picks the texture formats for the adapter the framework uses now. The answer is dropped here,
// since a refusal counts at the acceptance step, in IsDeviceAcceptable.
void SelectFormatsForCurrentSettings() {
  Framework& fw = Framework::Instance();
  const Platform::DeviceSettings& s = fw.GetD3D9DeviceSettings();
  GetRendererLink().SelectTextureFormats(fw.GetD3D9Object(), s.adapter, s.deviceType, s.adapterFormat);
}

// The system report that the "collectspecs" reaction leaves in the user folder, as far as it has the
// elements: each is copied under its own name with the text of its first child ("none" without one).
template <class Add>
void AddDxDiagEntries(const Add& add) {
  TiXmlDocument report;
  // The report is optional: without the file, or without its "DxDiag" root, nothing is added and
  // the caller's document stays valid.
  if (!XmlLoadFile(report, "user:dxdiag.xml")) return;
  const TiXmlElement* root = report.FirstChildElement("DxDiag");
  if (!root) return;
  auto copy = [&add](const TiXmlElement* parent, std::initializer_list<const char*> names) {
    if (!parent) return;
    for (const char* name : names) {
      const TiXmlElement* e = parent->FirstChildElement(name);
      // An element the report lacks is skipped, while one that is present but empty is still
      // added, with the text "none".
      if (!e) continue;
      const TiXmlNode* first = e->FirstChild();
      add(name, str(first ? first->Value() : "none"));
    }
  };
  const TiXmlElement* display = root->FirstChildElement("DisplayDevices");
  const TiXmlElement* sound = root->FirstChildElement("DirectSound");
  // Each step down the tree passes a null on, and copy returns at once for a null parent, so a
  // report without sound devices adds no sound entries.
  sound = sound ? sound->FirstChildElement("SoundDevices") : nullptr;
  // "Processor" is asked twice, so it appears twice.
  copy(root->FirstChildElement("SystemInformation"),
       {"MachineName", "OperatingSystem", "Language", "PageFile", "Processor", "Memory", "DirectXVersion",
        "Processor"});
  // FirstChildElement takes the first match, so on a machine with several display devices the
  // first one listed is reported.
  copy(display ? display->FirstChildElement("DisplayDevice") : nullptr,
       {"CardName", "Manufacturer", "ChipType", "DACType", "DeviceKey", "DisplayMemory", "CurrentMode",
        "MonitorMaxRes", "DriverVersion", "DriverDate", "DriverSize", "DDIVersion", "DeviceIdentifier", "VendorID",
        "DeviceID", "RevisionID"});
  copy(sound ? sound->FirstChildElement("SoundDevice") : nullptr,
       {"Description", "HardwareID", "DriverDate", "DriverSize", "DriverProvider", "PrimaryBuffers"});
}

}  // namespace

TRendererLink& GetRendererLink() { return gLink ? *gLink : gDefaultLink; }
void SetRendererLink(TRendererLink* link) { gLink = link; }

void RunGameUpdate(TPlatform* platform, float elapsed) {
  if (platform->updateCallback) platform->updateCallback(elapsed);
  // Sound notifications are serviced on every second frame only.
  if (++gUpdateCalls % 2 == 0) {
    if (TSoundManager* sm = TSoundManager::Instance()) sm->Update();
  }
}

// Moves one frame on in a fixed order: time, then queued input, then the game's update, then
// sound. The update therefore sees the input that arrived before this frame.
void OnFrameMove(double, float elapsed, void* platform) {
  TPlatform* p = AsPlatform(platform);
  // Whatever the frame's input and update read of the time, a stepped run has moved it on by one step first.
  if (TApplication* app = TApplication::Instance()) app->StepTimer();
  p->DispatchQueuedEvents();
  RunGameUpdate(p, elapsed);
  // The step's sound: what the update started is serviced and the output moves on by the step.
  if (TApplication* app = TApplication::Instance(); app && app->IsStepped())
    if (TSoundManager* sm = TSoundManager::Instance()) sm->Step(TApplication::kStepMs);
}

void SetQuitRequestHook(TQuitRequestHook hook) { gQuitRequestHook = hook; }

// A signal number of zero means no request is pending. Otherwise the hook runs before the quit is
// posted, so its work is done while the loop is still alive.
void TakeQuitRequest() {
  const int sig = Platform::TakeQuitSignal();
  if (!sig) return;
  LogWrite(StrPrintf("Signal %d: the game ends.", sig));
  if (gQuitRequestHook) gQuitRequestHook();
  // The game ends whatever its hook did; a quit it posted itself comes first and ends the loop the same way.
  Framework::Instance().PostQuit(0);
}

namespace {
// A host command goes to the window procedure as the window message it is.
void DeliverHostMessage(uint32_t message, uint32_t wparam, uint32_t lparam) {
  Framework& fw = Framework::Instance();
  Platform::WindowMessage m;
  m.window = fw.GetHWND();
  m.message = message;
  m.wparam = wparam;
  m.lparam = std::intptr_t(lparam);
  fw.DispatchMessage(m);
}
}  // namespace

// Runs with a null context, so the platform is reached through the application. The quit request
// and the host's commands are handled first because they need neither; the rest waits until both
// exist.
void OnBeforeMessage(void*) {
  TakeQuitRequest();
  PortalPollHost(DeliverHostMessage);
  if (TApplication* app = TApplication::Instance()) {
    TPlatform* platform = app->GetPlatform();
    if (!platform) return;
    // The queue is emptied here as well as in OnFrameMove, so input does not have to wait for the
    // next frame move.
    platform->DispatchQueuedEvents();
    if (platform->TakeRaiseRequest()) {
      if (Platform::Window* window = Framework::Instance().GetWindow()) window->BringToFront();
    }
  }
}

// Draws one frame. The viewport found on entry is put back before the draw callback, so the game
// draws into its own area even after the whole back buffer was cleared for the letterbox bars.
void OnFrameRender(Gfx::Device* device, double, float, void* platform) {
  TPlatform* p = AsPlatform(platform);
  Gfx::Viewport saved;
  device->GetViewport(&saved);
  int cw = 0, ch = 0;
  Framework::Instance().GetWindowClientRect(cw, ch);
  Gfx::Viewport full = saved;
  full.X = 0;
  full.Y = 0;
  // A back-buffer size that is not set yet (zero or less) is replaced by the window's client size,
  // so the viewport does not become empty.
  full.Width = uint32_t(p->backBufferWidth > 0 ? p->backBufferWidth : cw);
  full.Height = uint32_t(p->backBufferHeight > 0 ? p->backBufferHeight : ch);
  device->SetViewport(&full);
  TApplication* app = TApplication::Instance();
  if (app && app->IsFullscreen() && p->letterbox) {
    // Direct3D limits a clear to the current viewport, which is why it was widened first: with the
    // saved viewport the bars beside the picture would keep old pixels. Just the colour target is
    // cleared, as ApplyVideoMode asks for no depth buffer.
    const Gfx::Result hr = device->Clear(0, nullptr, Gfx::CLEAR_TARGET, 0x00000000, 1.0f, 0);
    if (Gfx::Failed(hr)) LogDxError(hr, 1032);
  }
  device->SetViewport(&saved);
  if (p->drawCallback) p->drawCallback();
  // A scripted run reports the state each finished step left, as this frame shows it.
  if (p->stateReport && p->inputPlayer) p->stateReport->ReportSteps(*p->inputPlayer, Framework::Instance().GetFrameCount() + 1);
}

// Adjusts the settings before a device is made from them. The back buffer is made lockable just
// when multisampling is off, because Direct3D 9 does not allow a lockable multisampled back
// buffer. Returning true lets the change go ahead.
bool ModifyDeviceSettings(Platform::DeviceSettings& settings, void*) {
  settings.behaviorFlags |= Gfx::CREATE_MULTITHREADED;
  if (settings.pp.MultiSampleType == Gfx::MULTISAMPLE_NONE) settings.pp.Flags |= Gfx::PRESENTFLAG_LOCKABLE_BACKBUFFER;
  return true;
}

// Decides whether an adapter and format pair can run the game. The checks go in order and the
// first failure refuses the device. Most failures log their reason, but a refused texture format
// and the back-buffer test at the end return false without a line from here.
bool IsDeviceAcceptable(const Gfx::Caps& caps, Gfx::Format adapterFormat, Gfx::Format backBufferFormat, bool,
                        void*) {
  // The setting "disablealphatest" drops this requirement, so a device without the
  // greater-or-equal alpha test can still pass.
  if (!GetSettingBool("disablealphatest") && !(caps.AlphaCmpCaps & Gfx::CapsBits::PCMPCAPS_GREATEREQUAL)) {
    LogWrite("Device failed: No support for alpha test D3DCMP_GREATEREQUAL");
    return false;
  }
  Gfx::Direct3D* d3d = Framework::Instance().GetD3D9Object();
  if (!GetRendererLink().SelectTextureFormats(d3d, caps.AdapterOrdinal, caps.DeviceType, adapterFormat)) return false;
  struct Check {
    uint32_t usage;
    const char* message;
  } const checks[] = {
      {Gfx::USAGE_QUERY_POSTPIXELSHADER_BLENDING, "Device failed: No support for alpha blending."},
      {Gfx::USAGE_QUERY_WRAPANDMIP, "Device failed: No support for texture wrapping and mipmapping."},
      {Gfx::USAGE_RENDERTARGET, "Device failed: No support for render target textures."},
  };
  for (const Check& c : checks) {
    // A missing Direct3D object fails the first check, so the device is refused with the alpha
    // blending message.
    if (!d3d || Gfx::Failed(d3d->CheckDeviceFormat(caps.AdapterOrdinal, caps.DeviceType, adapterFormat, c.usage,
                                                   Gfx::RTYPE_TEXTURE, backBufferFormat))) {
      LogWrite(c.message);
      return false;
    }
  }
  if (!(caps.Caps2 & Gfx::CapsBits::CAPS2_DYNAMICTEXTURES)) {
    LogWrite("Device failed: No support for dynamic textures.");
    return false;
  }
  if (caps.PixelShaderVersion != gLastPixelShader) {
    LogWrite(StrPrintf("Pixel Shader Version: %x", caps.PixelShaderVersion));
    gLastPixelShader = caps.PixelShaderVersion;
  }
  // Shader versions matter just when this setting is on. As an example, pixel shader 2.0 has the
  // low word 0x0200, which is above 0x0104 for 1.4 and passes, while 1.3 gives 0x0103 and is
  // refused.
  if (GetSettingBool("needshaders")) {
    // Version words compare by their low 16 bits (major, minor); the high word only tags the shader kind.
    if ((caps.PixelShaderVersion & 0xFFFF) < (Gfx::PS_VERSION(1, 4) & 0xFFFF)) {
      LogWrite("Device failed: No support for pixel shader 1.4.");
      return false;
    }
    if ((caps.VertexShaderVersion & 0xFFFF) < (Gfx::VS_VERSION(1, 1) & 0xFFFF)) {
      LogWrite("Device failed: No support for vertex shader 1.1.");
      return false;
    }
  }
  return backBufferFormat == Gfx::FMT_X8R8G8B8;
}

// The formats are chosen before the renderer hears of the new device, so its handler can already
// rely on them.
Gfx::Result OnCreateDevice(Gfx::Device*, const Gfx::SurfaceDesc&, void*) {
  SelectFormatsForCurrentSettings();
  GetRendererLink().HandleDeviceEvent(kDeviceCreated);
  return Gfx::D3D_OK;
}

Gfx::Result OnResetDevice(Gfx::Device*, const Gfx::SurfaceDesc&, void* platform) {
  AsPlatform(platform)->OnDeviceReset();
  return Gfx::D3D_OK;
}

// Runs when the device's resources must go. Clearing the lost flag also re-evaluates the sound
// pause. Direct3D 9 cannot reset a device while default-pool resources are held, so the assets are
// released here and OnDeviceReset restores them.
void OnLostDevice(void* platform) {
  AsPlatform(platform)->SetDeviceLost(false);
  GetRendererLink().HandleDeviceEvent(kDeviceLostEvent);
  if (TAssetManager* am = GetAssetManager()) am->ReleaseAll();
}

// Like OnLostDevice, the renderer is told before the assets are released, but the platform's lost
// flag is left alone.
void OnDestroyDevice(void*) {
  GetRendererLink().HandleDeviceEvent(kDeviceDestroyed);
  if (TAssetManager* am = GetAssetManager()) am->ReleaseAll();
}

std::intptr_t OnMsgProc(const Platform::WindowMessage& msg, bool* noFurther, void* platform) {
  return AsPlatform(platform)->WndProc(msg, noFurther);
}

void OnFrameworkShutdown(void*) { SetSetting("shutdown", "1"); }

// Reacts to the loss alone, and just while the platform is active. The flag is taken back by
// OnLostDevice, not by a call with lost set to false.
void OnFrameworkDeviceLost(bool lost, void*) {
  TApplication* app = TApplication::Instance();
  if (lost && app && app->GetPlatform() && app->GetPlatform()->active) app->GetPlatform()->SetDeviceLost(true);
}

// Callbacks that cast their context need the platform here, as they use it without a null test.
// Those registered with null ignore the context or go through the application. The platform must
// outlive the framework's use of these callbacks.
void RegisterFrameworkCallbacks(TPlatform* platform) {
  Framework& fw = Framework::Instance();
  fw.SetCallbackDeviceAcceptable(IsDeviceAcceptable, nullptr);
  fw.SetCallbackDeviceCreated(OnCreateDevice, platform);
  fw.SetCallbackDeviceReset(OnResetDevice, platform);
  fw.SetCallbackFrameRender(OnFrameRender, platform);
  fw.SetCallbackDeviceLost(OnLostDevice, platform);
  fw.SetCallbackDeviceDestroyed(OnDestroyDevice, platform);
  fw.SetCallbackMsgProc(OnMsgProc, platform);
  fw.SetCallbackFrameMove(OnFrameMove, platform);
  fw.SetCallbackDeviceChanging(ModifyDeviceSettings, nullptr);
  fw.SetCallbackBeforeMessage(OnBeforeMessage, nullptr);
  fw.SetCallbackShutdown(OnFrameworkShutdown, nullptr);
  fw.SetCallbackDeviceLostChanged(OnFrameworkDeviceLost, nullptr);
}

// Keeps the game's size in one direction and stretches the other to the desktop's shape. For
// 1024x768 on 1920x1080 the aspects differ by 1.78 - 1.33 = 0.44, so the width becomes 768 * 1920
// / 1080 = 1365 and the height stays 768. For 1280x720 on 1280x1024 the difference is -0.53, so
// the height becomes 1024. For 1280x720 on 1366x768 it is about 0.001 and nothing changes.
void LetterboxBackBuffer(int width, int height, int dw, int dh, int& backWidth, int& backHeight) {
  backWidth = width;
  backHeight = height;
  // Sizes of zero or less leave the back buffer at the requested size and keep the divisions below
  // from dividing by zero.
  if (dw <= 0 || dh <= 0 || width <= 0 || height <= 0) return;
  const float d = float(dw) / float(dh) - float(width) / float(height);
  if (d > 0.05f) {
    backWidth = int(unsigned(height) * unsigned(dw) / unsigned(dh));
  } else if (d < -0.05f) {
    backHeight = int(unsigned(width) * unsigned(dh) / unsigned(dw));
  }
}

// Switches to a video mode, making the window on the first call and then the device. The game size
// is stored at once, while the back-buffer size may differ from it by the letterbox bars. A
// failure to make the window, or to set the sound level, returns before any device work.
void TPlatform::ApplyVideoMode(int width, int height, bool fullscreen, bool lb, int multisample) {
  Framework& fw = Framework::Instance();
  // A window that does not fit the desktop turns into full screen. On a 1920x1080 desktop
  // FitsDesktop needs a width below 1908 and a height below 1045, so a 1920x1080 window is never
  // used there.
  if (!fullscreen && !FitsDesktop(width, height)) fullscreen = true;
  // The new back buffer's size is kept apart until its device exists: the screen size set before that is
  // placed (letterboxed) on the back buffer the device still has, so its viewport fits it.
  int newBackWidth = width, newBackHeight = height;
  gameWidth = width;
  gameHeight = height;
  letterbox = lb;
  if (fullscreen && lb) {
    int dw = 0, dh = 0;
    fw.GetDesktopResolution(0, dw, dh);
    LetterboxBackBuffer(width, height, dw, dh, newBackWidth, newBackHeight);
  }
  // With no device there is no old back buffer to fit, so the new size can be taken over right
  // away.
  if (!fw.GetD3D9Device()) {
    backBufferWidth = newBackWidth;
    backBufferHeight = newBackHeight;
  }
  if (!fw.GetWindow()) {
    if (Gfx::Failed(fw.CreateWindow(GetSetting("windowtitle", "Quaybridge Application").CStr()))) {
      LogWrite(StrPrintf("ERROR: %s", fw.GetLastError().c_str()));
      // Without a window the game cannot go on, so the loop is told to end with exit code -1.
      fw.PostQuit(-1);
      return;
    }
    // The sound device's cooperative level is bound to a window handle, so it can be set no
    // earlier than here, once the window exists.
    if (Platform::SoundDevice* ds = GetDirectSound()) {
      const int32_t hr = ds->SetCooperativeLevel(fw.GetHWND(), kSoundPriorityLevel);
      if (hr < 0) {
        LogDxError(hr, 2299);
        return;
      }
    }
  }
  GetRendererLink().SetScreenSize(width, height);
  Platform::DeviceSettings s;
  s.adapter = 0;
  s.pp.BackBufferWidth = uint32_t(newBackWidth);
  s.pp.BackBufferHeight = uint32_t(newBackHeight);
  s.pp.BackBufferCount = 1;
  s.pp.SwapEffect = Gfx::SWAPEFFECT_DISCARD;
  s.pp.Windowed = !fullscreen;
  s.pp.EnableAutoDepthStencil = false;
  s.pp.Flags = 0;
  s.pp.FullScreen_RefreshRateInHz = 0;
  // Full screen waits for the vertical retrace in any case. In a window that takes the setting
  // "vsyncwinmode"; otherwise frames are presented at once.
  s.pp.PresentationInterval = (fullscreen || GetSettingBool("vsyncwinmode")) ? Gfx::PRESENT_INTERVAL_ONE
                                                                             : Gfx::PRESENT_INTERVAL_IMMEDIATE;
  int level = multisample;
  // Tries weaker multisampling until a device is made. A request for 6 goes through 6, 4, 2 and
  // then 0, which means none. At 0 or below the loop ends whatever the result, so it cannot run
  // forever.
  for (;;) {
    const bool known = level == 2 || level == 4 || level == 6;
    s.pp.MultiSampleType = known ? Gfx::MultisampleType(level) : Gfx::MULTISAMPLE_NONE;
    s.pp.MultiSampleQuality = 0;
    const Gfx::Result hr = fw.CreateDeviceFromSettings(s);
    // Success alone is not enough: a device that came out with another multisample type than the
    // one asked for counts as a miss, and the next lower level is tried.
    const bool ok = Gfx::Succeeded(hr) && fw.GetD3D9PresentParameters().MultiSampleType == s.pp.MultiSampleType;
    if (ok || level <= 0) {
      if (Gfx::Failed(hr)) LogWrite(StrPrintf("ERROR: %s", fw.GetLastError().c_str()));
      break;
    }
    level -= 2;
  }
  backBufferWidth = newBackWidth;
  backBufferHeight = newBackHeight;
  // The device's real back buffer has the last word, since it can differ from the size asked for.
  // The requested size stays when there is no device.
  if (fw.GetD3D9Device()) {
    const Gfx::SurfaceDesc d = fw.GetD3D9BackBufferSurfaceDesc();
    backBufferWidth = int(d.Width);
    backBufferHeight = int(d.Height);
  }
  GetRendererLink().ResetDeviceStates();
  // Set a second time because the back-buffer size may have changed since the call above, and the
  // picture has to be placed on the new one.
  GetRendererLink().SetScreenSize(width, height);
  fw.StartTimer(0, 250);
}

// Brings everything back after a device reset. The renderer gets the starting event before its
// lock is taken; the formats, assets, reset tasks, finished event, text and cursor are then
// handled under the lock, so a thread that uses the same lock cannot meet half-restored state.
void TPlatform::OnDeviceReset() {
  TAssetManager* am = GetAssetManager();
  if (am && am->GetLoader()) am->GetLoader()->SetResetPending(true);
  TRendererLink& link = GetRendererLink();
  link.HandleDeviceEvent(kDeviceResetStarting);
  TMutex* lock = link.GetRendererMutex();
  // The lock is null while there is no renderer, and the restore then runs without one.
  if (lock) lock->Lock();
  SetActive(true);
  SelectFormatsForCurrentSettings();
  // The assets return after the formats are chosen and before the reset tasks run, so those tasks
  // can count on restored assets.
  if (am) am->RestoreAll();
  if (TApplication* app = TApplication::Instance()) app->GetDeviceResetTaskList().Run(0);
  link.HandleDeviceEvent(kDeviceResetFinished);
  link.SetOption("initcache", "1");
  link.CalibrateText();
  // The kept picture and hot spot are passed in again, because a cursor set on the device does not
  // survive its reset.
  SetCursor(cursorTexture, cursorHotX, cursorHotY);
  if (lock) lock->Unlock();
}

// Stores the wish in the framework even when no device exists, then asks the device. If that fails
// during drawing, it is tried once more with the frame closed.
void TPlatform::SetDialogBoxMode(bool enable) {
  Framework& fw = Framework::Instance();
  fw.SetDialogBoxModeFlag(enable);
  Gfx::Device* device = fw.GetD3D9Device();
  if (!device) return;
  Gfx::Result hr = device->SetDialogBoxMode(enable);
  if (Gfx::Succeeded(hr)) return;
  LogWrite(StrPrintf("pd3dDevice->SetDialogBoxMode(%d) failed", enable ? 1 : 0));
  TRendererLink& link = GetRendererLink();
  if (link.IsInDraw()) {
    LogWrite("Trying again while not IN DRAW");
    link.EndFrame();
    hr = device->SetDialogBoxMode(enable);
    // The frame is opened again before the result is looked at, so the caller, which is still in
    // the middle of drawing, finds it open after a failure too.
    link.BeginFrame();
    if (Gfx::Succeeded(hr)) return;
    LogWrite(StrPrintf("pd3dDevice->SetDialogBoxMode(%d) still failed", enable ? 1 : 0));
  }
  // Reached when the first try failed outside a draw, or when the second try failed as well; hr
  // holds the latest result.
  LogDxError(hr, 3038);
}

void TPlatform::SetDeviceLost(bool lost) {
  // An unchanged state returns early, so repeated reports of the same loss do not touch the sound
  // again.
  if (lost == deviceLost) return;
  deviceLost = lost;
  UpdateSoundPause();
}

// Works out the pause from both conditions together, so neither can undo the other: a regained
// device stays silent while the game is inactive, and sound plays just when the game is active and
// the device is present.
void TPlatform::UpdateSoundPause() {
  if (TSoundManager* sm = TSoundManager::Instance()) sm->PauseAll(!active || deviceLost);
}

// OnDeviceReset passes this object's own cursorTexture back in, so the parameter can refer to the
// very member assigned here. Assigning a shared pointer to itself is harmless, and the picture
// stays alive.
void TPlatform::SetCursor(const std::shared_ptr<TTexture>& texture, int x, int y) {
  // Kept first, so that the next device reset sets the picture again even when no device exists now.
  cursorTexture = texture;
  cursorHotX = x;
  cursorHotY = y;
  Framework& fw = Framework::Instance();
  if (!fw.GetD3D9Device()) return;
  // The window has no cursor of its own that could fight the device's: choosing the device cursor (the
  // picture or the standard arrow) is all there is to do.
  if (texture) {
    GetRendererLink().SetCursorTexture(texture, x, y);
    fw.SetD3D9DeviceCursor(false);
  } else {
    fw.SetD3D9DeviceCursor(true);
  }
  ApplyCursorVisibility();
}

// Sets the same visibility on the device and the window so the two agree. Without a device nothing
// happens, but cursorShown keeps the wish until SetCursor next calls this with a device.
void TPlatform::ApplyCursorVisibility() {
  Framework& fw = Framework::Instance();
  Gfx::Device* device = fw.GetD3D9Device();
  if (!device) return;
  device->ShowCursor(cursorShown);
  if (Platform::Window* w = fw.GetWindow()) w->ShowCursor(cursorShown);
}

// Builds a report with the element names that AddDxDiagEntries looks for, then writes it into the
// folder. TinyXML's LinkEndChild takes ownership of each node, so the document frees them all and
// nothing is deleted by hand.
bool WriteSystemReport(const str& folder) {
  TiXmlDocument doc;
  TiXmlElement* root = new TiXmlElement("DxDiag");
  doc.LinkEndChild(root);
  auto section = [](TiXmlElement* parent, const char* name) {
    return static_cast<TiXmlElement*>(parent->LinkEndChild(new TiXmlElement(name)));
  };
  // Unknown values are left out, so the report carries no made-up entries.
  auto add = [](TiXmlElement* parent, const char* name, const std::string& text) {
    if (text.empty()) return;
    TiXmlElement* e = new TiXmlElement(name);
    e->LinkEndChild(new TiXmlText(text.c_str()));
    parent->LinkEndChild(e);
  };
  const Platform::SystemDescription sys = Platform::DescribeSystem();
  TiXmlElement* info = section(root, "SystemInformation");
  add(info, "MachineName", sys.machineName);
  add(info, "OperatingSystem", sys.operatingSystem);
  add(info, "Language", sys.language);
  add(info, "PageFile", sys.pageFile);
  add(info, "Processor", sys.processor);
  add(info, "Memory", sys.memory);
  // Without a Direct3D object the whole display section is left out. With one the section is made
  // first, and a query that fails just leaves its own entries away.
  if (Gfx::Direct3D* d3d = Framework::Instance().GetD3D9Object()) {
    TiXmlElement* display = section(section(root, "DisplayDevices"), "DisplayDevice");
    Gfx::AdapterIdentifier id;
    if (Gfx::Succeeded(d3d->GetAdapterIdentifier(0, 0, &id))) {
      add(display, "CardName", id.Description);
      add(display, "DriverVersion", StrPrintf("%u.%u", id.DriverVersionHighPart, id.DriverVersionLowPart).CStr());
    }
    Gfx::DisplayMode mode;
    if (Gfx::Succeeded(d3d->GetAdapterDisplayMode(0, &mode)))
      add(display, "CurrentMode", StrPrintf("%u x %u (32 bit)", mode.Width, mode.Height).CStr());
  }
  const str text = XmlPrintToString(doc);
  TFileHandle file;
  if (!file.Open(str("::") + folder + str("/dxdiag.xml"), FileModeWrite)) return false;
  // A short write counts as a failure: the result is true just when the number of bytes written
  // equals the length of the text.
  return file.Write(text.CStr(), text.ByteLength()) == text.ByteLength();
}

// Builds a flat list under "specs": first the capabilities of adapter 0, then the entries of the
// system report. Without Direct3D a single "NoDX9" entry takes the place of the capabilities, and
// the report's entries still follow.
str CollectDeviceSpecs() {
  TiXmlDocument doc;
  TiXmlElement* root = new TiXmlElement("specs");
  doc.LinkEndChild(root);
  auto add = [root](const char* name, const str& text) {
    TiXmlElement* e = new TiXmlElement(name);
    e->LinkEndChild(new TiXmlText(text.CStr()));
    root->LinkEndChild(e);
  };
  Gfx::Direct3D* d3d = Framework::Instance().GetD3D9Object();
  if (!d3d) {
    add("NoDX9", "DirectX 9 lib not found or couldn't load");
  } else {
    Gfx::Caps caps;
    const Gfx::Result hr = d3d->GetDeviceCaps(0, Gfx::DEVTYPE_HAL, &caps);
    if (Gfx::Failed(hr)) {
      LogDxError(hr, 2727);
      // After a failed query the values are reset, so the entries below are still written, from a
      // default set and not from a half-filled one.
      caps = Gfx::Caps();
    }
    add("MaxTextureSize", StrPrintf("%dx%d", int(caps.MaxTextureWidth), int(caps.MaxTextureHeight)));
    add("PixelShaderMask", StrPrintf("%x", caps.PixelShaderVersion));
    add("VertexShaderMask", StrPrintf("%x", caps.VertexShaderVersion));
    add("MaxSimultaneousTextures", StrPrintf("%d", int(caps.MaxSimultaneousTextures)));
    add("MaxPrimitiveCount", StrPrintf("%d", int(caps.MaxPrimitiveCount)));
    add("StretchRectFilterCaps", StrPrintf("%x", caps.StretchRectFilterCaps));
    add("TextureAddressCaps", StrPrintf("%x", caps.TextureAddressCaps));
    add("PrimitiveMiscCaps", StrPrintf("%x", caps.PrimitiveMiscCaps));
    add("RasterCaps", StrPrintf("%x", caps.RasterCaps));
    add("DevCaps", StrPrintf("%x", caps.DevCaps));
    add("FVFCaps", StrPrintf("%x", caps.FVFCaps));
  }
  // The same add function is handed over, so the report's entries land directly beside the
  // capabilities, without their original sections. Names that occur in two sections, such as
  // "DriverDate", can therefore appear twice.
  AddDxDiagEntries(add);
  TiXmlPrinter printer;
  doc.Accept(&printer);
  return str(printer.CStr());
}

}  // namespace QB50
