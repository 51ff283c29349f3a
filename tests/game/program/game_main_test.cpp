// The game program's start-up as main runs it, headless, from an empty data folder.
#include "game/program/game_main.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "../../test_support.h"
#include "core/runtime/str.h"
#include "core/runtime/system_helpers.h"
#include "game/scene/animator.h"
#include "game/scene/list_box.h"
#include "game/scene/scene_object.h"
#include "game/scene/texture_cache.h"
#include "game/shell/game_screen.h"
#include "game/shell/game_services.h"
#include "game/notebook/note_screen.h"
#include "game/program/start_up.h"
#include "game/shell/media_services.h"
#include "platform/paths.h"

using TestSupport::ScopedEnv;
using TestSupport::TempFolder;

TEST(GameMain, RunsTheDemoHeadlessWithTheLocaleOrderInPlace) {
  TempFolder tmp;
  ScopedEnv data("XDG_DATA_HOME", tmp.Path().c_str());
  ScopedEnv runtime("XDG_RUNTIME_DIR", tmp.Path().c_str());
  QB50::SetCollateHandlerProvider(nullptr);
  const std::string picture = tmp.Path() + "/frame.png";
  char program[] = "quaybridge", frames[] = "--frames", two[] = "2", shot[] = "--screenshot";
  std::string path = picture;
  char* argv[] = {program, frames, two, shot, path.data(), nullptr};
  EXPECT_EQ(GameMain(5, argv), 0);
  // Start-up asked for the locale module's string order before anything was sorted.
  EXPECT_NE(QB50::GetCollateHandlerProvider(), nullptr);
  EXPECT_TRUE(std::filesystem::exists(picture));
  // The game names itself; without a publisher file the default publisher's folder holds its data.
  EXPECT_TRUE(std::filesystem::exists(tmp.Path() + "/Quellimond/Wobbleton/logfile.txt"));
  // Scene classes were registered before the game started; the texture cache went with the game's shutdown.
  for (const char* name : {"TSimpleImage", "TMeshDistortedImage", "TWalkSceneControl", "TPickObject", "TInventoryBoxObject",
                           "TPuzzlePickObject", "MinigameThimbleGlass", "TColorPickObject", "TMinigameSafeSaveObject",
                           "TStateTaskCheckObject", "TPortalImage", "TAppliableDialogLauncher", "TPersonage",
                           "TDialogCloud", "TRecipeReviewObject", "TRecipeListBox", "TMagicPot", "TMapMaskImage",
                           "TDragMoveKnobImage", "TAllowTextEditObject", "TCloakRoom",
                           "TSaperToolObject", "TMinigameSaperSaveObject", "TChipImage", "TMinigameRouleteSaveObject",
                           "TNoteImage", "TNoteText", "TNoteParent", "TNotebook"}) {
    QB50::TSceneObject* object = QB50::CreateSceneObject(name);
    EXPECT_NE(object, nullptr) << name;
    delete object;
  }
  // The recipe lists make their entries by kind.
  EXPECT_GE(QB50::CreatorById<QB50::TListBoxItem>::Instance().IdByTag(QB50::str("recipe_list_item")), 0);
  // So were the minigames' screens and the pot's.
  for (const char* name : {"TPuzzleScreen", "TPuzzleTubesScreen", "TPuzzlePhotoScreen", "TMinigameThimbleScreen",
                           "TMinigameColorScreen", "TMinigameSafeScreen", "TMagicPotScreen",
                           "TMinigameSaperScreen", "TMinigameRouleteScreen"})
    EXPECT_NE(QB50::FindScreenClass(QB50::str(name)), nullptr) << name;
  // The mine finder's, the penalty kicks' and the conveyer's, with the net's shake animator.
  for (const char* name : {"TMinigameMineFinderSaveObject", "TMinigameMineFinderHoleImage", "TBallImage", "TShakeImage",
                           "TMinigameFootballSaveObject", "TMinigameConveyerItem", "TMinigameConveyerKeyObject"}) {
    QB50::TSceneObject* object = QB50::CreateSceneObject(name);
    EXPECT_NE(object, nullptr) << name;
    delete object;
  }
  for (const char* name : {"TMinigameMineFinderScreen", "TMinigameFootballScreen", "TMinigameConveyerScreen"})
    EXPECT_NE(QB50::FindScreenClass(QB50::str(name)), nullptr) << name;
  std::unique_ptr<QB50::TAnimator> shake(QB50::TAnimFactory::Instance().Create("TShakeAnimator"));
  EXPECT_NE(shake, nullptr);
  EXPECT_EQ(QB50::TTextureCache::Instance(), nullptr);
  // What the shell calls in the game folders above it is the program's, installed before the game started.
  EXPECT_EQ(&QB50::GameContent(), &QB50::ProgramContent());
  EXPECT_NE(QB50::GetMediaServices(), nullptr);
  EXPECT_EQ(&QB50::GameScreens(), &QB50::ProgramScreens());
  // The notebook's window class is what the shell registers as "TNoteScreen"; its animators are made by name.
  EXPECT_EQ(QB50::GameScreens().NotebookWindowClass(), &QB50::TNoteScreen::ClassId);
  for (const char* name : {"TRotateXZAnimator", "TRotateSpaceMeshAnimator"}) {
    std::unique_ptr<QB50::TAnimator> animator(QB50::TAnimFactory::Instance().Create(name));
    EXPECT_NE(animator, nullptr) << name;
  }
}

// "--assets DIR" plays the game of another asset tree: its publisher file names the data folder (over the
// settings file); the game keeps its own name. A tree without a main loop script fails its start-up.
TEST(GameMain, PlaysTheAssetTreeTheCommandLineNames) {
  TempFolder tmp;
  ScopedEnv data("XDG_DATA_HOME", tmp.Path().c_str());
  ScopedEnv runtime("XDG_RUNTIME_DIR", tmp.Path().c_str());
  std::filesystem::create_directories(tmp.Path() + "/tree");
  std::ofstream(tmp.Path() + "/tree/settings.xml")
      << "<settings><gamename>Other Tree</gamename><publisher>Settings</publisher></settings>";
  std::ofstream(tmp.Path() + "/tree/publisher.txt") << "  Elsewhere\r\n";
  std::string tree = tmp.Path() + "/tree";
  char program[] = "quaybridge", assets[] = "--assets", frames[] = "--frames", one[] = "1";
  char* argv[] = {program, assets, tree.data(), frames, one, nullptr};
  EXPECT_EQ(GameMain(5, argv), 0);
  QB50::SetAssetFolder(QB50::str());
  const std::string folder = tmp.Path() + "/Elsewhere/Wobbleton/";
  std::ifstream in(folder + "logfile.txt");
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("znInit returned FALSE: going to immediate shutdown."), std::string::npos) << log;
}

// The start-up runs the tree's main loop script through the window script, which drives the windows from then
// on: here it opens its main window and reports the modal depth (through the script error channel, the one
// global that writes to the log).
TEST(GameMain, StartUpRunsTheMainLoopScriptThroughTheWindowScript) {
  TempFolder tmp;
  ScopedEnv data("XDG_DATA_HOME", tmp.Path().c_str());
  ScopedEnv runtime("XDG_RUNTIME_DIR", tmp.Path().c_str());
  std::filesystem::create_directories(tmp.Path() + "/tree/scripts");
  std::ofstream(tmp.Path() + "/tree/settings.xml")
      << "<settings><gamename>Script Tree</gamename></settings>";
  std::ofstream(tmp.Path() + "/tree/publisher.txt") << "Elsewhere";
  std::ofstream(tmp.Path() + "/tree/scripts/mainloop.lua")
      << "return function()\n"
         "  PushModal('main')\n"
         "  MakeDialog{ Window{ name = 'backdrop', w = kMax, h = kMax } }\n"
         "  _ALERT('main loop at depth ' .. GetWindowDepth())\n"
         "  while true do\n"
         "    local message = WaitForMessage()\n"
         "    if message and message.type == kPressAnyKey then break end\n"
         "  end\n"
         "end\n";
  std::string tree = tmp.Path() + "/tree";
  char program[] = "quaybridge", assets[] = "--assets", frames[] = "--frames", two[] = "2";
  char* argv[] = {program, assets, tree.data(), frames, two, nullptr};
  EXPECT_EQ(GameMain(5, argv), 0);
  QB50::SetAssetFolder(QB50::str());
  std::ifstream in(tmp.Path() + "/Elsewhere/Wobbleton/logfile.txt");
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("main loop at depth 2"), std::string::npos);
}

// A tree whose main loop script opens the game window by its class name: the window binds the game's Lua
// functions when its children are made and steps the game from its animation.
TEST(GameMain, MainLoopScriptOpensTheGameWindow) {
  TempFolder tmp;
  ScopedEnv data("XDG_DATA_HOME", tmp.Path().c_str());
  ScopedEnv runtime("XDG_RUNTIME_DIR", tmp.Path().c_str());
  std::filesystem::create_directories(tmp.Path() + "/tree/scripts");
  std::ofstream(tmp.Path() + "/tree/settings.xml")
      << "<settings><gamename>Game Tree</gamename></settings>";
  std::ofstream(tmp.Path() + "/tree/publisher.txt") << "Elsewhere";
  std::ofstream(tmp.Path() + "/tree/scripts/mainloop.lua")
      << "return function()\n"
         "  PushModal('main')\n"
         "  MakeDialog{ GameWindow{ name = 'game', w = kMax, h = kMax } }\n"
         "  _ALERT('game window bound ' .. type(ReturnToGame) .. ' ' .. type(ConfirmExitGame))\n"
         "  while true do WaitForMessage() end\n"
         "end\n";
  std::string tree = tmp.Path() + "/tree";
  const std::string picture = tmp.Path() + "/frame.png";
  char program[] = "quaybridge", assets[] = "--assets", frames[] = "--frames", three[] = "3", shot[] = "--screenshot";
  char* argv[] = {program, assets, tree.data(), frames, three, shot, const_cast<char*>(picture.c_str()), nullptr};
  EXPECT_EQ(GameMain(7, argv), 0);
  QB50::SetAssetFolder(QB50::str());
  std::ifstream in(tmp.Path() + "/Elsewhere/Wobbleton/logfile.txt");
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("game window bound function function"), std::string::npos) << log;
  EXPECT_TRUE(std::filesystem::exists(picture));
}

// A small game tree started headless: the game window's first frame opens the main menu, whose buttons follow
// the game-event machine of "config/config.xml" (their states report through the window script's log channel).
TEST(GameMain, StartUpOpensTheMenuWithButtonsThatFollowTheGameEvents) {
  TempFolder tmp;
  ScopedEnv data("XDG_DATA_HOME", tmp.Path().c_str());
  ScopedEnv runtime("XDG_RUNTIME_DIR", tmp.Path().c_str());
  const std::string tree = tmp.Path() + "/tree";
  for (const char* folder : {"/scripts", "/config", "/scenes"}) std::filesystem::create_directories(tree + folder);
  std::ofstream(tree + "/settings.xml") << "<settings/>";
  std::ofstream(tree + "/publisher.txt") << "Menus";
  std::ofstream(tree + "/config/config.xml")
      << "<config><game_states init_state=\"app_run\"><state id=\"app_run\">"
         "<change_state action=\"start_new_game\" to=\"playing\"/></state><state id=\"playing\"/></game_states>"
         "</config>";
  std::ofstream(tree + "/scripts/mainloop.lua")
      << "return function()\n"
         "  PushModal('main')\n"
         "  MakeDialog{ GameWindow{ name = 'game', w = kMax, h = kMax } }\n"
         "  while true do WaitForMessage() end\n"
         "end\n";
  std::ofstream(tree + "/scripts/pause_scene.lua")
      << "MakeDialog{ TPauseMenu{ name = 'pause', w = kMax, h = kMax, scene = 'scenes/pause.xml' } }\n";
  std::ofstream(tree + "/scenes/pause.xml") << "<scene><sxm file=\"scenes/pause.sxm\"/></scene>";
  std::string objects = "<object type=\"TImageObject\" id=\"SCENE_ROOT\"><states><st id=\"appear\">"
                        "<window_script>_ALERT('menu appears')</window_script></st></states></object>";
  for (const char* button : {"NewGame", "Quit"}) {
    objects += std::string("<object type=\"TImageObject\" id=\"") + button + "\"><states>";
    for (const char* state : {"normal", "disabled"})
      objects += std::string("<st id=\"") + state + "\"><window_script>_ALERT('" + button + " " + state +
                 "')</window_script></st>";
    objects += "</states></object>";
  }
  std::ofstream(tree + "/scenes/pause.sxm") << "<scene id=\"pause\"><resources/><objects>" << objects
                                            << "</objects></scene>";
  std::string treeArg = tree;
  // Unpaced frames: the menu's opening takes its time on the clock, so enough frames that a fast one gets there
  // (frames that repeat the last picture take next to no time).
  char program[] = "quaybridge", assets[] = "--assets", frames[] = "--frames", count[] = "3000";
  char* argv[] = {program, assets, treeArg.data(), frames, count, nullptr};
  EXPECT_EQ(GameMain(5, argv), 0);
  QB50::SetAssetFolder(QB50::str());
  std::ifstream in(tmp.Path() + "/Menus/Wobbleton/logfile.txt");
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("menu appears"), std::string::npos) << log;
  EXPECT_NE(log.find("NewGame normal"), std::string::npos) << log;
  EXPECT_NE(log.find("Quit disabled"), std::string::npos) << log;
  // The engine's start-up runs no demo content: a tree without the demo's preload list and spinner animation
  // hears of neither.
  EXPECT_EQ(log.find("preload"), std::string::npos) << log;
  EXPECT_EQ(log.find("spinner"), std::string::npos) << log;
}

// A relative "--input", "--report" or "--screenshot" names a file in the folder the program was started from (the start-up
// moves to the program's own folder before the scripted run is set up).
TEST(GameMain, RelativeInputAndReportPathsAreTheCallersFolders) {
  TempFolder tmp;
  ScopedEnv data("XDG_DATA_HOME", tmp.Path().c_str());
  ScopedEnv runtime("XDG_RUNTIME_DIR", tmp.Path().c_str());
  const std::string tree = tmp.Path() + "/tree";
  std::filesystem::create_directories(tree + "/scripts");
  std::ofstream(tree + "/settings.xml") << "<settings/>";
  std::ofstream(tree + "/scripts/mainloop.lua")
      << "return function()\n  PushModal('main')\n  while true do WaitForMessage() end\nend\n";
  std::filesystem::create_directories(tmp.Path() + "/caller");
  std::ofstream(tmp.Path() + "/caller/play.txt") << "move 10 10\n";
  const std::string before = Platform::GetCurrentFolder();
  ASSERT_TRUE(Platform::SetCurrentFolder((tmp.Path() + "/caller").c_str()));
  std::string treeArg = tree;
  char program[] = "quaybridge", assets[] = "--assets", frames[] = "--frames", three[] = "3", input[] = "--input",
       play[] = "play.txt", report[] = "--report", json[] = "report.json", shot[] = "--screenshot",
       png[] = "frame.png";
  char* argv[] = {program, assets, treeArg.data(), frames, three, input, play, report, json, shot, png, nullptr};
  const int result = GameMain(11, argv);
  Platform::SetCurrentFolder(before.c_str());
  QB50::SetAssetFolder(QB50::str());
  EXPECT_EQ(result, 0);
  std::ifstream in(tmp.Path() + "/caller/report.json");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("\"input\":\"move 10 10\""), std::string::npos) << text;
  EXPECT_TRUE(std::filesystem::exists(tmp.Path() + "/caller/frame.png"));
}
