// The application object: the engine-wide facade through which the game and the engine reach the platform
// (video mode, cursor, clipboard, links, clock, task lists, random numbers, the singletons it holds).
#pragma once

#include <cstdint>
#include <memory>

#include "core/runtime/str.h"
#include "core/runtime/task.h"

namespace QB50 {

class TAssetManager;
class TPlatform;
class TStringTable;
class TTexture;
class TWindowManager;

class TApplication {
 public:
  explicit TApplication(TPlatform* platform);
  virtual ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  static TApplication* Instance();

  TPlatform* GetPlatform() const { return platform_; }
  TWindowManager* GetWindowManager() const;
  TAssetManager* GetAssetManager() const;
  TStringTable* GetStringTable() const;
  TTaskList& GetFrameTaskList();
  void AddTask(TTask* task);
  bool RemoveTask(TTask* task);
  void AddDeviceResetTask(TTask* task);
  bool RemoveDeviceResetTask(TTask* task);
  TTaskList& GetDeviceResetTaskList() { return deviceResetTasks_; }

  void SetVideoMode(int width, int height, bool fullscreen, bool letterbox, int multisample);
  void GetVideoMode(int* width, int* height, bool* fullscreen, bool* letterbox, int* multisample) const;
  bool SetFullscreen(bool fullscreen);
  bool IsFullscreen() const;
  bool SetLetterbox(bool letterbox);
  bool IsLetterbox() const;
  bool IsWindowedAllowed() const;
  bool IsForeground() const;
  bool IsDeviceReady() const;

  void ShowCursor(bool shown);
  void SetCursorImage(const std::shared_ptr<TTexture>& texture, int x, int y);
  int GetMouseMode() const { return 0; }

  uint32_t GetTimer() const;
  static void Sleep(uint32_t ms);
  void OpenUrl(const str& url);
  str GetClipboardText() const;
  void PostQuit(int exitCode);
  bool InitSound() { return true; }
  void OnOutOfVideoMemory() {}
  void SetDialogBoxMode(bool enable);
  uint32_t NextRandom();

 private:
  TPlatform* platform_ = nullptr;
  TTaskList deviceResetTasks_;
};

// Lua "RandRange": lo + the integer part of NextReal53 * (hi - lo + 1).
int RandRange(int lo, int hi);
// Lua "RandFloat": the next 32-bit output times 1 / (2^32 + 128), so never 1.0.
float RandFloat();
// The RandFloat mapping of one generator output.
float RandFloatFromOutput(uint32_t output);
// Lua "StringToClipboard": the text's bytes as they are; false when the clipboard cannot take them.
bool StringToClipboard(const str& text);
// Sleeps 50 ms between polls of a pending metrics request.
void MetricsWaitStep();
// Whether the graphics device is usable (the window manager's draw asks).
bool PlatformIsDeviceReady();
// The name of the built-in cursor picture in the file layer.
constexpr const char* kSystemCursorName = "__systemcursor__.png";
// Registers the built-in cursor picture (a 32 x 32 arrow with transparency, hot spot at its top-left pixel) as
// a memory file, unless the file layer already has a file of that name. Called before the asset index is
// built, so a loose file of the same name still replaces it.
void RegisterSystemCursorImage();

}  // namespace QB50
