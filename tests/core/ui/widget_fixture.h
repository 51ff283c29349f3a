// Shared set-up of the widget tests: a renderer on the recording device with texture loading from a private
// data folder ("user:"), PNGs written by the test, application services with a clipboard and a string table,
// a window manager with a root screen and a window script that notes every message it is handed, and a sound
// player that records what it is asked to load and play.
#pragma once

#include <gtest/gtest.h>

#include <lua.hpp>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/render/dx_texture_data.h"
#include "core/resources/asset_manager.h"
#include "core/resources/file_map.h"
#include "core/resources/string_table.h"
#include "core/sound/ui_sound.h"
#include "core/ui/window_script.h"
#include "tests/core/render/image_files.h"
#include "tests/core/render/render_fixture.h"
#include "tests/core/ui/ui_fixture.h"
#include "tests/test_support.h"

namespace QB50::test {

class WidgetApp : public FakeApp {
 public:
  TStringTable* GetStringTable() const override { return strings; }
  str GetClipboardText() const override { return clipboard; }
  TStringTable* strings = nullptr;
  str clipboard;
};

// Notes "type:text" of every message the script is handed, then lets the host queue it as usual.
class NoteScript : public TWindowScript {
 public:
  void DeliverMessage(TMessage* message, TLuaFunction* command) override {
    if (message) notes.push_back(std::to_string(message->type) + ":" + message->text.CStr());
    TWindowScript::DeliverMessage(message, command);
  }
  std::vector<std::string> notes;
};

class RecordingSounds : public TUiSoundPlayer {
 public:
  bool Load(const str& name) override {
    loaded.push_back(name.CStr());
    return missing.count(name.CStr()) == 0;
  }
  void Play(const str& name) override { played.push_back(name.CStr()); }
  std::vector<std::string> loaded, played;
  std::set<std::string> missing;
};

class WidgetTest : public RenderTest {
 public:
  void SetUp() override {
    RenderTest::SetUp();
    ClearFileMap();
    SetDataFolders(str(folder_.Path().c_str()), str(folder_.Path().c_str()), str(folder_.Path().c_str()));
    TTextureDeviceAccess access;
    access.device = [this] { return static_cast<Gfx::Device*>(device_.Get()); };
    SetTextureDeviceAccess(access);
    TDxTextureData::SelectTextureFormats(device_->Driver().Get(), 0, Gfx::DEVTYPE_HAL, Gfx::FMT_X8R8G8B8);
    assets_ = std::make_unique<TAssetManager>();
    assets_->FlushLoader();
    prefix_ = "w" + std::to_string(counter_++) + "_";
    gTestNow = 1000;
    oldTimer_ = SetAppTimerSource(&TestNow);
    app_.wm = new TWindowManager();
    SetAppServices(&app_);
    wm_ = app_.wm;
    screen_ = new TScreen();
    wm_->SetScreen(screen_);
    screen_->SetSize(1024, 768);
    script_ = new NoteScript();
    wm_->SetScript(script_);
    oldSounds_ = SetUiSoundPlayer(&sounds_);
  }

  void TearDown() override {
    SetUiSoundPlayer(oldSounds_);
    delete app_.wm;
    app_.wm = nullptr;
    SetAppServices(nullptr);
    SetAppTimerSource(oldTimer_);
    assets_.reset();
    SetTextureDeviceAccess(TTextureDeviceAccess());
    ClearFileMap();
    SetDataFolders(str(), str(), str());
    RenderTest::TearDown();
  }

  // Engine name of a test file; names carry a per-test prefix so no texture cached by an earlier test is taken.
  std::string Name(const std::string& name) const { return "user:" + prefix_ + name; }
  // A w x h opaque PNG whose pixels pixel(x, y) gives as 0xRRGGBB.
  template <class Pixel>
  void Png(const std::string& name, int w, int h, Pixel pixel) const {
    std::vector<uint32_t> pixels;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) pixels.push_back(0xFF000000u | pixel(x, y));
    ASSERT_TRUE(WriteRgbaPng(folder_.Path() + "/" + prefix_ + name, w, h, pixels));
  }
  void SolidPng(const std::string& name, int w, int h) const {
    Png(name, w, h, [](int, int) { return 0xFFFFFFu; });
  }

  // Runs Lua text in the window script; "$" stands for the per-test file prefix ("user:" included).
  bool Run(std::string text) {
    for (size_t at = text.find('$'); at != std::string::npos; at = text.find('$', at))
      text.replace(at, 1, "user:" + prefix_);
    return script_->DoLuaString(str(text.c_str()));
  }
  bool Eval(const std::string& expression) {
    EXPECT_TRUE(Run("result = " + expression)) << expression;
    lua_getglobal(script_->GetLuaState(), "result");
    return script_->PopBool();
  }
  std::string Str(const char* global) {
    lua_getglobal(script_->GetLuaState(), global);
    return script_->PopString().CStr();
  }
  // Pushes a dialog and builds it from the Lua dialog text.
  TModalWindow* Dialog(const std::string& body) {
    EXPECT_TRUE(Run("PushModal('dialog'); MakeDialog{ " + body + " }")) << body;
    TWindow* top = wm_->GetTopModal();
    return top && top != screen_ ? static_cast<TModalWindow*>(top) : nullptr;
  }
  template <class W>
  W* Find(const char* name) {
    TWindow* top = wm_->GetTopModal();
    return top ? W::Cast(top->FindChild(str(name), -1)) : nullptr;
  }
  // Messages handed to the script since the last call.
  std::vector<std::string> Notes() {
    wm_->DispatchMessages();
    std::vector<std::string> out;
    out.swap(script_->notes);
    return out;
  }
  void Send(int kind, int x, int y, int code = 0, int modifiers = 0) {
    TInputEvent e;
    e.kind = kind;
    e.x = x;
    e.y = y;
    e.code = code;
    e.modifiers = modifiers;
    wm_->HandleEvent(&e);
  }

  TestSupport::TempFolder folder_{"qb_widgets"};
  std::unique_ptr<TAssetManager> assets_;
  std::string prefix_;
  static inline int counter_ = 0;
  TTimerSource oldTimer_ = nullptr;
  WidgetApp app_;
  TWindowManager* wm_ = nullptr;
  TScreen* screen_ = nullptr;
  NoteScript* script_ = nullptr;
  RecordingSounds sounds_;
  TUiSoundPlayer* oldSounds_ = nullptr;
};

using NoteList = std::vector<std::string>;

}  // namespace QB50::test
