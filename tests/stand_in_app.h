// Application services of our own, for the tests, benchmarks and fuzz targets that run the window layer without
// the program: a window manager, a string table, the frame's task list, a fixed video mode and the app clock, and
// what the windows asked of the program (addresses opened, quits).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/runtime/app_services.h"
#include "core/runtime/clock.h"
#include "core/runtime/task.h"

namespace QB50::test {

class StandInApp : public TAppServices {
 public:
  TWindowManager* GetWindowManager() const override { return wm; }
  TAssetManager* GetAssetManager() const override { return nullptr; }
  TStringTable* GetStringTable() const override { return strings; }
  TTaskList& GetFrameTaskList() override { return frameTasks; }
  void AddTask(TTask* task) override { frameTasks.Add(task); }
  bool RemoveTask(TTask* task) override { return frameTasks.Remove(task); }
  uint32_t GetTimer() const override { return uint32_t(GetAppTimer()); }
  void SetVideoMode(int, int, bool, bool, int) override {}
  void GetVideoMode(int* w, int* h, bool* f, bool* l, int* m) const override {
    if (w) *w = width;
    if (h) *h = height;
    if (f) *f = false;
    if (l) *l = false;
    if (m) *m = 0;
  }
  bool SetFullscreen(bool) override { return true; }
  bool IsFullscreen() const override { return false; }
  bool SetLetterbox(bool) override { return true; }
  bool IsLetterbox() const override { return false; }
  bool IsDeviceReady() const override { return deviceReady; }
  void ShowCursor(bool) override {}
  int GetMouseMode() const override { return 0; }
  void SetCursorImage(const std::shared_ptr<TTexture>&, int, int) override {}
  void OpenUrl(const str& url) override { urls.push_back(url.CStr()); }
  str GetClipboardText() const override { return str(); }
  bool SetClipboardText(const str&) override { return clipboardWritable; }
  void PostQuit(int code) override { quits.push_back(code); }

  TWindowManager* wm = nullptr;
  TStringTable* strings = nullptr;
  TTaskList frameTasks;
  int width = 1024, height = 768;
  bool deviceReady = true;
  bool clipboardWritable = true;
  std::vector<std::string> urls;
  std::vector<int> quits;
};

}  // namespace QB50::test
