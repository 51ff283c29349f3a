// The application object: the engine-wide facade through which the game and the engine reach the platform
// (video mode, cursor, clipboard, links, clock, task lists, random numbers, the singletons it holds).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/runtime/app_services.h"
#include "core/runtime/str.h"
#include "core/runtime/task.h"

namespace QB50 {

class TPlatform;

class TApplication : public TAppServices {
 public:
  explicit TApplication(TPlatform* platform);
  ~TApplication() override;
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  static TApplication* Instance();

  TPlatform* GetPlatform() const { return platform_; }
  TWindowManager* GetWindowManager() const override;
  TAssetManager* GetAssetManager() const override;
  TStringTable* GetStringTable() const override;
  TTaskList& GetFrameTaskList() override;
  void AddTask(TTask* task) override;
  bool RemoveTask(TTask* task) override;
  void AddDeviceResetTask(TTask* task);
  bool RemoveDeviceResetTask(TTask* task);
  TTaskList& GetDeviceResetTaskList() { return deviceResetTasks_; }

  void SetVideoMode(int width, int height, bool fullscreen, bool letterbox, int multisample) override;
  void GetVideoMode(int* width, int* height, bool* fullscreen, bool* letterbox, int* multisample) const override;
  bool SetFullscreen(bool fullscreen) override;
  bool IsFullscreen() const override;
  bool SetLetterbox(bool letterbox) override;
  bool IsLetterbox() const override;
  bool IsWindowedAllowed() const;
  bool IsForeground() const;
  bool IsDeviceReady() const override;

  void ShowCursor(bool shown) override;
  void SetCursorImage(const std::shared_ptr<TTexture>& texture, int x, int y) override;
  void GetCursorImage(std::shared_ptr<TTexture>& texture, int& x, int& y) const override;
  int GetMouseMode() const override { return 0; }

  // Milliseconds since start-up; in a stepped run, the frames' steps.
  uint32_t GetTimer() const override;
  static void Sleep(uint32_t ms);
  void OpenUrl(const str& url) override;
  str GetClipboardText() const override;
  bool SetClipboardText(const str& text) override;
  void PostQuit(int exitCode) override;
  MersenneTwister* GetRandom() override;
  bool InitSound() { return true; }
  void OnOutOfVideoMemory() {}
  void SetDialogBoxMode(bool enable);
  uint32_t NextRandom();
  // The developer switch "--seed N": the generator starts from N instead of fresh bits.
  bool IsSeeded() const { return seeded_; }
  // A seeded run, or one played after an input script ("--input"): the application's time is no wall clock
  // but the frames' count of fixed steps, so that everything timed (tasks, clocks, fades, movies, the game's
  // steps) sees the same time at the same frame on an idle machine and on a loaded one. Play keeps real time.
  bool IsStepped() const { return stepped_; }
  static constexpr uint32_t kStepMs = 15;
  // A new frame: a stepped run's time goes on by one step (the frame loop calls it before the frame's update).
  void StepTimer();

 private:
  TPlatform* platform_ = nullptr;
  bool seeded_ = false;
  bool stepped_ = false;
  // Read by the sound thread too (the fades' clocks).
  std::atomic<uint32_t> steppedTime_{0};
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
