/*
 * Steps and draws the game, routes keys and events, opens and undoes pauses, and builds and drops
 * the screens. Each step updates either the transition screen or, once that one has no scene left
 * to play, the current screen, and drawing makes the same choice. Walks go to the location graph,
 * whose hooks set both screen pointers back in this object. Menus clear inGame before their dialog
 * opens, and ReturnToGame sets it again. A new game has a fixed order: leave the location, read
 * the configuration, replace the screens, then walk to the first scene.
 */
#include "game/shell/game_object.h"

#include "core/runtime/lua_bind.h"

#include <algorithm>
#include <cctype>

#include "core/app/application.h"
#include "core/resources/string_table.h"
#include "core/runtime/app_services.h"
#include "core/runtime/input_event.h"
#include "core/runtime/log.h"
#include "core/runtime/str_format.h"
#include "core/sound/sound_manager.h"
#include "core/ui/script.h"
#include "core/ui/window_manager.h"
#include "core/ui/window_script.h"
#include "game/scene/scene.h"
#include "game/scene/text_object.h"
#include "game/scene/xml_attributes.h"
#include "game/shell/dialog_script.h"
#include "game/shell/game_window.h"
#include "game/shell/game_services.h"
#include "game/shell/scene_screen.h"
#include "game/shell/location_screen.h"
#include "game/shell/scene_store.h"

namespace QB50 {

namespace {
constexpr int32_t kAutosaveElapsedCap = 0x70000000;

// Stops at zero instead of going negative: with a 15 ms step, 40 becomes 25, then 10, then 0.
void CountDown(int32_t& timer, int ms) { timer = timer <= ms ? 0 : timer - ms; }

uint32_t RandomSeed() {
  if (TApplication* app = TApplication::Instance()) return app->NextRandom();
  // Without an application object the seed is fixed, so the random sequence is the same on each
  // run.
  return 5489u;
}
}  // namespace

void GameDelayEvent::Run() { GameObject::Instance().Autosave(); }

GameObject& GameObject::Instance() {
  static GameObject game;
  return game;
}

// This runs at the first call of Instance, so the application must exist by then for the seed to
// vary.
GameObject::GameObject() { random_.Seed(RandomSeed()); }

void GameObject::Update(int ms) {
  RunDelayedEvents();
  // The sum is made in 64 bits and capped, because the counter keeps growing while autosaving is
  // off or no tick resets it, and would in time overflow int32_t.
  autosaveElapsed = int32_t(std::min<int64_t>(int64_t(autosaveElapsed) + ms, kAutosaveElapsedCap));
  for (TGameTask* task : activeTasks_) CountDown(task->hintTimer, ms);
  CountDown(hintCountdown, ms);
  if (transition_) {
    transition_->Update(double(ms));
    auto* screen = dynamic_cast<TSceneScreen*>(transition_);
    // A position counts as playing while it holds a scene that is not yet deleted. A transition
    // screen that is no scene screen has no such position, so it gets one update and is dropped.
    auto playing = [screen](int position) {
      TScene* scene = screen ? screen->GetScene(position) : nullptr;
      return scene && scene->GetState() != TScene::kDeleted;
    };
    // Only the pointer is let go; the screen itself still belongs to one of the screen lists. The
    // current screen gets its first update in the next step.
    if (!playing(kScenePosLocation) && !playing(kScenePosOutgoing)) transition_ = nullptr;
  } else if (current_) {
    current_->Update(double(ms));
  }
  RunDelayedEvents();
}

void GameObject::Draw() {
  if (transition_)
    transition_->Draw();
  else if (current_)
    current_->Draw();
  // Events become runnable only after a draw, so the autosave notice can appear on the screen
  // before the save runs.
  for (GameDelayEvent& event : delayed_) event.runnable = true;
}

// The size is checked again on each pass and the index stays put after an erase, since the next
// event has moved into that place.
void GameObject::RunDelayedEvents() {
  for (size_t i = 0; i < delayed_.size();) {
    if (!delayed_[i].runnable) {
      ++i;
      continue;
    }
    // The event is copied out and erased before it runs, because running it may add to or clear
    // the queue and so invalidate a reference into it.
    GameDelayEvent event = delayed_[i];
    delayed_.erase(delayed_.begin() + std::ptrdiff_t(i));
    event.Run();
  }
}

bool GameObject::OnKey(int key, int modifiers) {
  // Only the low byte is compared, as a signed value: 0x150 counts as 0x50, which is 'P'. The
  // screen still receives the full key.
  const int code = int(int8_t(key));
  // Both Alt and Shift must be held. The debug keys do not end the handling: the key still goes on
  // to the screen below.
  if (debug && (modifiers & (kModAlt | kModShift)) == (kModAlt | kModShift)) {
    if (code == 'P') RestartScene();
    if (code == 'L')
      if (TAppServices* app = AppServices())
        if (TStringTable* strings = app->GetStringTable()) strings->Load(str("strings.xml"));
  }
  // The screen sees Escape and F1 first, but its answer is ignored: the menu or tutorial is asked
  // for in any case and the key counts as handled.
  if (code == kKeyEscape) {
    if (current_) current_->OnKeyDown(key, modifiers);
    OnMenuButtonClick();
    return true;
  }
  if (code == kKeyF1) {
    if (current_) current_->OnKeyDown(key, modifiers);
    OnTutorialButtonClick();
    return true;
  }
  return current_ ? current_->OnKeyDown(key, modifiers) : false;
}

bool GameObject::SendGameEvent(const str& event) {
  // The check comes before the argument is touched, so a refused event leaves the machine's
  // argument as it was.
  if (!events_.CanSendEvent(event)) return false;
  events_.argument = str();
  events_.hasArgument = false;
  return events_.SendEvent(event);
}

bool GameObject::SendGameEvent(const str& event, const str& argument) {
  if (!events_.CanSendEvent(event)) return false;
  events_.argument = argument;
  events_.hasArgument = true;
  return events_.SendEvent(event);
}

bool GameObject::SendGameEventWithObject(const str& event, TSceneObject* object) {
  if (!events_.CanSendEvent(event)) return false;
  events_.argument = str();
  events_.hasArgument = false;
  events_.objectArgument = object;
  const bool sent = events_.SendEvent(event);
  // OnEvent clears the object only for the dialog events, so it is cleared here for the others and
  // no pointer to a scene object lingers.
  events_.objectArgument = nullptr;
  return sent;
}

int GameObject::GameEventLua(const str& event) { return SendGameEvent(event) ? 1 : 0; }

int GameObject::GameEventLuaStr(const str& event, const str& argument) {
  return SendGameEvent(event, argument) ? 1 : 0;
}

// lua_type tells a number from a string, which lua_isstring would not, so a number also reads as
// empty. Missing arguments do too.
int LuaInventoryEvent(lua_State* L) {
  str args[3];
  for (int i = 0; i < 3; ++i)
    if (lua_type(L, i + 1) == LUA_TSTRING) args[i] = TLuaArg<str>::Get(L, i + 1);
  GameObject::Instance().InventoryEvent(args[0], args[1], args[2]);
  return 0;
}

void GameObject::InventoryEvent(const str& event, const str& item, const str& frame) {
  GameContent().InventoryEvent(event, item, frame);
}

bool GameObject::FireTaskEvent(int kind, const str& text) { return GameContent().FireTaskEvent(kind, text); }

bool GameObject::ChangeLocation(const str* event) {
  if (event) return scenesMap_.SendEvent(*event);
  scenesMap_.SetState(str("begin"));
  // The old screen must be saved before current_ is replaced. FindScreen may return null, which
  // the users of current_ check for.
  transition_ = current_;
  current_ = FindScreen(str("AbsolutelyNothingScreen"));
  return true;
}

bool GameObject::StartNewGame() {
  StartDebugGame(str());
  return true;
}

// An empty name is the new game itself, which walks "begin_game".
void GameObject::StartDebugGame(const str& name) {
  // The walk must come last: entering its scene looks up a screen by the location's type, and that
  // screen exists only after LoadScreens. A name "tiles" walks "debug_tiles".
  ChangeLocation(nullptr);
  LoadConfig();
  LoadScenesMap();
  // LoadScreens appends to the lists and FindScreen returns the first match, so screens kept from
  // the previous game would be found before the new ones.
  DeleteScreens();
  LoadScreens();
  const str walk = name.IsEmpty() ? str("begin_game") : str("debug_") + name;
  ChangeLocation(&walk);
  // A walk that stays in "begin" (refused, or leading back to it) leaves the game without a scene to show.
  if (!scenesMap_.HasCurrentState() || scenesMap_.CurrentStateName() == str("begin"))
    LogWrite(StrPrintf("ERROR: 'config/scenes_map.xml': the walk '%s' from 'begin' leads to no scene; the game "
                       "shows no room", walk.CStr()));
}

// Searches common, then minigame, then hidden screens; the first match wins. Only scene screens
// have an id here, so a screen of another kind is never found. The lists keep ownership of the
// result.
TGameScreen* GameObject::FindScreen(const str& id) const {
  for (const auto* list : {&common_, &minigames_, &hidden_})
    for (const auto& screen : *list)
      if (auto* scene = dynamic_cast<TSceneScreen*>(screen.get()); scene && scene->GetId() == id)
        return screen.get();
  return nullptr;
}

TScene* GameObject::FindPanelScene(const str& panelId) const {
  auto it = panels_.find(panelId);
  return it == panels_.end() ? nullptr : it->second.get();
}

TSceneScreen* GameObject::CurrentSceneScreen() const { return dynamic_cast<TSceneScreen*>(current_); }

bool GameObject::InPlay() { return inGame && (events_.IsIn("playing") || events_.IsIn("app_run")); }

void GameObject::NormalCursor() { SetGameCursor(kCursorInterface, str("normal")); }

bool GameObject::OpenDialog(const char* file, const str& params) { return RunDialogScript(str(file), params); }

// Call this after inGame has been cleared: ReturnToGame does nothing while it is set.
void GameObject::UndoPause(const char* what) {
  LogWrite(StrPrintf("ERROR: The %s did not open; the game goes on", what));
  ReturnToGame();
}

void GameObject::OnMenuButtonClick() {
  if (!InPlay()) return;
  if (current_) current_->OnPauseGame();
  NormalCursor();
  // Cleared before the save and the dialog, so a second click in the meantime fails the InPlay
  // test and cannot open another menu.
  inGame = false;
  // InPlay also admits "app_run", but only "playing" has a game to save.
  if (events_.IsIn("playing")) SendGameEvent(str("save"));
  if (current_) current_->PauseSounds();
  if (!OpenDialog("pause_scene.lua")) UndoPause("menu");
}

void GameObject::OnTutorialButtonClick() {
  if (!InPlay()) return;
  if (current_) current_->OnPauseGame();
  NormalCursor();
  inGame = false;
  if (current_) current_->PauseSounds();
  if (!OpenTutorial()) UndoPause("tutorial");
}

void GameObject::OpenCheatMenu() {
  if (!InPlay()) return;
  if (current_) current_->OnPauseGame();
  NormalCursor();
  inGame = false;
  if (current_) current_->PauseSounds();
  if (!OpenDialog("cheat_scene.lua")) UndoPause("cheat menu");
}

// Asks only for inGame, whatever the event state, and leaves the screen and its sounds running.
void GameObject::OnNoteButtonClick() {
  if (!inGame) return;
  NormalCursor();
  inGame = false;
  if (!OpenDialog("note_scene.lua")) UndoPause("notebook");
}

void GameObject::OnGameFinish() {
  if (!inGame || !events_.IsIn("playing")) return;
  events_.argument = str();
  // OnEvent answers "break_game" by going to "begin" and dropping the transition screen, so the
  // menu opens over the empty screen. If the event is refused, play goes on untouched.
  if (!events_.CanSendEvent(str("break_game")) || !events_.SendEvent(str("break_game"))) return;
  // The scene's sounds are ended rather than paused, since the location they belong to has been
  // left.
  if (TSoundManager* sound = TSoundManager::Instance()) sound->KillGroup(kSceneSoundGroup);
  NormalCursor();
  inGame = false;
  if (!OpenDialog("pause_scene.lua")) UndoPause("menu");
}

void GameObject::ReturnToGame() {
  // Keeps the screen and its sounds from being resumed twice when play is already running.
  if (inGame) return;
  if (current_) current_->OnResumeGame();
  inGame = true;
  SetGameCursor(kCursorGame, str());
  if (current_) current_->ResumeSounds();
}

void GameObject::ConfirmExitGame() {
  if (TAppServices* app = AppServices()) app->PostQuit(0);
}

void GameObject::QuitWithoutAsking() {
  // With inGame clear nothing is saved here; the pause menu and the quit question make their save
  // as they open.
  if (inGame && events_.IsIn("playing")) SendGameEvent(str("save"));
  ConfirmExitGame();
}

bool GameObject::OnQuitRequest() {
  if (!events_.IsIn("playing") && !events_.IsIn("app_run")) return false;
  // A quit question already on top is not opened a second time.
  if (TWindowManager* wm = TWindowManager::Instance())
    if (TWindow* top = wm->GetTopModal())
      if (top->FindChild(str("quit_verify"), -1)) return false;
  // Remembered because inGame is cleared below. If the question fails to open over a menu, the
  // game must stay paused; only a pause begun here is undone.
  const bool wasInGame = inGame;
  if (inGame) {
    inGame = false;
    if (events_.IsIn("playing")) SendGameEvent(str("save"));
    NormalCursor();
  }
  // The handlers in the script text call these functions by name, so they are bound before the
  // dialog opens.
  RegisterLuaFunctions();
  if (!OpenDialog("quitverify_scene.lua",
                  str("scene_name = 'scenes/ui_dialogs/yes_no/yes_no.xml'; main_text = 'quit_verify_txt'; "
                      "yes_text = 'yes_txt'; no_text = 'no_txt'; YesHandler = function() ConfirmExitGame(); end; "
                      "NoHandler = function() ReturnToGame(); end;"))) {
    if (wasInGame) {
      UndoPause("quit question");
    } else {
      LogWrite("ERROR: The quit question did not open");
    }
    return false;
  }
  return true;
}

namespace {
// A script name taken from a saved record: letters, digits, "_" and "/" only, so it cannot leave the script
// folder or carry anything but a name.
bool IsPlainScriptName(const str& name) {
  const std::string text = name.CStr();
  if (text.empty()) return false;
  // The bytes are read as unsigned char because std::isalnum is undefined for negative values,
  // which bytes above 127 would give where char is signed.
  for (unsigned char c : text)
    if (!std::isalnum(c) && c != '_' && c != '/') return false;
  return text.find("..") == std::string::npos;
}
}  // namespace

// A location may name its own tutorial: "attic" opens "attic.lua". An empty or rejected name falls
// back to the general script.
bool GameObject::OpenTutorial() {
  SceneStore* store = SceneStore::Instance();
  if (!store || !scenesMap_.HasCurrentState() || !store->FindScene(scenesMap_.CurrentStateName(), nullptr))
    return false;
  LocationInfo* location = nullptr;
  str file("tutorial_scene.lua");
  if (store->LocationOfScene(scenesMap_.CurrentStateName(), &location) && !location->tutorial.IsEmpty()) {
    if (IsPlainScriptName(location->tutorial))
      file = location->tutorial + str(".lua");
    else
      LogWrite(StrPrintf("ERROR: Tutorial name '%s' is not a plain script name; the general tutorial opens",
                         location->tutorial.CStr()));
  }
  return RunDialogScript(file, str());
}

void GameObject::RegisterLuaFunctions() {
  // Binding again puts the same closures in place, so a window script made anew (a restarted manager) gets
  // them too.
  TWindowManager* wm = TWindowManager::Instance();
  TWindowScript* script = wm ? wm->GetScript() : nullptr;
  if (!script) return;
  script->BindMember("ReturnToGame", this, &GameObject::ReturnToGame);
  script->BindMember("ConfirmExitGame", this, &GameObject::ConfirmExitGame);
}

void GameObject::RestartScene() {
  TSceneScreen* screen = CurrentSceneScreen();
  SceneStore* store = SceneStore::Instance();
  SceneSlot* slot = nullptr;
  if (!screen || !screen->GetScene(0) || !store || !scenesMap_.HasCurrentState() ||
      !store->FindScene(scenesMap_.CurrentStateName(), &slot))
    return;
  screen->CancelInteraction();
  // The shown scene leaves the screen before it is deleted, so the screen keeps no pointer into it.
  if (slot->scene == screen->GetScene(0)) screen->SetScene(nullptr, 0);
  slot->ReleaseScene(false);
  slot->LoadSceneFromFile();
  slot->StoreScene();
  // slot->scene is read again because the reload may have put another scene there. It can be null,
  // hence the test on the next line.
  screen->SetScene(slot->scene, 0);
  if (slot->scene && slot->scene->FindById(str("SCENE_ROOT"))) EnterSceneRootState(slot->scene, str("activate_scene"));
  SetGameCursor(kCursorGame, str("normal"));
}

void GameObject::RunAutosaveTick() {
  if (!autosaveEnabled || autosaveElapsed < autosaveInterval) return;
  // Reset before queuing, so the next tick does not queue a second save. At the default interval
  // of 300000 ms, 15 ms steps make a save due after 20000 steps.
  autosaveElapsed = 0;
  // The save is queued before the notice is looked for, so it happens even when the panel has no
  // header to show.
  delayed_.push_back(GameDelayEvent());
  TSceneScreen* screen = CurrentSceneScreen();
  TScene* panel = screen ? screen->GetScene(kScenePosPanel) : nullptr;
  if (!panel) return;
  TSceneObject* header = panel->FindById(str("saving_game_header_text"));
  if (!header) return;
  if (header->Children().Count() > 0)
    if (auto* text = dynamic_cast<TTextObject*>(header->Children().At(0))) {
      // Without a string table the text ids themselves are shown.
      str format("saving_game_header_format"), label("saving_game_header_text");
      if (TAppServices* app = AppServices())
        if (TStringTable* strings = app->GetStringTable()) {
          format = strings->GetString(format);
          label = strings->GetString(label);
        }
      // The format comes from the game's texts: only its first "%s" is filled, never read as printf's format.
      std::string shown = format.CStr();
      const size_t at = shown.find("%s");
      if (at != std::string::npos) shown.replace(at, 2, label.CStr());
      text->SetLocalizedText(str(shown.c_str()));
    }
  if (header->FindState(str("disappear"))) header->SetObjectState(str("disappear"));
}

void GameObject::Autosave() {
  // The state is tested again when the event runs, since play may have ended after the save was
  // queued.
  if (events_.IsIn("playing")) SendGameEvent(str("save"));
}

void GameObject::ResetState() {
  money = 0;
  navigatorTarget = str();
  hintCountdown = hintTime;
  items_.clear();
  itemsByFrame_.clear();
  itemsByFrameroot_.clear();
  itemsByGroup_.clear();
  scenesMap_.ClearStates();
  // A location scene may still be shown on the transition screen: the store takes it off the screen first.
  if (SceneStore* store = SceneStore::Instance()) store->Clear();
  tasks_.clear();
  // Update follows these bare pointers, so the list must not outlive the tasks it points to.
  activeTasks_.clear();
  recipes_.clear();
  magicPot_.clear();
  specialObjects_.clear();
  dataStorage_.Clear();
  prescription_ = nullptr;
  GameContent().ResetState();
  randomTalk[0] = -1000;
  randomTalk[1] = 0;
  randomTalk[2] = 1;
  randomTalk[3] = 0;
  autosaveElapsed = 0;
  // Drops an autosave still waiting, which would otherwise save the state just cleared.
  delayed_.clear();
}

void GameObject::DeleteScreens() {
  // Both pointers are cleared at once, so nothing updates or draws a screen that is waiting to be
  // deleted.
  current_ = nullptr;
  transition_ = nullptr;
  // A script of one of these scenes may be what asked (a panel button loading a game): they go once it is done.
  struct Retired {
    std::vector<std::unique_ptr<TGameScreen>> common, hidden, minigames;
    std::map<str, std::unique_ptr<TScene>> panels;
  };
  // The shared pointer makes the lambda below copyable, which one holding the unique_ptrs directly
  // would not be.
  auto retired = std::make_shared<Retired>();
  // Swapping empties the members right away, so LoadScreens can fill them while the old screens
  // still wait.
  retired->common.swap(common_);
  retired->hidden.swap(hidden_);
  retired->minigames.swap(minigames_);
  retired->panels.swap(panels_);
  DeleteWhenIdle([retired] {
    // The explicit order matters: screens go first and panel scenes last. Left to its destructor,
    // Retired would destroy its members in reverse, panels first.
    retired->common.clear();
    retired->hidden.clear();
    retired->minigames.clear();
    retired->panels.clear();
  });
}

void GameObject::ClearGameStates() {
  events_.ClearStates();
  DeleteScreens();
}

// Panels are loaded before screens, so FindPanelScene can already find them while a screen file is
// read. A panel that does not load is skipped and the rest still follow.
void GameObject::LoadScreens() {
  RegisterLocationScreens();
  TiXmlDocument panels;
  if (LoadXmlContent(panels, str("config/panels.xml"), TIXML_DEFAULT_ENCODING, TContentFile::kOptional) &&
      panels.RootElement())
    for (TiXmlElement* e = panels.RootElement()->FirstChildElement(); e; e = e->NextSiblingElement()) {
      TiXmlDocument doc;
      if (!LoadXmlContent(doc, ReadXmlString(e, "file"))) continue;
      TiXmlElement* root = doc.RootElement();
      if (!root || std::string(root->Value()) != "scene") continue;
      auto scene = std::make_unique<TScene>();
      scene->SetFile(ReadXmlString(e, "file"));
      // The scene is stored only when its XML loads; a later panel with the same id replaces the
      // earlier one.
      if (scene->LoadXml(root, {})) panels_[ReadXmlString(e, "id")] = std::move(scene);
    }
  TiXmlDocument screens;
  if (!LoadXmlContent(screens, str("config/screens.xml"), TIXML_DEFAULT_ENCODING, TContentFile::kOptional) ||
      !screens.RootElement())
    return;
  for (TiXmlElement* e = screens.RootElement()->FirstChildElement(); e; e = e->NextSiblingElement()) {
    const std::string kind = e->Value();
    // The element's tag chooses the list and its "type" the class; an unknown tag or class skips
    // the entry. Order in the file becomes order in the list, which decides between equal ids in
    // FindScreen.
    auto* list = kind == "minigame" ? &minigames_ : kind == "hidden" ? &hidden_ : kind == "common" ? &common_ : nullptr;
    if (!list) continue;
    const ScreenClassEntry* entry = FindScreenClass(ReadXmlString(e, "type"));
    if (!entry || !entry->create) continue;
    std::unique_ptr<TGameScreen> screen(entry->create());
    if (!screen) continue;
    if (auto* sceneScreen = dynamic_cast<TSceneScreen*>(screen.get()))
      sceneScreen->LoadScreenFile(ReadXmlString(e, "file"));
    list->push_back(std::move(screen));
  }
}

}  // namespace QB50
