// What the subsystems below the application need of it: its clock and task lists, the video mode, the cursor,
// the clipboard, links, and the objects it holds. The application implements this interface; a test may install
// its own, and with none installed the getter answers null.
#pragma once

#include <cstdint>
#include <memory>

#include "core/runtime/str.h"
#include "core/runtime/task.h"

namespace QB50 {

class MersenneTwister;
class TAssetManager;
class TStringTable;
class TTexture;
class TWindowManager;

class TAppServices {
 public:
  virtual ~TAppServices() = default;

  virtual TWindowManager* GetWindowManager() const = 0;
  virtual TAssetManager* GetAssetManager() const = 0;
  virtual TStringTable* GetStringTable() const = 0;

  // The frame task list runs once per update pass and once per draw pass.
  virtual TTaskList& GetFrameTaskList() = 0;
  virtual void AddTask(TTask* task) = 0;
  virtual bool RemoveTask(TTask* task) = 0;
  // Milliseconds since start-up, less the time a hosting portal held the game paused.
  virtual uint32_t GetTimer() const = 0;

  virtual void SetVideoMode(int width, int height, bool fullscreen, bool letterbox, int multisample) = 0;
  virtual void GetVideoMode(int* width, int* height, bool* fullscreen, bool* letterbox, int* multisample) const = 0;
  virtual bool SetFullscreen(bool fullscreen) = 0;
  virtual bool IsFullscreen() const = 0;
  virtual bool SetLetterbox(bool letterbox) = 0;
  virtual bool IsLetterbox() const = 0;
  virtual bool IsDeviceReady() const = 0;

  virtual void ShowCursor(bool shown) = 0;
  // Non-zero in relative mouse mode (the pointer held at the window centre).
  virtual int GetMouseMode() const = 0;
  virtual void SetCursorImage(const std::shared_ptr<TTexture>& texture, int x, int y) = 0;
  // The cursor picture last set and its hot spot (none: the arrow).
  virtual void GetCursorImage(std::shared_ptr<TTexture>& texture, int& x, int& y) const {
    texture.reset();
    x = y = 0;
  }

  // Opens http and https links only, in the desktop's browser.
  virtual void OpenUrl(const str& url) = 0;
  virtual str GetClipboardText() const = 0;
  virtual bool SetClipboardText(const str& text) = 0;
  virtual void PostQuit(int exitCode) = 0;
  // The application's random generator; null where there is none (a caller then uses one of its own).
  virtual MersenneTwister* GetRandom() { return nullptr; }
};

// The installed application services, or null before the application exists and after it is gone.
TAppServices* AppServices();
// Installs (or, with null, removes) the services; the application does so for its own lifetime.
void SetAppServices(TAppServices* services);

}  // namespace QB50
