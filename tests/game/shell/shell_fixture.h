// Shared set-up of the game-shell tests: the scene fixture (renderer, assets, texture cache, "user:" files),
// application services of our own with a window manager, a game asset tree ("config/", "scenes/") built in the
// test, a recording scene-object class, and the game object brought back to its fresh state around each test.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/resources/file_map.h"
#include "core/resources/prefs_db.h"
#include "core/runtime/settings.h"
#include "core/runtime/system_helpers.h"
#include "core/services/game_state.h"
#include "game/scene/xml_attributes.h"
#include "game/shell/dialog_script.h"
#include "game/shell/game_object.h"
#include "game/shell/game_window.h"
#include "game/shell/scene_control.h"
#include "game/shell/scene_screen.h"
#include "tests/core/ui/ui_fixture.h"
#include "tests/game/scene/scene_fixture.h"

namespace QB50::test {

// What reaches the recorders, as "id:call".
inline std::vector<std::string> gCalls;

// A scene object that writes every input call it gets into gCalls; "drag" sets its drag mode.
class TRecorder : public TSimpleImage {
 public:
  const char* ClassName() const override { return "TRecorder"; }
  bool LoadXml(TiXmlElement* element, bool withChildren) override {
    TSimpleImage::LoadXml(element, withChildren);
    ReadXmlDragMode(element, &drag_);
    return true;
  }
  int DragMode() const override { return drag_; }
  bool OnMouseDown(const TPoint& p) override { return Note("down", p); }
  bool OnMouseUp(const TPoint& p) override { return Note("up", p); }
  void OnMouseMove(const TPoint&) override { Note("move"); }
  void OnMouseOut() override { Note("out"); }
  void OnMouseIn() override { Note("in"); }
  bool OnKeyDown(int key, int) override { return Note("key" + std::to_string(key)); }
  bool OnKeyChar(const str& c) override { return Note(std::string("char") + c.CStr()); }
  void SetFocus() override { Note("focus"); }
  void KillFocus() override { Note("kill"); }
  bool DragAt(const TPoint& p, TSceneObject* o) override { return Note("dragAt", p, o); }
  bool DragOn(const TPoint& p, TSceneObject* o) override { return Note("dragOn", p, o); }
  bool DragOver(const TPoint& p, TSceneObject* o) override { return Note("dragOver", p, o); }
  bool DragOverBegin(const TPoint& p, TSceneObject* o) override { return Note("overBegin", p, o); }
  bool DragOverEnd(const TPoint& p, TSceneObject* o) override { return Note("overEnd", p, o); }

 private:
  bool Note(const std::string& what) {
    gCalls.push_back(std::string(Id().CStr()) + ":" + what);
    return true;
  }
  bool Note(const std::string& what, const TPoint&, TSceneObject* other = nullptr) {
    return Note(what + (other ? std::string("(") + other->Id().CStr() + ")" : std::string()));
  }
  int drag_ = 1;
};

// Keeps what the game asks of the system cursor.
class ShellApp : public FakeApp {
 public:
  void ShowCursor(bool shown) override { cursorShown.push_back(shown); }
  TStringTable* GetStringTable() const override { return strings; }
  str GetClipboardText() const override { return str(clipboard.c_str()); }
  std::vector<bool> cursorShown;
  // The clipboard's text as the desktop would give it.
  std::string clipboard;
  // A test that needs texts puts its table here.
  TStringTable* strings = nullptr;
};

// A screen that counts its steps and writes the other calls into gCalls.
class CountingScreen : public TSceneScreen {
 public:
  void Update(double ms) override {
    ++steps;
    TSceneScreen::Update(ms);
  }
  bool OnKeyDown(int key, int) override { return Note("key" + std::to_string(key), keyResult); }
  bool OnRightDown(const TPoint&) override { return Note("rightDown", true); }
  bool OnRightUp(const TPoint&) override { return Note("rightUp", true); }
  bool OnWheelBack(const TPoint&) override { return Note("wheelBack", true); }
  bool OnWheelForward(const TPoint&) override { return Note("wheelForward", true); }
  bool OnMouseDown(const TPoint&) override { return Note("mouseDown", true); }
  void OnPauseGame() override { Note("pause", true); }
  void OnResumeGame() override { Note("resume", true); }
  void PauseSounds() override { Note("pauseSounds", true); }
  void ResumeSounds() override { Note("resumeSounds", true); }

  int steps = 0;
  bool keyResult = false;

 private:
  bool Note(const std::string& what, bool result) {
    gCalls.push_back("screen:" + what + ":" + std::to_string(steps));
    return result;
  }
};

class ShellTest : public SceneTest {
 public:
  void SetUp() override {
    SceneTest::SetUp();
    gCalls.clear();
    RegisterShellSceneClasses();
    RegisterSceneObjectClass("TRecorder", &CreateSceneObjectOf<TRecorder>);
    app_.wm = new TWindowManager();
    SetAppServices(&app_);
    // The fixture's application stands in for the engine's: the game state may be made.
    SetApplicationPresenceQuery([] { return true; });
    ResetGame();
    // A 100 x 100 frame for the objects the tests click. Hit tests by rectangle need no pixels, so the
    // picture file is left out: no texture load runs beside the test.
    Write("res.xml", Expand(R"(<resources>
      <textures><texture id="box" file="$box.png"/></textures>
      <images><image id="box" w="100" h="100" texture="box"/><image id="dot" w="4" h="4" texture="box"/></images>
    </resources>)"));
  }

  void TearDown() override {
    if (clockHeld_) SetAppTimerSource(oldTimer_);
    clockHeld_ = false;
    SetSavePrefs(nullptr);
    prefs_.reset();
    DestroyCursorWindow();
    ResetGame();
    delete app_.wm;
    app_.wm = nullptr;
    SetAppServices(nullptr);
    TGameState::DestroyInstance();
    SetApplicationPresenceQuery(nullptr);
    SetAssetFolder(str());
    SceneTest::TearDown();
  }

  static void ResetGame() {
    GameObject& game = GameObject::Instance();
    game.ClearGameStates();
    game.ResetState();
    game.inGame = true;
    game.debug = false;
    game.hintTime = game.hintCountdown = 30;
    game.autosaveEnabled = 1;
    game.autosaveInterval = 300000;
    SetCurrentCursorName(str());
  }

  // A scene file of objects, each "id x y" with optional extra attributes, at the per-test name.
  void WriteScene(const std::string& name, const std::string& objects) {
    Write(name, Expand("<scene id=\"" + name + "\"><resources><r file=\"$res.xml\"/></resources><objects>" +
                       objects + "</objects></scene>"));
  }
  static std::string Box(const std::string& id, int x, int y, const std::string& extra = "") {
    return "<object type=\"TRecorder\" id=\"" + id + "\" f=\"box\" ht=\"r\" p=\"" + std::to_string(x) + "," +
           std::to_string(y) + "\" " + extra + "/>";
  }
  static std::string Root() { return R"(<object type="TSceneControl" id="SCENE_ROOT"/>)"; }

  // A file of the game's asset tree (folder_/assets), readable by plain names once IndexAssets ran.
  void WriteAsset(const std::string& name, const std::string& text) {
    const std::filesystem::path path = std::filesystem::path(folder_.Path()) / "assets" / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << Expand(text);
  }
  void IndexAssets() {
    SetAssetFolder(str((folder_.Path() + "/assets").c_str()));
    BuildAssetIndex();
  }

  // One frame of the screen, as the game window draws it: the scenes' draw lists, which hit tests walk, are
  // rebuilt.
  void DrawScreen(TGameScreen& screen) {
    ASSERT_TRUE(renderer_->BeginDraw());
    ASSERT_TRUE(renderer_->Begin2d());
    screen.Draw();
    renderer_->End2d();
    renderer_->EndDraw(0);
  }

  std::vector<std::string> TakeCalls() {
    std::vector<std::string> out;
    out.swap(gCalls);
    return out;
  }

  std::string ReadLog() const {
    std::ifstream in(logDir_ + "/logfile.txt");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // The preferences database of the test's data folder with player 0 as the current player, where the game
  // saves.
  TPrefsDB& OpenPrefs() {
    if (!prefs_) {
      SetSetting("encryptionkey", "Testkey");
      prefs_ = std::make_unique<TPrefsDB>(true);
      prefs_->SetInt(str("curuser"), 0, -1, true);
      SetSavePrefs(prefs_.get());
    }
    return *prefs_;
  }

  // The game's states for the tests: "app_run" and "playing", each taking "save" to "saved".
  void GameStates(const char* current) {
    OpenPrefs();
    GameEvents& events = GameObject::Instance().Events();
    for (const char* state : {"app_run", "playing", "saved"}) events.StateEntry(str(state));
    events.StateEntry(str("app_run")).transitions[str("save")] = str("saved");
    events.StateEntry(str("playing")).transitions[str("save")] = str("saved");
    events.SetState(str(current));
  }
  // A window script whose DoModal notes the scripts it is asked to open; Dialogs() reads them back.
  void RecordDialogs() {
    app_.wm->SetScript(new TWindowScript());
    app_.wm->GetScript()->DoLuaString(str("gOpened = {}; function DoModal(path) gOpened[#gOpened + 1] = path end"));
  }
  std::string Dialogs() {
    TWindowScript* script = app_.wm->GetScript();
    if (!script->DoLuaString(str("return table.concat(gOpened, ',')"), -1, 1)) return "<error>";
    const std::string opened = script->PopString().CStr();
    script->DoLuaString(str("gOpened = {}"));
    return opened;
  }

  // The application's clock held at gTestNow (starting at `start`) until tear-down, for tests that step time by
  // hand.
  void HoldClock(int32_t start = 1000) {
    gTestNow = start;
    oldTimer_ = SetAppTimerSource(&TestNow);
    clockHeld_ = true;
  }
  // A 1024 x 768 screen with a plain window script at the bottom of the modal stack.
  TScreen* InstallPlainScreen() {
    auto* screen = new TScreen();
    app_.wm->SetScreen(screen);
    screen->SetSize(1024, 768);
    app_.wm->SetScript(new TWindowScript());
    return screen;
  }

  ShellApp app_;
  std::unique_ptr<TPrefsDB> prefs_;

 private:
  TTimerSource oldTimer_ = nullptr;
  bool clockHeld_ = false;
};

using Calls = std::vector<std::string>;

}  // namespace QB50::test
