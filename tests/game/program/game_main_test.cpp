// The game program's start-up as main runs it, headless, from an empty data folder.
#include "game/program/game_main.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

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

namespace {

// What a game's tree holds at least, besides its settings: the pointer's scene (here one without pictures) and
// the main loop script.
void WriteCursorScene(const std::string& tree) {
  std::filesystem::create_directories(tree + "/scenes/cursor");
  std::ofstream(tree + "/scenes/cursor/cursor.sxm") << "<scene id=\"cursor\"><resources/><objects/></scene>";
}

void WriteGameTree(const std::string& tree, const std::string& mainLoop) {
  WriteCursorScene(tree);
  std::filesystem::create_directories(tree + "/scripts");
  std::ofstream(tree + "/scripts/mainloop.lua") << mainLoop;
}

const char* const kIdleMainLoop = "return function()\n  PushModal('main')\n  while true do WaitForMessage() end\nend\n";

// GameMain on the arguments (the program's name first); its exit code and what it wrote to standard error.
int RunProgram(std::vector<std::string> args, std::string& errors) {
  args.insert(args.begin(), "quaybridge");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  testing::internal::CaptureStderr();
  const int code = GameMain(int(args.size()), argv.data());
  errors = testing::internal::GetCapturedStderr();
  QB50::SetAssetFolder(QB50::str());
  return code;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// "--assets DIR" plays the game of another asset tree. A tree that names its game gets that game's data folder
// (its publisher file wins over the settings file's publisher); the game's own names stand in for those it leaves
// out. The tree beside the program, however it is named, is the game itself, in the game's folder.
TEST(GameMain, AnotherGamesTreeNamesItsDataFolder) {
  const std::string exe = Platform::GetExecutablePath();
  const std::string ownTree = exe.substr(0, exe.rfind('/')) + "/assets";
  const struct {
    const char* settings;
    const char* publisherFile;  // null: none
    const char* folder;
  } cases[] = {
      {"<settings><gamename>Other Tree</gamename><publisher>Settings</publisher></settings>", "  Elsewhere\r\n",
       "Elsewhere/Other Tree"},
      {"<settings><gamename>Other Tree</gamename><publisher>Settings</publisher></settings>", nullptr,
       "Settings/Other Tree"},
      {"<settings><gamename>../up</gamename></settings>", nullptr, "Quellimond/Wobbleton"},
      {"<settings/>", nullptr, "Quellimond/Wobbleton"},
      {nullptr, nullptr, "Quellimond/Wobbleton"},  // the program's own tree, named on the command line
  };
  for (const auto& c : cases) {
    TempFolder tmp;
    ScopedEnv data("XDG_DATA_HOME", tmp.Path().c_str());
    ScopedEnv runtime("XDG_RUNTIME_DIR", tmp.Path().c_str());
    std::string tree = ownTree;
    if (c.settings) {
      tree = tmp.Path() + "/tree";
      WriteGameTree(tree, kIdleMainLoop);
      std::ofstream(tree + "/settings.xml") << c.settings;
      if (c.publisherFile) std::ofstream(tree + "/publisher.txt") << c.publisherFile;
    }
    std::string errors;
    EXPECT_EQ(RunProgram({"--assets", tree, "--frames", "1"}, errors), 0) << c.folder << errors;
    EXPECT_TRUE(std::filesystem::exists(tmp.Path() + "/" + c.folder + "/logfile.txt")) << c.folder;
  }
}

// A game that cannot start says why on standard error and in the log, and the run fails; so does a switch the
// program cannot use, before anything starts.
TEST(GameMain, AGameThatCannotStartSaysWhyAndFails) {
  const struct {
    const char* name;
    std::function<void(const std::string& tree)> make;  // null: no folder at all
    int code;
    const char* line;  // on standard error, and in the log when there is one
  } cases[] = {
      {"no folder", nullptr, 1, "ERROR: The game cannot start: the asset tree "},
      {"empty folder", [](const std::string& tree) { std::filesystem::create_directories(tree); }, 1,
       "/tree is empty"},
      {"no cursor scene",
       [](const std::string& tree) {
         WriteGameTree(tree, kIdleMainLoop);
         std::filesystem::remove(tree + "/scenes/cursor/cursor.sxm");
       },
       1, "ERROR: The game cannot start: scenes/cursor/cursor.sxm: no such file in the asset tree "},
      {"cursor scene no scene",
       [](const std::string& tree) {
         WriteGameTree(tree, kIdleMainLoop);
         std::ofstream(tree + "/scenes/cursor/cursor.sxm") << "<cursor/>";
       },
       1, "ERROR: The game cannot start: scenes/cursor/cursor.sxm: no scene"},
      {"no main loop",
       [](const std::string& tree) {
         WriteGameTree(tree, kIdleMainLoop);
         std::filesystem::remove(tree + "/scripts/mainloop.lua");
       },
       1, "ERROR: The game cannot start: scripts/mainloop.lua: no such file in the asset tree "},
      {"syntax error", [](const std::string& tree) { WriteGameTree(tree, "return function()\n  x = = 1\nend\n"); },
       1, "ERROR: The game cannot start: scripts/mainloop.lua:2: unexpected symbol near '='"},
      {"bytecode", [](const std::string& tree) { WriteGameTree(tree, std::string("\x1bLJ\x02\x00", 5)); }, 1,
       "ERROR: The game cannot start: scripts/mainloop.lua: binary chunk refused"},
  };
  for (const auto& c : cases) {
    TempFolder tmp;
    ScopedEnv data("XDG_DATA_HOME", tmp.Path().c_str());
    ScopedEnv runtime("XDG_RUNTIME_DIR", tmp.Path().c_str());
    const std::string tree = tmp.Path() + "/tree";
    if (c.make) c.make(tree);
    std::string errors;
    EXPECT_EQ(RunProgram({"--assets", tree, "--frames", "1"}, errors), c.code) << c.name;
    EXPECT_NE(errors.find(c.line), std::string::npos) << c.name << ": " << errors;
    // Once the game had a data folder, the log says it too.
    const std::string log = ReadFile(tmp.Path() + "/Quellimond/Wobbleton/logfile.txt");
    if (c.make && std::filesystem::exists(tree + "/scripts"))
      EXPECT_NE(log.find(c.line), std::string::npos) << c.name << ": " << log;
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--frames", "1", "--fullscreen"}, {"--frames", "abc"}, {"--frames", "1", "--assets"}}) {
    TempFolder tmp;
    ScopedEnv data("XDG_DATA_HOME", tmp.Path().c_str());
    std::string errors;
    EXPECT_EQ(RunProgram(args, errors), 2) << args[args.size() - 1];
    EXPECT_NE(errors.find("quaybridge: "), std::string::npos) << errors;
    EXPECT_NE(errors.find(args[args.size() - 1]), std::string::npos) << errors;
    EXPECT_NE(errors.find("--assets DIR, --frames N"), std::string::npos) << errors;
    // Nothing started: no data folder was made.
    EXPECT_TRUE(std::filesystem::is_empty(tmp.Path())) << errors;
  }
}

// The start-up runs the tree's main loop script through the window script, which drives the windows from then
// on: here it opens its main window and reports the modal depth (through the script error channel, the one
// global that writes to the log).
TEST(GameMain, StartUpRunsTheMainLoopScriptThroughTheWindowScript) {
  TempFolder tmp;
  ScopedEnv data("XDG_DATA_HOME", tmp.Path().c_str());
  ScopedEnv runtime("XDG_RUNTIME_DIR", tmp.Path().c_str());
  std::filesystem::create_directories(tmp.Path() + "/tree/scripts");
  WriteCursorScene(tmp.Path() + "/tree");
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
  std::ifstream in(tmp.Path() + "/Elsewhere/Script Tree/logfile.txt");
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
  WriteCursorScene(tmp.Path() + "/tree");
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
  std::ifstream in(tmp.Path() + "/Elsewhere/Game Tree/logfile.txt");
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
  WriteCursorScene(tree);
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
  WriteGameTree(tree, kIdleMainLoop);
  std::ofstream(tree + "/settings.xml") << "<settings/>";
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
