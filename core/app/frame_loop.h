// The frame loop's callbacks on the framework (frame move, frame render, device created, reset, lost and
// destroyed, device acceptance, the message procedure) and the link through which the renderer, which
// lives above this module, takes part in device events, video modes and cursors.
#pragma once

#include <cstdint>
#include <memory>

#include "core/runtime/maths.h"
#include "core/runtime/str.h"
#include "platform/framework.h"

namespace QB50 {

class TMutex;
class TPlatform;
class TTexture;

// Device event codes handed to the renderer back end.
enum : int {
  kDeviceResetFinished = 0,
  kDeviceResetStarting = 1,
  kDeviceCreated = 2,
  kDeviceDestroyed = 3,
  kDeviceLostEvent = 4,
};

// What the platform asks of the renderer. The renderer installs its implementation with SetRendererLink
// when it is made; until then this default answers: no renderer, nothing to do.
class TRendererLink {
 public:
  virtual ~TRendererLink() = default;
  // Made at start-up after the application (the renderer singleton) and deleted by the application's teardown.
  virtual void Create() {}
  virtual void Destroy() {}
  virtual void HandleDeviceEvent(int code) { (void)code; }
  // Texture formats for the adapter; false refuses the device.
  virtual bool SelectTextureFormats(Gfx::Direct3D* d3d, uint32_t adapter, Gfx::DevType type, Gfx::Format format) {
    (void)d3d, (void)adapter, (void)type, (void)format;
    return true;
  }
  virtual void SetScreenSize(int width, int height) { (void)width, (void)height; }
  virtual void ResetDeviceStates() {}
  virtual void SetOption(const str& key, const str& value) { (void)key, (void)value; }
  // Pops the current clip rectangle and pushes this one.
  virtual void ReplaceClipRect(const TRect& rect) { (void)rect; }
  virtual void PushCurrentViewport() {}
  virtual void EnsureVectorDrawing() {}
  virtual void CalibrateText() {}
  virtual void SetCursorTexture(const std::shared_ptr<TTexture>& texture, int x, int y) {
    (void)texture, (void)x, (void)y;
  }
  virtual void ToggleDebugOverlay() {}
  // Every drawn quad flips in place from now on (the "noflipcenter" setting at start-up).
  virtual void EnableTextureFlipFlags() {}
  virtual bool IsDrawingToScreen() { return true; }
  virtual bool IsInDraw() { return false; }
  virtual void EndFrame() {}
  virtual void BeginFrame() {}
  virtual void EnableResourceStats(bool on) { (void)on; }
  virtual void PrintResourceStats() {}
  // The renderer lock; null while there is no renderer.
  virtual TMutex* GetRendererMutex() { return nullptr; }
};

// The installed link (never null: the default one when none was installed).
TRendererLink& GetRendererLink();
// Installs a link (not owned); null puts the default back.
void SetRendererLink(TRendererLink* link);

// The framework callbacks. The context is the platform where the framework passes one.
void OnFrameMove(double time, float elapsed, void* platform);
void RunGameUpdate(TPlatform* platform, float elapsed);
void OnBeforeMessage(void* context);
void OnFrameRender(Gfx::Device* device, double time, float elapsed, void* platform);
bool ModifyDeviceSettings(Platform::DeviceSettings& settings, void* context);
bool IsDeviceAcceptable(const Gfx::Caps& caps, Gfx::Format adapterFormat, Gfx::Format backBufferFormat,
                        bool windowed, void* context);
Gfx::Result OnCreateDevice(Gfx::Device* device, const Gfx::SurfaceDesc& backBuffer, void* platform);
Gfx::Result OnResetDevice(Gfx::Device* device, const Gfx::SurfaceDesc& backBuffer, void* platform);
void OnLostDevice(void* platform);
void OnDestroyDevice(void* platform);
std::intptr_t OnMsgProc(const Platform::WindowMessage& msg, bool* noFurtherProcessing, void* platform);
void OnFrameworkShutdown(void* context);
void OnFrameworkDeviceLost(bool lost, void* context);

// What the game does when the session asks it to end (SIGTERM, SIGINT; the engine catches them while the
// game runs): what a quit the player confirmed would do first (the autosave), without asking. The frame
// loop calls it on its next pass after the request and then ends with exit code 0.
using TQuitRequestHook = void (*)();
void SetQuitRequestHook(TQuitRequestHook hook);
// Takes a termination request the signal handlers noted: the game's hook runs, then the quit is posted with
// exit code 0. Nothing happens while none is pending. Called before every look at the messages.
void TakeQuitRequest();

// Registers every engine callback with the framework (the start-up's callback step).
void RegisterFrameworkCallbacks(TPlatform* platform);

// The back-buffer size of a full-screen letterbox mode on a desktop: widened or heightened to the desktop's
// aspect when it differs by more than 0.05.
void LetterboxBackBuffer(int width, int height, int desktopWidth, int desktopHeight, int& backWidth,
                         int& backHeight);

// The device-specs report: XML with the capability entries of the graphics driver, and the entries of the
// system report in "user:dxdiag.xml" when there is one.
str CollectDeviceSpecs();

// The "collectspecs" reaction: writes the system report "dxdiag.xml" into the folder from what the process
// knows by itself (machine, system, memory, the graphics adapter); no diagnostic program is run.
bool WriteSystemReport(const str& folder);

}  // namespace QB50
