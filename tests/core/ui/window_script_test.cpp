// The window-script host and its UI library: dialogs built from style tables by type name, modal dialogs
// driven by window messages (also from a dialog file's top level), the message queues, time-outs, the creation
// stack, the message userdata and the library's small helpers.
#include "core/ui/window_script.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>

#include "core/resources/asset_manager.h"
#include "core/runtime/app_services.h"
#include "core/runtime/clock.h"
#include "core/runtime/lua_sandbox.h"
#include "core/runtime/message.h"
#include "core/runtime/settings.h"
#include "core/ui/modal_window.h"
#include "core/ui/window_manager.h"
#include "tests/core/ui/script_fixture.h"
#include "tests/core/ui/ui_fixture.h"

namespace QB50 {
namespace {

// Prints edges, not sizes, in the order left, top, right, bottom. A 200 by 100 window at (412,
// 334) reads "412,334,612,434".
std::string Rect(const TRect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

// A main loop that shows the main window until it closes.
const char* const kMainLoop =
    "return function()\n"
    "  DoMainWindow('scripts/main_window.lua')\n"
    "  mainDone = true\n"
    "end\n";
// Starting at 0 with a size of kMax, the window reaches the far edges, so on the 1024 by 768
// screen it comes out at exactly that size.
const char* const kMainWindow =
    "MakeDialog{ Window{ name = 'backdrop', x = 0, y = 0, w = kMax, h = kMax } }\n";
// A simple dialog: one centred panel.
const char* const kSimple =
    "MakeDialog{\n"
    "  Window{ name = 'panel', x = kCenter, y = kCenter, w = 200, h = 100 },\n"
    "}\n";
// A nested dialog: its windows, then a second dialog opened from the file's top level.
const char* const kNested =
    "MakeDialog{\n"
    "  AppendStyle{ h = 20 },\n"
    "  Window{ name = 'outer', w = 300, h = 200,\n"
    "    Window{ name = 'inner', x = kMax - 10, w = 50, align = kHAlignRight },\n"
    "  },\n"
    "}\n"
    "innerResult = DoModal('scripts/simple.lua')\n";

// Gives each test a window manager with a root screen and a script host, driven by a clock that
// moves only when the test moves it. Script code goes in through Run, Eval or Start, time passes
// through Update, and results come back through Lua globals.
class WindowScriptTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    // The absolute times expected further down count from this 1000, such as the 1100 at which a
    // Pause(100) ends.
    test::gTestNow = 1000;
    oldTimer_ = SetAppTimerSource(&test::TestNow);
    app_.wm = new TWindowManager();
    // The services are published before the screen and the script are made, because the script has
    // to end up among the frame tasks of app_.
    SetAppServices(&app_);
    wm_ = app_.wm;
    screen_ = new TScreen();
    wm_->SetScreen(screen_);
    screen_->SetSize(1024, 768);
    script_ = new TWindowScript();
    wm_->SetScript(script_);
    WriteAsset("scripts/simple.lua", kSimple);
    WriteAsset("scripts/nested.lua", kNested);
    WriteAsset("scripts/mainloop.lua", kMainLoop);
    WriteAsset("scripts/main_window.lua", kMainWindow);
  }
  // The window manager is deleted while the services and the test clock are still installed, so
  // its teardown can still use them. The screen and the script were handed to it in SetUp and are
  // not deleted here.
  void TearDown() override {
    delete app_.wm;
    app_.wm = nullptr;
    SetAppServices(nullptr);
    SetAppTimerSource(oldTimer_);
    ScriptTest::TearDown();
  }

  // Update passes, 10 ms apart.
  void Update(int passes = 1) {
    for (int i = 0; i < passes; ++i) {
      // The clock moves before the pass, so the first pass of a test already sees 1010 and
      // Update(5) ends at 1050.
      test::gTestNow += 10;
      wm_->Update();
    }
  }
  bool Run(const std::string& text) { return script_->DoLuaString(str(text.c_str())); }
  // A global that was never set reads as "". The tests rely on this to check that a script has not
  // yet reached the line that sets it.
  std::string Str(const char* global) {
    lua_getglobal(script_->GetLuaState(), global);
    return script_->PopString().CStr();
  }
  double Num(const char* global) {
    lua_getglobal(script_->GetLuaState(), global);
    return script_->PopNumber();
  }
  // The value travels through the Lua global "result", so test scripts must not keep anything of
  // their own under that name. An expression that fails to run is recorded with its text.
  bool Eval(const std::string& expression) {
    EXPECT_TRUE(Run("result = " + expression)) << expression;
    lua_getglobal(script_->GetLuaState(), "result");
    return script_->PopBool();
  }
  // Starts a main function as the script's coroutine.
  // Each under a name of its own: compiled scripts are cached by name.
  void Start(const std::string& body) {
    const std::string name = "scripts/test_main" + std::to_string(++started_) + ".lua";
    // The file only returns a function. The body sits inside it so that it runs as a coroutine and
    // can wait in calls such as DoModal or WaitForMessage.
    WriteAsset(name, "return function()\n" + body + "\nend\n");
    // RunFile comes back at the body's first wait or at its end. A failed assertion here leaves
    // only this helper, and the calling test goes on.
    ASSERT_TRUE(script_->RunFile(str(name.c_str())));
  }

  int started_ = 0;

  TTimerSource oldTimer_ = nullptr;
  test::FakeApp app_;
  TWindowManager* wm_ = nullptr;
  TScreen* screen_ = nullptr;
  TWindowScript* script_ = nullptr;
};

TEST_F(WindowScriptTest, TheScriptIsATaskOfTheApplicationAndTheLibraryIsLoaded) {
  EXPECT_TRUE(app_.frameTasks.Contains(script_));
  // The single entry is the root, which is the screen as long as no dialog is open.
  EXPECT_EQ(script_->GetCreationStack().size(), 1u);
  EXPECT_EQ(script_->GetCreationRoot(), screen_);
  EXPECT_TRUE(Eval("kCloseWindow == 1 and kLowMemoryWarning == 13 and kUserMessageBase == 1000 and "
                   "kCenter == 80000 and kMax == 160000 and kPushButtonAlignment == 5 and kGameVersion == 'version'"));
  EXPECT_TRUE(Eval("type(Window) == 'function' and type(Button) == 'function' and type(DoModal) == 'function'"));
  EXPECT_TRUE(Eval("io == nil and os == nil and package.loadlib == nil"));
  EXPECT_EQ(Log().find("Lua error"), std::string::npos);
}

TEST_F(WindowScriptTest, MainLoopDrivesTheMainWindowUntilItCloses) {
  // The script runs up to its first wait inside this call, so the main window is already on top
  // without an update pass.
  ASSERT_TRUE(script_->RunFile(str("scripts/mainloop.lua")));
  TWindow* main = wm_->GetTopModal();
  ASSERT_NE(main, screen_);
  // A dialog opened from a file carries the file's path as its name, which is what lets PopModal
  // close it by that path below.
  EXPECT_EQ(main->GetName(), str("scripts/main_window.lua"));
  TWindow* backdrop = main->FindChild(str("backdrop"));
  ASSERT_NE(backdrop, nullptr);
  EXPECT_EQ(backdrop->GetWidth(), 1024);
  EXPECT_EQ(backdrop->GetHeight(), 768);
  Update(3);
  EXPECT_EQ(Str("mainDone"), "");
  ASSERT_TRUE(Run("PopModal('scripts/main_window.lua')"));
  // Popping the window does not itself finish DoMainWindow. The waiting coroutine needs update
  // passes to notice the close and go on to set mainDone.
  Update(3);
  EXPECT_TRUE(Eval("mainDone == true"));
  EXPECT_EQ(wm_->GetTopModal(), screen_);
}

TEST_F(WindowScriptTest, DoModalReturnsTheCloseValueAlsoFromADialogFilesTopLevel) {
  Start("outerResult = DoModal('scripts/nested.lua')");
  // The nested dialog's file opened the simple dialog from its top level.
  ASSERT_EQ(wm_->GetModalStack().size(), 3u);
  TWindow* simple = wm_->GetTopModal();
  EXPECT_EQ(simple->GetName(), str("scripts/simple.lua"));
  TWindow* panel = simple->FindChild(str("panel"));
  ASSERT_NE(panel, nullptr);
  // Centred on the screen: (1024 - 200) / 2 = 412 and (768 - 100) / 2 = 334.
  EXPECT_EQ(Rect(panel->GetWindowRect()), "412,334,612,434");
  TWindow* inner = simple->GetParent()->FindChild(str("inner"));
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->GetParent()->GetName(), str("outer"));
  // The rectangle is relative to outer, which is 300 wide. The right edge lies at 300 - 10 = 290,
  // and a width of 50 puts the left edge at 240.
  EXPECT_EQ(Rect(inner->GetWindowRect()), "240,0,290,20");  // appended style gives the height
  // This matches the 200 of the panel in the dialog made last, not the 300 of outer.
  EXPECT_EQ(Num("gDialogWidth"), 200);

  Update(2);  // waiting, nothing closes
  ASSERT_EQ(wm_->GetModalStack().size(), 3u);
  ASSERT_TRUE(Run("CloseWindow(3)"));
  Update(3);
  // Only the simple dialog has gone. The nested file's top level can now finish with 3 as its
  // result, while the outer DoModal still waits for its own dialog.
  EXPECT_EQ(wm_->GetModalStack().size(), 2u);
  EXPECT_EQ(Num("innerResult"), 3);
  EXPECT_EQ(Str("outerResult"), "");
  ASSERT_TRUE(Run("CloseWindow(false)"));  // closes, and leaves the return value alone
  Update(3);
  EXPECT_EQ(wm_->GetTopModal(), screen_);
  EXPECT_TRUE(Eval("outerResult == nil"));

  Start("seven = DoModal('scripts/simple.lua')");
  ASSERT_TRUE(Run("CloseWindow(7)"));
  Update(3);
  EXPECT_EQ(Num("seven"), 7);
  // The close value is cleared once it has been handed out, so a later dialog that closes without
  // a value cannot return this 7.
  EXPECT_TRUE(Eval("gReturnValue == nil"));
}

TEST_F(WindowScriptTest, MessagesQueuedWhileBusyComeBackLastFirst) {
  // Not waiting yet: both are queued.
  script_->DeliverMessage(new TMessage(kUserMessageBase, str("first"), nullptr), nullptr);
  script_->DeliverMessage(new TMessage(kUserMessageBase + 1, str("second"), nullptr), nullptr);
  EXPECT_TRUE(Eval("#gMessageQueue == 2"));
  // The first two calls are served from the queue without waiting, newest message first, so the
  // script gets as far as the third call within Start.
  Start("a = WaitForMessage().name\n"
        "b = WaitForMessage()\n"
        "c = WaitForMessage(50, true)\n"
        "done = true");
  EXPECT_EQ(Str("a"), "second");
  EXPECT_TRUE(Eval("b.name == 'first' and b.type == kUserMessageBase"));
  // The third call ignores the (now empty) queue and waits; a message delivered while it waits comes at once.
  EXPECT_EQ(script_->GetWaitState(), kScriptWaitMessage);
  // Delivery resumes the waiting script inside this call, so the checks below need no update pass.
  script_->DeliverMessage(new TMessage(kGeneric, str("now"), nullptr), nullptr);
  EXPECT_TRUE(Eval("done == true and c.name == 'now' and c.type == 0 and c.other == nil"));
  EXPECT_EQ(script_->GetWaitState(), kScriptWaitDone);
}

TEST_F(WindowScriptTest, HandleGetMessageTimesOut) {
  // The wait starts at 1000 and runs out at 1100. The check at 1050 comes before that and the one
  // at 1110 after it. A nil result is how the script tells a time-out from a message.
  Start("m = HandleGetMessage(100)\nfinished = true");
  Update(5);  // 50 ms
  EXPECT_EQ(Str("finished"), "");
  Update(6);  // 110 ms
  EXPECT_TRUE(Eval("finished == true and m == nil"));
}

TEST_F(WindowScriptTest, CommandsRunInsideTheWaitingScriptOrWaitInTheirQueue) {
  Start("while true do last = WaitForMessage() end");
  // A call made while the script waits runs inside it: it may wait in turn.
  ASSERT_TRUE(Run("injected = (injected or 0) + 1"));
  EXPECT_EQ(Num("injected"), 1);
  // Plants a known value, so that the later check can only pass if the command's return value has
  // replaced it.
  ASSERT_TRUE(Run("gYieldResult = 'kept'"));
  lua_State* L = script_->GetLuaState();
  // Compiles the chunk without running it and leaves the function on top of the Lua stack, where
  // TLuaFunction picks it up.
  luaL_loadstring(L, "return 'from command'");
  script_->DeliverMessage(new TMessage(kGeneric, str("with command"), nullptr), new TLuaFunction(L));
  EXPECT_TRUE(Eval("gYieldResult == 'from command'"));
  EXPECT_EQ(Log().find("Lua error"), std::string::npos);
}

TEST_F(WindowScriptTest, UnregisteredTypeCreatesNothingAndPopWindowKeepsTheRoot) {
  ASSERT_TRUE(Run("PushModal('d')"));
  TWindow* dialog = wm_->GetTopModal();
  // GenericCreate makes no window for an unknown type and so adds no stack entry. The PopWindow
  // after it therefore removes the entry of outer, and the next window is created directly under
  // the dialog.
  ASSERT_TRUE(Run("MakeDialog{ Window{ name = 'outer', w = 100, h = 100,\n"
                  "  function() GenericCreate({ typename = 'Nope' }); PopWindow() end,\n"
                  "  Window{ name = 'after', w = 5, h = 5 } } }"));
  TWindow* after = dialog->FindChild(str("after"));
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->GetParent(), dialog);  // the PopWindow popped the parent's entry
  EXPECT_EQ(script_->GetCreationStack().size(), 1u);
  // Surplus pops stop at the root entry, so later windows still have a parent to go to.
  ASSERT_TRUE(Run("PopWindow(); PopWindow()"));
  EXPECT_EQ(script_->GetCreationStack().size(), 1u);
  EXPECT_EQ(script_->GetCreatingWindow(), dialog);
  // Registered later, by the window manager: the constructor exists and the name never becomes code.
  wm_->RegisterWindowType(str("Odd'Name"), reinterpret_cast<TWindowClassId>(&TWindow::ClassId));
  // The quote in the name would end a string literal if the name were pasted into Lua source. It
  // is no identifier either, hence the lookup through _G.
  EXPECT_TRUE(Eval("type(_G[\"Odd'Name\"]) == 'function'"));
  ASSERT_TRUE(Run("MakeDialog{ _G[\"Odd'Name\"]{ name = 'odd', w = 1, h = 1 } }"));
  EXPECT_NE(dialog->FindChild(str("odd")), nullptr);
  EXPECT_EQ(Log().find("Lua error"), std::string::npos);
}

TEST_F(WindowScriptTest, WindowGlobals) {
  EXPECT_TRUE(Eval("GetLabel('x') == 'x_is_not_found'"));  // under the root screen
  ASSERT_TRUE(Run("id = PushModal('d'); MakeDialog{ Window{ name = 'box', w = 10, h = 10 } }"));
  TWindow* dialog = wm_->GetTopModal();
  // PushModal returns the window's id string, which DoPopModal takes further down to close this
  // very dialog.
  EXPECT_EQ(Str("id"), dialog->GetIdString().CStr());
  EXPECT_TRUE(Eval("GetLabel('nobody') == 'nobody_is_not_found'"));
  EXPECT_TRUE(Eval("GetLabel('box') == 'box_is_not_a_TText_window_or_TButton'"));
  EXPECT_TRUE(Eval("GetWindowDepth() == 2"));
  ASSERT_TRUE(Run("SetPosition('box', kCenter, kMax - 10)"));
  TWindow* box = dialog->FindChild(str("box"));
  // Centred: (1024 - 10) / 2 = 507. Without an alignment, kMax - 10 places the top edge 10 above
  // the far edge, at 758, so the box ends exactly at 768.
  EXPECT_EQ(Rect(box->GetWindowRect()), "507,758,517,768");
  // The return value says whether a window of that name was found, not whether it is now visible.
  EXPECT_TRUE(Eval("SetWindowVisible('box', false) == true and SetWindowVisible('none', true) == false"));
  EXPECT_FALSE(box->HasFlags(kWindowVisible));
  ASSERT_TRUE(Run("RealSetFocus('box')"));
  EXPECT_EQ(wm_->GetFocus(), box);
  ASSERT_TRUE(Run("DestroyWindow('box')"));
  EXPECT_EQ(dialog->FindChild(str("box")), nullptr);
  ASSERT_TRUE(Run("ClearModalChildren(); DoPopModal(id)"));
  EXPECT_EQ(wm_->GetTopModal(), screen_);
  EXPECT_TRUE(Eval("GetWindowDepth() == 1"));
}

TEST_F(WindowScriptTest, MessagesAndTextHelpers) {
  EXPECT_TRUE(Eval("CreateNamedMessage(1005, 'hello').type == 1005 and CreateNamedMessage(1, 'x').name == 'x'"));
  EXPECT_TRUE(Eval("CreateNamedMessage(1, 'x').other == nil"));
  // A leading # marks literal text, which is returned without the mark instead of being looked up.
  EXPECT_TRUE(Eval("_GetString('#plain text') == 'plain text'"));
  EXPECT_TRUE(Eval("GetString('#a', nil, false, 3) == 'a'"));
  // The key matches regardless of case, and the letter keeps the case it has in the label. A key
  // that does not occur leaves the label as it was.
  EXPECT_TRUE(Eval("TagHotKey('@o', 'Options') == '<u>O</u>ptions' and TagHotKey('x', 'Options') == 'Options'"));
  EXPECT_TRUE(Eval("TagHotKey('', 'Options') == 'Options'"));
  ASSERT_TRUE(Run("label, key = StripKeyFromLabel('&Options')"));
  EXPECT_EQ(Str("label"), "Options");
  // The key comes back with the @ prefix, the form that TagHotKey takes.
  EXPECT_EQ(Str("key"), "@O");
  ASSERT_TRUE(Run("label, key = StripKeyFromLabel('Plain')"));
  EXPECT_EQ(Str("label"), "Plain");
  EXPECT_EQ(Str("key"), "");
  // A posted message reaches the script when no window handles it.
  ASSERT_TRUE(Run("PostMessage(CreateNamedMessage(kUserMessageBase, 'posted'))"));
  // Posting only queues the message in the window manager. The update pass dispatches it, and
  // since the script is not waiting it lands in gMessageQueue.
  Update();
  EXPECT_TRUE(Eval("#gMessageQueue == 1 and gMessageQueue[1].name == 'posted'"));
}

TEST_F(WindowScriptTest, LibraryHelpers) {
  // Color scales 0 to 255 down to 0 to 1 and fills in an alpha of 1 when none is given. FColor
  // takes values that are already in the 0 to 1 range.
  EXPECT_TRUE(Eval("table.concat(Color(255, 0, 0), ',') == '1,0,0,1'"));
  EXPECT_TRUE(Eval("Color(0, 0, 0, 0)[4] == 0 and table.concat(FColor(1, 1, 1), ',') == '1,1,1,1'"));
  EXPECT_TRUE(Run("gCurrentDefaultStyle = { parent = { x = 5 } }"));
  // A tag set to false counts as absent, so the lookup falls through to the default style's parent
  // and finds 5.
  EXPECT_TRUE(Eval("GetTag({}, 'x') == 5 and GetTag({ x = false }, 'x') == 5 and GetTag({ x = 1 }, 'x') == 1"));
  EXPECT_TRUE(Run("gDialogWidth = 400"));
  // Three items split the width into four gaps: 400 / (3 + 1) = 100, giving 100, 200 and 300.
  EXPECT_TRUE(Eval("table.concat(DistributeX(3), ',') == '100,200,300'"));
  EXPECT_TRUE(Run("DisplayDialog({}); DisplayDialog({ '' })"));
  EXPECT_EQ(wm_->GetTopModal(), screen_);
  EXPECT_TRUE(Run("thisAnim = { stack = {}, current = { a = 'idle', kf = 7 } }; Returnsub()"));
  EXPECT_NE(Log().find("Error! Animation stack empty, but Returnsub() was called!"), std::string::npos);
  EXPECT_TRUE(Eval("thisAnim.jumpto == nil"));
  EXPECT_TRUE(Run("Gosub('walk', 3)"));
  EXPECT_TRUE(Eval("thisAnim.switchtotimeline == 'walk' and thisAnim.jumpto == 3 and #thisAnim.stack == 1"));
  EXPECT_TRUE(Run("Returnsub()"));
  // Gosub saved 'idle' at key frame 7. The return goes to frame 8, one past the saved frame, so
  // the frame that made the call is not played again.
  EXPECT_TRUE(Eval("thisAnim.switchtotimeline == 'idle' and thisAnim.jumpto == 8 and #thisAnim.stack == 0"));
  // Replacing _Unload with a recorder shows that the request is held until Flush, and that the
  // second Flush finds nothing left to unload.
  EXPECT_TRUE(Run("unloads = {}; _Unload = function(f, l) table.insert(unloads, f .. ':' .. l) end\n"
                  "DelayedUnload('a', 'b'); Flush(); Flush()"));
  EXPECT_TRUE(Eval("#unloads == 1 and unloads[1] == 'a:b'"));
  EXPECT_TRUE(Eval("FB_GetScreenWidth() == 0 and IsModalWindowOpen() == false and Facebook_StartLogin() == nil"));
}

TEST_F(WindowScriptTest, PauseKeepsOtherMessagesAndAKeyMayEndIt) {
  Start("Pause(100)\nfirstPause = GetTimer()\nPause(1000, true)\nsecondPause = GetTimer()");
  script_->DeliverMessage(new TMessage(kUserMessageBase, str("kept"), nullptr), nullptr);
  Update(5);
  EXPECT_EQ(Str("firstPause"), "");
  // The pass at 1100 ends the first pause, and the second one, which would last until 2100, begins
  // at once. The sixth pass then moves the clock on to 1110.
  Update(6);
  EXPECT_EQ(Num("firstPause"), 1100);  // the update pass at the end time
  EXPECT_TRUE(Eval("#gMessageQueue == 1 and gMessageQueue[1].name == 'kept'"));
  // The key message ends the second pause during delivery, so its end time is the current 1110 and
  // not 2100.
  script_->DeliverMessage(new TMessage(kPressAnyKey, str(), nullptr), nullptr);
  EXPECT_EQ(Num("secondPause"), 1110);
}

TEST_F(WindowScriptTest, PreloadFunctionsHandTheListOnAsText) {
  WriteAsset("scripts/preload.lua", "menu = { 'images/menu', AddTree = nil }\n");
  // _Load and _Unload are replaced by recorders, so no asset is touched. An omitted list name
  // reaches them as an empty string, not as nil.
  ASSERT_TRUE(Run("loads = {}\n"
                  "_Load = function(f, l) table.insert(loads, f .. '|' .. l) end\n"
                  "_Unload = function(f, l) table.insert(loads, '-' .. f .. '|' .. l) end\n"
                  "Load('scripts/preload.lua', 'menu'); Load('scripts/preload.lua'); Unload('scripts/preload.lua')"));
  EXPECT_TRUE(Eval("table.concat(loads, ',') == "
                   "'scripts/preload.lua|menu,scripts/preload.lua|,-scripts/preload.lua|'"));
}

// Adds no loading of its own. The test sets loadState by hand and so decides when an asset counts
// as loaded.
class TQuickAsset : public TAsset {};

TEST_F(WindowScriptTest, PreloadersAreKeptPerScriptAndTable) {
  TAssetManager manager;
  std::vector<TAssetPtr> made;
  TAssetCreator creator;
  creator.create = [&made](const str&) -> TAssetPtr {
    made.push_back(std::make_shared<TQuickAsset>());
    return made.back();
  };
  RegisterAssetCreator(str("png"), creator);
  // With no delay both assets are created inside the load calls, which is why two are expected
  // without an update pass.
  SetSetting(str("assetloaderdelay"), str("0"));
  // The files differ in size on purpose. With only the first one loaded, a share by bytes would be
  // 10 / 40 = 0.25, while the test expects 0.5.
  WriteAsset("images/a.png", std::string(10, 'x'));
  WriteAsset("images/b.png", std::string(30, 'x'));
  WriteAsset("scripts/a.lua", "one = {'images/a'}");
  WriteAsset("scripts/b.lua", "two = {'images/b'}");

  // With nothing to load, progress reads as complete, not as zero.
  EXPECT_FLOAT_EQ(script_->GetLoadingProgress(), 1.0f);
  ASSERT_TRUE(Run("_Load('scripts/a.lua', 'one')"));
  script_->_Load(str("scripts/b.lua"), str("two"));
  ASSERT_EQ(made.size(), 2u);
  made[0]->loadState = TAsset::Loaded;
  EXPECT_FLOAT_EQ(script_->GetLoadingProgress(), 0.5f);

  // The same pair again reuses its loader, which finds the name in the cache and counts it again.
  script_->_Load(str("scripts/a.lua"), str("one"));
  EXPECT_EQ(made.size(), 2u);
  EXPECT_FLOAT_EQ(script_->GetLoadingProgress(), 0.5f);

  ASSERT_TRUE(Run("_Unload('scripts/a.lua', 'one')"));
  // Unloading the finished list leaves only the second one, which is not loaded yet, so progress
  // falls back to 0.
  EXPECT_FLOAT_EQ(script_->GetLoadingProgress(), 0.0f);
  made[1]->loadState = TAsset::Loaded;
  EXPECT_FLOAT_EQ(script_->GetLoadingProgress(), 1.0f);
  ASSERT_TRUE(Run("LoaderReset()"));
  EXPECT_FLOAT_EQ(script_->GetLoadingProgress(), 1.0f);

  script_->_Unload(str("scripts/b.lua"), str("two"));
  SetSetting(str("assetloaderdelay"), str("25"));
  // The registered creator holds a reference to the local vector "made", so it has to be replaced
  // before the test returns.
  RegisterAssetCreator(str("png"), TAssetCreator());
}

TEST_F(WindowScriptTest, SplashWithoutAMovieOrImageDoesNotStopTheScript) {
  // With nothing to show, the 100 is not waited out: splashDone is already set when Start returns,
  // without any update pass.
  Start("DisplaySplash('intro', nil, 100)\nsplashDone = true");
  EXPECT_TRUE(Eval("splashDone == true"));
  EXPECT_EQ(Log().find("Lua error"), std::string::npos);
}

TEST_F(WindowScriptTest, AnErrorThatEndsTheScriptIsLoggedWithItsMessage) {
  WriteAsset("scripts/broken.lua", "MakeDialog{ Window{ name = 'w' } }\nerror('dialog broke')\n");
  Start("DoModal('scripts/broken.lua')");
  // The error ended the coroutine, so nothing is left waiting that could be resumed.
  EXPECT_FALSE(script_->IsYielded());
  const std::string log = Log();
  EXPECT_NE(log.find("dialog broke"), std::string::npos);
  EXPECT_NE(log.find("when running the script coroutine"), std::string::npos);
}

// A command stopped at the time limit inside the waiting main loop ends the loop: the host says so once, and
// the calls after it run on the script's own state without waiting.
TEST_F(WindowScriptTest, AMainLoopStoppedByTheTimeLimitIsReportedOnce) {
  int lost = 0;
  script_->SetCoroutineLostHook([&lost] { ++lost; });
  Start("while true do last = WaitForMessage() end");
  // Only the run time is shortened, to 300 ms. The other two limits keep their default values.
  LuaSetLimits(TLuaLimits{300, TLuaLimits{}.stateBytes, TLuaLimits{}.coroutineDepth});
  // The result is ignored because this command is meant to be stopped.
  Run("while true do end");  // run inside the waiting loop, which is stopped with it
  // The defaults return before the next Lua call, so neither the rest of this test nor later ones
  // run under the short limit.
  LuaSetLimits(TLuaLimits{});
  EXPECT_NE(Log().find("script stopped: one call ran longer than 300 ms"), std::string::npos) << Log();
  EXPECT_EQ(script_->GetChild(), nullptr);
  EXPECT_EQ(lost, 1);
  EXPECT_TRUE(Run("after = 1"));
  Update(3);
  // Further calls and update passes find no coroutine and must not report the loss again.
  EXPECT_EQ(lost, 1);
}

TEST_F(WindowScriptTest, ADialogFileThatFailsIsTakenOffTheModalStack) {
  // Fails after its window has been built, so a half-finished dialog is on the modal stack when
  // the error comes.
  WriteAsset("scripts/broken.lua", "MakeDialog{ Window{ name = 'w' } }\nerror('dialog broke')\n");
  // Fails while being parsed, so not even its MakeDialog call runs.
  WriteAsset("scripts/unparsable.lua", "MakeDialog{ Window{ name = \n");
  TWindow* before = wm_->GetTopModal();
  for (const char* text : {"DoModal('scripts/broken.lua')", "DoModal('scripts/unparsable.lua')",
                           "DisplayDialog{ 'scripts/broken.lua' }"}) {
    Start(text);
    // Checked straight after Start: the failed dialog must be gone without waiting for an update
    // pass.
    EXPECT_EQ(wm_->GetTopModal(), before) << text;
  }
  // Still logged as the script's error.
  EXPECT_NE(Log().find("dialog broke"), std::string::npos);
  EXPECT_NE(Log().find("unparsable.lua"), std::string::npos);
}

}  // namespace
}  // namespace QB50
