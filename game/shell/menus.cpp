/*
 * Runs the menu windows by binding their script callbacks, filling texts and lists from the game,
 * saves and profiles, and turning clicks into game events. A button that must wait for the closing
 * animation only records an action and calls Close; Animate carries it out once SceneEnded is
 * true. Windows that change the music keep the old schemes on opening and play them again when
 * play resumes. The profile window and the pause menu are linked by the shared ProfilesChanged
 * flag, which makes the pause menu refresh on its next step. The scene objects at the end are the
 * controls, and those that save a value write it after their base class's record.
 */
#include "game/shell/menus.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "core/resources/prefs_db.h"
#include "core/resources/string_table.h"
#include "core/runtime/app_services.h"
#include "core/runtime/input_event.h"
#include "core/runtime/lua_object.h"
#include "core/runtime/str_format.h"
#include "core/sound/sound_manager.h"
#include "core/ui/modal_window.h"
#include "core/ui/script.h"
#include "core/ui/window_manager.h"
#include "core/ui/window_script.h"
#include "game/scene/list_box.h"
#include "game/scene/object_state.h"
#include "game/scene/slider_image.h"
#include "game/scene/text_object.h"
#include "game/scene/save_buffer.h"
#include "game/scene/xml_attributes.h"
#include "game/shell/dialog_script.h"
#include "game/shell/game_object.h"
#include "game/shell/location_screen.h"
#include "game/shell/media_services.h"
#include "game/shell/profiles.h"

namespace QB50 {

namespace {
// Passed as the profile argument when the current user's number is stored, since that choice
// stands above any single profile. The sound levels use kCurrentProfile instead.
constexpr int kGlobal = -1;

// Asks the event machine whether it would take the event now, without sending it. The same
// question greys out the buttons and guards their clicks.
bool CanSend(const char* event) { return GameObject::Instance().Events().CanSendEvent(str(event)); }

// May be null, so callers test the result before they use it.
UserProfiles* Profiles() { return UserProfiles::Instance(); }

// The player's name put into the welcome text's "%s" as plain text: the name is the player's input.
str WelcomeText(const str& name) {
  TAppServices* app = AppServices();
  TStringTable* strings = app ? app->GetStringTable() : nullptr;
  std::string format = strings ? strings->GetString(str("welcome_format")).CStr() : "%s";
  // Only the first "%s" is replaced, and the result is never used as a format again. "Hello, %s!"
  // with the name "50%d" gives "Hello, 50%d!"; a text without "%s" is shown as it stands.
  const size_t at = format.find("%s");
  if (at != std::string::npos) format.replace(at, 2, name.CStr());
  return str(format.c_str());
}
}  // namespace

// ---- common

const TMenuWindow::Text* TMenuWindow::GetText(const char* id) const {
  // Null for an id that SetText has not recorded, which includes ids whose object was missing from
  // the scene.
  auto it = texts_.find(str(id));
  return it == texts_.end() ? nullptr : &it->second;
}

// With localized true the text is a string table key, otherwise it is shown literally. The text is
// recorded for GetText even when the object is not a text object; with no such object nothing is
// recorded.
void TMenuWindow::SetText(const char* id, const str& text, bool localized) {
  TSceneObject* object = FindObject(id);
  if (!object) return;
  texts_[str(id)] = Text{text, localized};
  if (!object->IsKindOf(TTextObject::StaticClassId())) return;
  if (localized)
    static_cast<TTextObject*>(object)->SetLocalizedText(text);
  else
    static_cast<TTextObject*>(object)->SetText(text);
}

namespace {
// Null both when the scene has no "list_box" and when that object is of another class, so the cast
// happens only after the class check.
TListBoxImage* ListBoxOf(const TSceneWindow* window) {
  TSceneObject* object = window->FindObject("list_box");
  return object && object->IsKindOf(TListBoxImage::StaticClassId()) ? static_cast<TListBoxImage*>(object) : nullptr;
}

TTextEditObject* EditFieldOf(const TSceneWindow* window, const char* id) {
  TSceneObject* object = window->FindObject(id);
  return object && object->IsKindOf(TTextEditObject::StaticClassId()) ? static_cast<TTextEditObject*>(object)
                                                                      : nullptr;
}
}  // namespace

void TMenuWindow::ShowList(const TMenuList& list) const {
  TListBoxImage* box = ListBoxOf(this);
  if (!box) return;
  // The choice is an index into the records, so the records go in first and the choice last.
  box->SetRecords(list.records);
  box->UpdateView();
  box->ChooseRecord(list.chosen);
}

// Without a list box the stored choice stays as it was.
void TMenuWindow::ReadChoice(TMenuList& list) const {
  if (TListBoxImage* box = ListBoxOf(this)) list.chosen = box->Chosen();
}

// The fallback comes back when the scene has no edit field of that id; an empty field still gives
// an empty text.
str TMenuWindow::EditText(const char* id, const str& fallback) const {
  TTextEditObject* field = EditFieldOf(this, id);
  return field ? field->Text() : fallback;
}

void TMenuWindow::SetEditText(const char* id, const str& text) const {
  if (TTextEditObject* field = EditFieldOf(this, id)) field->SetText(text);
}

// Pops whichever modal window is on top, not necessarily the caller's own, so two calls in a row
// take away two stacked windows. A window without a name is addressed by its id string.
void TMenuWindow::PopTop() {
  TWindowManager* wm = TWindowManager::Instance();
  TWindow* top = wm ? wm->GetTopModal() : nullptr;
  if (top) wm->DoPopModal(top->GetName().HasText() ? top->GetName() : top->GetIdString());
}

// ---- the schemes of a menu in play

void TMenuWindow::KeepSchemes() {
  TMediaServices& media = MediaServices();
  // The names are read before the menu's schemes start; the other way round "main_menu" itself
  // would be remembered and restored.
  keptMusic_ = media.GetMusicScheme();
  keptAmbient_ = media.GetAmbientScheme();
  media.PlayMusicScheme(str("main_menu"));
  media.PlayAmbientScheme(str("main_menu"));
}

// Belongs after KeepSchemes: it plays whatever names that call stored. Paths that lead to another
// place skip it, so that the old place's music does not return.
void TMenuWindow::RestoreSchemes() {
  TMediaServices& media = MediaServices();
  media.PlayMusicScheme(keptMusic_);
  media.PlayAmbientScheme(keptAmbient_);
}

// ---- pause menu

void* TPauseMenu::ClassId() { return static_cast<TWindow*>(new TPauseMenu()); }

void TPauseMenu::PostChildrenInit(TWindowStyle& style) {
  // The base class goes first, since the code below works on the window's scene and its script.
  TMenuWindow::PostChildrenInit(style);
  if (TScript* script = SceneScript()) {
    // The strings are the function names the scene's script calls, so a method renamed here keeps
    // its string unless the scene changes too.
    script->BindMember("GameEvent", this, &TPauseMenu::GameEvent);
    script->BindMember("GameEventStr", this, &TPauseMenu::GameEventStr);
    script->BindMember("DebugMinigame", this, &TPauseMenu::DebugMinigame);
    script->BindMember("OnNewGameButtonClick", this, &TPauseMenu::OnNewGameButtonClick);
    script->BindMember("OnResumeGameButtonClick", this, &TPauseMenu::OnResumeGameButtonClick);
    script->BindMember("OnLoadGameButtonClick", this, &TPauseMenu::OnLoadGameButtonClick);
    script->BindMember("OnSaveGameButtonClick", this, &TPauseMenu::OnSaveGameButtonClick);
    script->BindMember("OnOptionsButtonClick", this, &TPauseMenu::OnOptionsButtonClick);
    script->BindMember("OnCreditsButtonClick", this, &TPauseMenu::OnCreditsButtonClick);
    script->BindMember("OnProfileButtonClick", this, &TPauseMenu::OnProfileButtonClick);
    script->BindMember("OnContinueButtonClick", this, &TPauseMenu::OnContinueButtonClick);
    script->BindMember("OnQuitGameButtonClick", this, &TPauseMenu::OnQuitGameButtonClick);
  }
  // The first step shows the current player and the buttons.
  UserProfiles::ProfilesChanged() = true;
  KeepSchemes();
}

bool TPauseMenu::Animate() {
  TMenuWindow::Animate();
  if (UserProfiles::ProfilesChanged()) {
    // Cleared before the refresh, so a change made during it is picked up on the next step instead
    // of being lost.
    UserProfiles::ProfilesChanged() = false;
    Refresh();
  }
  // True on each step after the closing animation has ended; RunPendingAction clears its action
  // first, so the repeats do nothing.
  if (SceneEnded()) RunPendingAction();
  return true;
}

void TPauseMenu::Refresh() {
  // An empty name, from a missing profiles object or no current user, shows the localized request
  // for a name instead of the welcome.
  const str name = Profiles() ? Profiles()->GetCurrentUserName() : str();
  if (name.IsEmpty())
    SetText("Welcome", str("entername_txt"), true);
  else
    SetText("Welcome", WelcomeText(name), false);
  // Each row pairs a scene object with the event that decides whether it looks enabled. A new
  // button needs a row here and the same test in its click handler, because a disabled look alone
  // does not stop the click.
  static const struct {
    const char* button;
    const char* event;
  } kButtons[] = {{"NewGame", "start_new_game"}, {"Continue", "continue"}, {"ResumeGame", "resume_game"},
                  {"SaveGame", "save"},          {"LoadGame", "load"},     {"Options", "options"},
                  {"Credits", "credits"},        {"Quit", "quit"}};
  for (const auto& b : kButtons) SetObjectState(b.button, CanSend(b.event) ? "normal" : "disabled");
}

void TPauseMenu::GameEvent(str name) { GameObject::Instance().SendGameEvent(name); }
void TPauseMenu::GameEventStr(str name, str argument) { GameObject::Instance().SendGameEvent(name, argument); }

void TPauseMenu::DebugMinigame(str name) {
  // The menu goes and the game returns to play first; the minigame event is sent only then, with
  // the minigame's name as its argument.
  PopTop();
  GameObject::Instance().ReturnToGame();
  GameObject::Instance().SendGameEvent(str("debug_minigame"), name);
}

// Both buttons close the menu first and act when its closing animation has ended. Shown disabled, they do
// nothing: a menu closed for a game that cannot start (or be resumed) would stay on top, unseen, and take
// every click.
void TPauseMenu::OnNewGameButtonClick() {
  if (!CanSend("start_new_game")) return;
  // Recorded before Close, so that Animate finds the action when the scene ends.
  pending_ = kNewGame;
  Close();
}

void TPauseMenu::OnResumeGameButtonClick() {
  if (!CanSend("resume_game")) return;
  pending_ = kResume;
  Close();
}

// This and the next four handlers only start a dialog script. They neither close the pause menu
// nor set a pending action.
void TPauseMenu::OnLoadGameButtonClick() { RunDialogScript(str("loads_scene.lua"), str()); }
void TPauseMenu::OnSaveGameButtonClick() { RunDialogScript(str("saves_scene.lua"), str()); }
void TPauseMenu::OnOptionsButtonClick() { RunDialogScript(str("options_scene.lua"), str()); }
void TPauseMenu::OnCreditsButtonClick() { RunDialogScript(str("credits_scene.lua"), str()); }
void TPauseMenu::OnProfileButtonClick() { RunDialogScript(str("choose_player_scene.lua"), str()); }

// The button is shown by the "continue" event but sends "load": shown disabled, it does nothing either (a game
// that allows loading in play would otherwise reload the autosave from a greyed-out button).
void TPauseMenu::OnContinueButtonClick() {
  if (!CanSend("continue") || !CanSend("load")) return;
  // A refused load leaves the menu open. After an accepted one the kept schemes are not played, as
  // they date from before the load.
  if (!GameObject::Instance().SendGameEvent(str("load"), str("Autosave"))) return;
  PopTop();
  GameObject::Instance().ReturnToGame();
}

// Leaves the decision to the game object; the menu itself neither closes nor sends the "quit"
// event.
void TPauseMenu::OnQuitGameButtonClick() { GameObject::Instance().OnQuitRequest(); }

void TPauseMenu::RunPendingAction() {
  // Taken and cleared at once: Animate calls this again on later steps, and a second run must find
  // kNone.
  const int action = pending_;
  pending_ = kNone;
  GameObject& game = GameObject::Instance();
  if (action == kResume) {
    PopTop();
    // Resuming goes back to the same place, so the schemes kept at opening are played again; a new
    // game skips this.
    RestoreSchemes();
    game.ReturnToGame();
  } else if (action == kNewGame) {
    // The old game's scene sounds do not play on into the new one.
    if (TSoundManager* sound = TSoundManager::Instance()) sound->KillGroup(kSceneSoundGroup);
    // Asked again because the closing animation has run since the click was accepted.
    if (CanSend("start_new_game") && game.SendGameEvent(str("start_new_game"))) {
      game.ReturnToGame();
      PopTop();
    }
  }
}

// ---- confirmation dialogs

namespace {
// The dialog table's text of the key ("" when missing).
str DialogParam(const char* key) {
  TWindowManager* wm = TWindowManager::Instance();
  TWindowScript* script = wm ? wm->GetScript() : nullptr;
  // The table object belongs to this function and is freed on return. A missing window manager,
  // script or table gives an empty text as well.
  std::unique_ptr<TLuaTable> table(script ? script->GetGlobalTable("gDialogTable") : nullptr);
  return table ? table->GetString(key, str()) : str();
}
}  // namespace

// Makes a new window on each call and turns it into a TWindow* before it becomes void*, so that
// reading it back as a TWindow* gives the right address. The function's own address also works as
// the class identity passed to IsKindOf.
void* TYesNoDlg::ClassId() { return static_cast<TWindow*>(new TYesNoDlg()); }

void TYesNoDlg::Init(TWindowStyle& style) {
  // The texts below come from the script's gDialogTable, which therefore has to be filled before
  // the dialog is created. They are string table keys, not literal texts.
  TMenuWindow::Init(style);
  SetText("main_text", DialogParam("main_text"), true);
  SetText("button_text_yes", DialogParam("yes_text"), true);
  SetText("button_text_no", DialogParam("no_text"), true);
}

void* TOkDlg::ClassId() { return static_cast<TWindow*>(new TOkDlg()); }

void TOkDlg::Init(TWindowStyle& style) {
  TMenuWindow::Init(style);
  // Uses the same table as the yes/no dialog, with one button text in place of two.
  SetText("main_text", DialogParam("main_text"), true);
  SetText("ok_text", DialogParam("ok_text"), true);
}

void* TCreditsScreen::ClassId() { return static_cast<TWindow*>(new TCreditsScreen()); }

void TCreditsScreen::PostChildrenInit(TWindowStyle& style) {
  TMenuWindow::PostChildrenInit(style);
  if (TScript* script = SceneScript()) script->BindMember("OnOkButtonClick", this, &TCreditsScreen::OnOkButtonClick);
}

// ---- saves

void* TSavesScreen::ClassId() { return static_cast<TWindow*>(new TSavesScreen()); }

void TSavesScreen::PostChildrenInit(TWindowStyle& style) {
  TMenuWindow::PostChildrenInit(style);
  if (TScript* script = SceneScript()) {
    script->BindMember("OnOkButtonClick", this, &TSavesScreen::OnOkButtonClick);
    script->BindMember("OnNewButtonClick", this, &TSavesScreen::OnNewButtonClick);
    script->BindMember("OnOkInEditWndButtonClick", this, &TSavesScreen::OnOkInEditWndButtonClick);
    script->BindMember("OnRenameButtonClick", this, &TSavesScreen::OnRenameButtonClick);
    script->BindMember("OnDeleteButtonClick", this, &TSavesScreen::OnDeleteButtonClick);
    script->BindMember("OnRewriteButtonClick", this, &TSavesScreen::OnRewriteButtonClick);
  }
  // Comes last in the set-up: it fills the list box and decides whether the "new" button is
  // enabled.
  RefreshList();
}

void TSavesScreen::RefreshList() {
  std::vector<str> names = GameObject::Instance().ListSaves();
  // The autosave is not offered for renaming, deleting or overwriting. Only the first entry is
  // tested, so this relies on ListSaves putting it there.
  if (!names.empty() && names.front() == str("Autosave")) names.erase(names.begin());
  list_.records = names;
  // A choice past the end of a shorter list is dropped: index 2 with two names left becomes -1, no
  // choice.
  if (list_.chosen >= int(names.size())) list_.chosen = -1;
  ShowList(list_);
  // Room: below the list box's record limit, or its visible rows when it has no limit.
  int room = listSlots;
  if (TListBoxImage* box = ListBoxOf(this)) room = box->MaxVisibleLimit() > 0 ? box->MaxVisibleLimit() : box->MaxVisible();
  // With a record limit of 8, seven saves leave the button enabled and eight disable it.
  SetObjectState("new_button", int(names.size()) < room ? "normal" : "disable");
}

// Goes by the stored choice, not by the list box, so ReadChoice has to come first when the player
// may have clicked a row.
void TSavesScreen::ShowChoiceButtons() {
  const char* state = list_.Chosen() ? "normal" : "disable";
  SetObjectState("rename_button", state);
  SetObjectState("delete_button", state);
}

bool TSavesScreen::OnMouseDown(const TPoint& p) {
  // The scene gets the click first, so the list box has moved its choice by the time it is read
  // below.
  TMenuWindow::OnMouseDown(p);
  ReadChoice(list_);
  ShowChoiceButtons();
  return true;
}

void TSavesScreen::OnNewButtonClick() {
  // 1 means that the edit window names a new save, 0 that it renames the chosen one.
  // OnOkInEditWndButtonClick branches on it.
  editMode_ = 1;
  SetObjectState("edit_window", "appear");
  if (TTextEditObject* field = EditFieldOf(this, "edit_name_save")) {
    // The screen has to send its keys to the field, and the field has to know that it is being
    // edited.
    screen_.SetFocusObject(field);
    field->SetFocus();
  }
  // Cleared so that a name from an earlier edit does not appear in the new save's field.
  editText = str();
  SetEditText("edit_name_save", editText);
}

void TSavesScreen::OnRenameButtonClick() {
  editMode_ = 0;
  // The list box may have changed since the last reading, and the chosen name is to be put into
  // the field.
  ReadChoice(list_);
  if (const str* chosen = list_.Chosen()) editText = *chosen;
  SetEditText("edit_name_save", editText);
  SetObjectState("edit_window", "appear");
}

void TSavesScreen::OnOkInEditWndButtonClick() {
  GameObject& game = GameObject::Instance();
  // Read back from the field, with the last known text kept if the field is missing.
  editText = EditText("edit_name_save", editText);
  // A save needs a name: with none typed the edit window stays open for one.
  if (editText.IsEmpty()) return;
  ReadChoice(list_);
  if (editMode_ == 1) {
    game.SendGameEvent(str("save"), editText);
    // Saving under a listed name changes no row, so only a new name needs the refresh: with "A"
    // and "B" listed, "B" skips it and "C" causes it. The refresh asks the game again, so a save
    // that was refused does not appear.
    if (std::find(list_.records.begin(), list_.records.end(), editText) == list_.records.end()) RefreshList();
  } else if (const str* chosen = list_.Chosen()) {
    // The list's index is no slot number, since the autosave was taken out of the list. The slot
    // is found by name, and a negative result means there is none.
    const int slot = game.FindSaveSlot(*chosen);
    if (slot >= 0) {
      game.RenameSaveSlot(editText, slot);
      RefreshList();
    }
  }
  SetObjectState("edit_window", "disappear");
}

void TSavesScreen::OnDeleteButtonClick() {
  ReadChoice(list_);
  const str* chosen = list_.Chosen();
  // When nothing is chosen or the game does not delete the save, the list and its choice stay as
  // they are.
  if (!chosen || !GameObject::Instance().DeleteSaveSlot(*chosen)) return;
  // Dropped before the refresh, or the index would fall on a neighbour: deleting "B" from "A",
  // "B", "C" would leave index 1 on "C".
  list_.chosen = -1;
  RefreshList();
  ShowChoiceButtons();
}

void TSavesScreen::OnRewriteButtonClick() {
  ReadChoice(list_);
  const str* chosen = list_.Chosen();
  if (!chosen) return;
  // Saves under the chosen name again. The set of names does not change, so showing the same
  // records with no choice is enough, without asking the game for them again.
  if (CanSend("save")) GameObject::Instance().SendGameEvent(str("save"), *chosen);
  list_.chosen = -1;
  ShowList(list_);
  ShowChoiceButtons();
}

void* TLoadsScreen::ClassId() { return static_cast<TWindow*>(new TLoadsScreen()); }

void TLoadsScreen::PostChildrenInit(TWindowStyle& style) {
  TMenuWindow::PostChildrenInit(style);
  if (TScript* script = SceneScript()) {
    script->BindMember("OnOkButtonClick", this, &TLoadsScreen::OnOkButtonClick);
    script->BindMember("OnCancelButtonClick", this, &TLoadsScreen::OnCancelButtonClick);
  }
  // Unlike the saves window, this list keeps the autosave, so it can be loaded from here.
  list_.records = GameObject::Instance().ListSaves();
  ShowList(list_);
}

bool TLoadsScreen::OnMouseDown(const TPoint& p) {
  TMenuWindow::OnMouseDown(p);
  ReadChoice(list_);
  // Read after the base class has handled the click, so the button follows the row just chosen.
  SetObjectState("ok_button", list_.Chosen() ? "normal" : "disable");
  return true;
}

void TLoadsScreen::OnOkButtonClick() {
  // The load window goes at once, without its closing animation.
  PopTop();
  ReadChoice(list_);
  const str* chosen = list_.Chosen();
  if (!chosen) return;
  if (CanSend("load") && GameObject::Instance().SendGameEvent(str("load"), *chosen)) {
    // The first pop removed this window and this one removes the menu beneath it. When nothing is
    // chosen or the load is refused, that menu stays.
    PopTop();
    GameObject::Instance().ReturnToGame();
  }
}

// ---- tutorial

void* TTutorialMenu::ClassId() { return static_cast<TWindow*>(new TTutorialMenu()); }

void TTutorialMenu::PostChildrenInit(TWindowStyle& style) {
  TMenuWindow::PostChildrenInit(style);
  // Matched by RestoreSchemes in Animate, once the tutorial has closed.
  KeepSchemes();
  if (TScript* script = SceneScript()) {
    script->BindMember("OnResumeGameButtonClick", this, &TTutorialMenu::OnResumeGameButtonClick);
    script->BindMember("OnUIControlMessage", this, &TTutorialMenu::OnUIControlMessage);
  }
}

void TTutorialMenu::OnResumeGameButtonClick() {
  // Animate acts only on this mark, so the game resumes when the player asked for it and not
  // whenever the scene ends.
  closePending_ = 1;
  Close();
}

// Takes the scroll control's messages. "scroll_lines" uses the sign for the direction and the size
// for the number of steps; "scroll_to_pos" gives an absolute position.
void TTutorialMenu::OnUIControlMessage(str name, int value) {
  if (name == str("scroll_lines")) {
    const char* state = value > 0 ? "ScrollDown" : "ScrollUp";
    // A value of -3 puts the knob into "ScrollUp" three times, 2 puts it into "ScrollDown" twice,
    // and 0 does nothing.
    for (int i = 0; i < (value < 0 ? -value : value); ++i) SetObjectState("knob", state);
  } else if (name == str("scroll_to_pos")) {
    // The position travels as a text message with x fixed at 0: a value of 120 is sent as
    // "p:0,120".
    if (TSceneObject* knob = FindObject("knob")) knob->OnMessage(StrPrintf("p:%d,%d", 0, value));
  }
}

bool TTutorialMenu::OnMouseButton(const TPoint& p, int button) {
  (void)p;
  // The wheel moves the knob through the same two states as the scroll control, one step per
  // event. The method returns false in every case.
  if (button == kWheelAway) screen_.SetObjectsState(str("knob"), str("ScrollUp"));
  if (button == kWheelTowards) screen_.SetObjectsState(str("knob"), str("ScrollDown"));
  return false;
}

bool TTutorialMenu::Animate() {
  TMenuWindow::Animate();
  if (SceneEnded() && closePending_ == 1) {
    // Cleared first, so the window is popped and the game resumed once, even if further steps
    // follow.
    closePending_ = 0;
    PopTop();
    RestoreSchemes();
    GameObject::Instance().ReturnToGame();
  }
  return true;
}

// ---- debug window

namespace {
// Null until SetCheatContent installs one. The item, path and notice helpers then do nothing,
// while money and special objects still change.
TCheatContent* gCheatContent = nullptr;

void RunTaskAction(const char* action, const str& text) {
  if (gCheatContent) gCheatContent->RunTaskAction(action, text);
}

// Adds the item as the content's "add_item" does: its first group piece, twice, then its frame root.
void AddItem(const TItemDesc& item) {
  // Finds the first piece that is not empty in a comma-separated group. For ",tools,misc" the
  // first pass gives an empty piece and moves on to position 1, the second gives "tools", and with
  // the frame root "axe" the action's text is "tools:tools:axe".
  std::string group = item.group.CStr();
  size_t start = 0;
  std::string first;
  while (start <= group.size() && first.empty()) {
    const size_t comma = group.find(',', start);
    first = group.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // A group with nothing but commas, or an empty one, names no piece, so no item is added.
  if (first.empty()) return;
  RunTaskAction("add_item", str((first + ":" + first + ":" + item.frameroot.CStr()).c_str()));
}
}  // namespace

// Stores the bare pointer and takes no ownership: the object has to live until another one, or
// null, is set.
void SetCheatContent(TCheatContent* content) { gCheatContent = content; }

void* TCheatMenu::ClassId() { return static_cast<TWindow*>(new TCheatMenu()); }

void TCheatMenu::Init(TWindowStyle& style) {
  TMenuWindow::Init(style);
  // Keys go to this window: the command is typed.
  if (TWindowManager* wm = TWindowManager::Instance())
    if (TWindow* top = wm->GetTopModal(); top && top->IsKindOf(&TModalWindow::ClassId))
      static_cast<TModalWindow*>(top)->SetFocusChild(this);
}

void TCheatMenu::PostChildrenInit(TWindowStyle& style) {
  TMenuWindow::PostChildrenInit(style);
  // RunAction plays these schemes again after resuming or adding, but not after a walk.
  KeepSchemes();
  if (TScript* script = SceneScript()) {
    script->BindMember("GameEvent", this, &TCheatMenu::GameEvent);
    script->BindMember("GameEventStr", this, &TCheatMenu::GameEventStr);
    script->BindMember("OnResumeGameButtonClick", this, &TCheatMenu::OnResumeGameButtonClick);
    script->BindMember("OnAddInEditWndButtonClick", this, &TCheatMenu::OnAddInEditWndButtonClick);
    script->BindMember("OnWalkInEditWndButtonClick", this, &TCheatMenu::OnWalkInEditWndButtonClick);
  }
  if (TTextEditObject* field = EditFieldOf(this, "edit_name_save")) {
    // Together with the key focus set in Init, this lets the player type a command without
    // clicking the field first.
    screen_.SetFocusObject(field);
    field->SetFocus();
  }
}

bool TCheatMenu::Animate() {
  TMenuWindow::Animate();
  // The field is emptied once, on the first step. Without the flag every step would wipe out what
  // the player is typing.
  if (!editCleared_) {
    editCleared_ = true;
    SetEditText("edit_name_save", str());
  }
  if (SceneEnded()) RunAction();
  return true;
}

void TCheatMenu::OnResumeGameButtonClick() {
  action_ = kResume;
  Close();
}

void TCheatMenu::OnAddInEditWndButtonClick() {
  // The command is copied before the window closes, so RunAction does not depend on the edit field
  // after the animation.
  command_ = EditText("edit_name_save", editText);
  action_ = kAdd;
  Close();
}

void TCheatMenu::OnWalkInEditWndButtonClick() {
  command_ = EditText("edit_name_save", editText);
  action_ = kWalk;
  Close();
}

// Reads the command in a fixed order: a leading "$" is money, "dirty" and "all" are special words,
// and anything else is looked up as an item group. An unknown group does nothing.
void TCheatMenu::Add(const str& command) {
  GameObject& game = GameObject::Instance();
  const std::string text = command.CStr();
  if (!text.empty() && text[0] == '$') {
    // "$200" adds 200 and shows notice 4; "$-50" takes 50 away and shows notice 3. Zero has
    // returned before the notice, so "amount < 1" here means a negative amount.
    const int amount = str(text.c_str() + 1).ToInt();
    if (amount == 0) return;
    game.money += amount;
    if (gCheatContent) gCheatContent->MoneyNotice(amount < 1 ? 3 : 4);
  } else if (text == "dirty") {
    std::set<str>& special = game.SpecialObjects();
    const str excrement("Excrement");
    // A toggle: erase tells whether the object was in the set, and it is inserted only if it was
    // not. The notice gets the new condition, true for added.
    const bool had = special.erase(excrement) > 0;
    if (!had) special.insert(excrement);
    if (gCheatContent) gCheatContent->SpecialItemNotice(excrement, !had);
  } else if (text == "all") {
    // Adds only the items whose frame root the content counts as picked, so without content
    // nothing is added.
    for (const TItemDesc& item : game.Items())
      if (gCheatContent && gCheatContent->IsPickedFrame(item.frameroot)) AddItem(item);
  } else if (const TItemDesc* item = game.GetItemByGroup(command)) {
    AddItem(*item);
  }
}

void TCheatMenu::Walk(const str& command) {
  GameObject& game = GameObject::Instance();
  const str scene = game.Scenes().CurrentStateName();
  // The walk needs a target and a current location with a slot. The target is not looked up here.
  if (command.IsEmpty() || !game.FindSceneSlot(scene)) return;
  // Walks over a path that exists only for this jump. From "hall" to "attic" it adds
  // "step_into_cheat:hall:attic", walks "step_into_cheat", then removes "hall:step_into_cheat".
  // The scene's name was read before the walk, so the removal still names the place where the path
  // began.
  RunTaskAction("add_path", str("step_into_cheat:") + scene + str(":") + command);
  RunTaskAction("walk", str("step_into_cheat"));
  RunTaskAction("remove_path", scene + str(":step_into_cheat"));
}

void TCheatMenu::RunAction() {
  const int action = action_;
  // Cleared before acting, because Animate calls this on each step once the scene has ended.
  action_ = kNone;
  if (action == kNone) return;
  if (action == kAdd) Add(command_);
  // A walk without a command or a scene does nothing, but the window still goes: its scene has ended.
  if (action == kWalk) Walk(command_);
  PopTop();
  // A walk has played the schemes of the place it led to; the kept ones would take them back.
  if (action != kWalk) RestoreSchemes();
  GameObject::Instance().ReturnToGame();
}

// ---- player profiles

void* TChoosePlayerScreen::ClassId() { return static_cast<TWindow*>(new TChoosePlayerScreen()); }

void TChoosePlayerScreen::PostChildrenInit(TWindowStyle& style) {
  TMenuWindow::PostChildrenInit(style);
  if (TScript* script = SceneScript()) {
    script->BindMember("OnOkButtonClick", this, &TChoosePlayerScreen::OnOkButtonClick);
    script->BindMember("OnNewButtonClick", this, &TChoosePlayerScreen::OnNewButtonClick);
    script->BindMember("OnOkInEditWndButtonClick", this, &TChoosePlayerScreen::OnOkInEditWndButtonClick);
    script->BindMember("OnRenameButtonClick", this, &TChoosePlayerScreen::OnRenameButtonClick);
    script->BindMember("OnDeleteButtonClick", this, &TChoosePlayerScreen::OnDeleteButtonClick);
  }
  // Fills the list from the profiles and also sets the buttons' first states.
  Refresh();
}

void TChoosePlayerScreen::Refresh() {
  UserProfiles* profiles = Profiles();
  if (!profiles) return;
  const int users = profiles->GetNumUsers();
  list_.records.clear();
  // Rows are added in profile order and none is skipped, so a row's index is also the profile's
  // number. The other handlers pass it straight to the profiles.
  for (int i = 0; i < users && i < kMaxProfiles; ++i) list_.records.push_back(profiles->GetUserName(i));
  const int current = profiles->GetCurrentUser();
  // A current user beyond the rows shown counts as no choice.
  list_.chosen = current < int(list_.records.size()) ? current : -1;
  ShowList(list_);
  const str* chosen = list_.Chosen();
  SetText("current_player", chosen ? *chosen : str(), false);
  const bool none = !chosen;
  for (const char* button : {"rename_button", "delete_button", "ok_button"})
    SetObjectState(button, none ? "disable" : "normal");
  // "users > kMaxProfiles - 1" is the same as at least kMaxProfiles: with a limit of 5, the fifth
  // player disables the button.
  SetObjectState("new_button", !none && users > kMaxProfiles - 1 ? "disable" : "normal");
  // Makes the pause menu show the current name and update its buttons on its next step.
  UserProfiles::ProfilesChanged() = true;
}

void TChoosePlayerScreen::OnNewButtonClick() {
  // 2 marks the edit window as opened for a new player; a name is accepted only in this mode.
  editMode_ = 2;
  editText = str();
  SetEditText("edit_name", editText);
  SetObjectState("edit_window", "appear");
  // Forgets what an earlier choice wanted OK to do, until a name has really been accepted.
  afterOk_ = kClose;
}

void TChoosePlayerScreen::OnOkInEditWndButtonClick() {
  UserProfiles* profiles = Profiles();
  editText = EditText("edit_name", editText);
  // Names are made only while the window offers to: a full list takes no more.
  if (profiles && editMode_ == 2 && profiles->GetNumUsers() < kMaxProfiles && !profiles->IsNameInUse(editText)) {
    profiles->CreateNewUser(editText);
    Refresh();
    // With a game in play the new player cannot go on in the old one's, so OK will start a new
    // game; otherwise OK only closes the window.
    afterOk_ = GameObject::Instance().Events().IsIn("playing") ? kStartNewGame : kClose;
  }
  // The edit window leaves whether or not a player was created, so a name already in use is
  // dropped without a message.
  SetObjectState("edit_window", "disappear");
}

// Makes the chosen row the current player; no name is changed here. With a game in play, OK will
// then send "load" for that player.
void TChoosePlayerScreen::OnRenameButtonClick() {
  ReadChoice(list_);
  if (!list_.Chosen() || !Profiles()) return;
  Profiles()->SetCurrentUser(list_.chosen);
  Refresh();
  afterOk_ = GameObject::Instance().Events().IsIn("playing") ? kLoad : kClose;
}

void TChoosePlayerScreen::OnDeleteButtonClick() {
  UserProfiles* profiles = Profiles();
  ReadChoice(list_);
  if (!list_.Chosen() || !profiles) return;
  profiles->DeleteUser(list_.chosen);
  // Stored as -1 so that no profile counts as current after the deletion. It is written before the
  // refresh, which asks for the current user.
  profiles->Database()->SetInt(str("curuser"), -1, kGlobal, true);
  UserProfiles::ProfilesChanged() = true;
  Refresh();
  afterOk_ = kClose;
}

void TChoosePlayerScreen::OnOkButtonClick() {
  // kClose gives no event, and OK then only closes the window.
  const char* event = afterOk_ == kLoad ? "load" : afterOk_ == kStartNewGame ? "start_new_game" : nullptr;
  if (event && CanSend(event) && GameObject::Instance().SendGameEvent(str(event))) {
    // Two pops: this window, then the menu beneath it. They happen only after the event was
    // accepted.
    PopTop();
    PopTop();
    GameObject::Instance().ReturnToGame();
    return;
  }
  // Reached with nothing to send or after a refusal; the window closes with its animation and the
  // menu beneath stays.
  Close();
}

// ---- options

namespace {
constexpr int kCurrentProfile = -2;

// Levels are stored as whole numbers and used as fractions, so a stored value equal to
// kSoundLevelUnit gives 1.0. Without a database the default level is used.
float StoredLevel(const char* key) {
  TPrefsDB* prefs = Profiles() ? Profiles()->Database() : nullptr;
  return float(prefs ? prefs->GetInt(str(key), kDefaultSoundLevel, kCurrentProfile) : kDefaultSoundLevel) /
         kSoundLevelUnit;
}

TSliderImage* SliderOf(const TSceneWindow* window, const char* id) {
  TSceneObject* object = window->FindObject(id);
  return object && object->IsKindOf(TSliderImage::StaticClassId()) ? static_cast<TSliderImage*>(object) : nullptr;
}

void SetGroupVolume(int group, float volume) {
  if (TSoundManager* sound = TSoundManager::Instance()) sound->SetGroupVolume(group, volume);
}

// Without application services the game counts as windowed.
bool IsFullscreen() {
  TAppServices* app = AppServices();
  return app && app->IsFullscreen();
}
}  // namespace

void* TOptionsScreen::ClassId() { return static_cast<TWindow*>(new TOptionsScreen()); }

void TOptionsScreen::PostChildrenInit(TWindowStyle& style) {
  TMenuWindow::PostChildrenInit(style);
  if (TScript* script = SceneScript()) {
    script->BindMember("OnOkButtonClick", this, &TOptionsScreen::OnOkButtonClick);
    script->BindMember("OnCancelButtonClick", this, &TOptionsScreen::OnCancelButtonClick);
  }
  GameObject& game = GameObject::Instance();
  // Remembered so that Cancel can compare the box with the mode the window opened in.
  fullAtOpening_ = IsFullscreen();
  if (TSceneObject* box = FindObject("fullscreen_checkbox"); box && box->IsKindOf(TCheckBoxObject::StaticClassId()))
    static_cast<TCheckBoxObject*>(box)->SetChecked(fullAtOpening_);
  if (TSceneObject* box = FindObject("save_checkbox")) {
    if (box->IsKindOf(TCheckBoxObject::StaticClassId()))
      static_cast<TCheckBoxObject*>(box)->SetChecked(game.autosaveEnabled != 0);
    // The autosave box and its caption are shown only in a game that lets the player switch
    // autosaving.
    box->SetVisible(game.autosaveSwitching);
    if (TSceneObject* text = FindObject("save_checkbox_txt")) text->SetVisible(game.autosaveSwitching);
  }
  soundValue = StoredLevel("soundlevel");
  musicValue = StoredLevel("musiclevel");
  // The level is the slider's horizontal part; the vertical part is unused and stays 0.
  if (TSliderImage* slider = SliderOf(this, "sound_slider")) slider->SetValue(TVec2(soundValue, 0));
  if (TSliderImage* slider = SliderOf(this, "music_slider")) slider->SetValue(TVec2(musicValue, 0));
  // Any difficulty above 0 counts as easy and 0 as hard. OK writes back only 1 or 0.
  easy_ = game.difficulty > 0;
  // Both buttons start from "idle", then one goes to "pressed" and the other to "not_pressed". OK
  // reads the choice back from these state names.
  SetObjectState("ButtonEasy", "idle");
  SetObjectState("ButtonHard", "idle");
  SetObjectState("ButtonHard", easy_ ? "not_pressed" : "pressed");
  SetObjectState("ButtonEasy", easy_ ? "pressed" : "not_pressed");
}

void TOptionsScreen::OnOkButtonClick() {
  if (TSliderImage* slider = SliderOf(this, "sound_slider")) soundValue = slider->GetValue().x;
  if (TSliderImage* slider = SliderOf(this, "music_slider")) musicValue = slider->GetValue().x;
  TPrefsDB* prefs = Profiles() ? Profiles()->Database() : nullptr;
  if (prefs) {
    // The conversion cuts the fraction off: a product of 45.9 is stored as 45. The group volumes
    // below still get the exact value for now.
    prefs->SetInt(str("soundlevel"), int(soundValue * kSoundLevelUnit), kCurrentProfile, true);
    prefs->SetInt(str("musiclevel"), int(musicValue * kSoundLevelUnit), kCurrentProfile, true);
  }
  SetGroupVolume(kSoundGroupEffects, soundValue);
  SetGroupVolume(kSoundGroupMusic, musicValue);
  // Comes after both group volumes are set, because the media take their levels from the groups.
  MediaServices().ApplyVolumes();
  TSceneObject* full = FindObject("fullscreen_checkbox");
  // ToggleFullScreen flips the mode, so it is called only when the box and the present mode
  // differ. A TFullScreenCheckBoxObject has normally switched already, and a second flip would
  // undo it.
  if (full && full->IsKindOf(TCheckBoxObject::StaticClassId()) && Profiles() &&
      static_cast<TCheckBoxObject*>(full)->IsChecked() != IsFullscreen())
    Profiles()->ToggleFullScreen();
  GameObject& game = GameObject::Instance();
  TSceneObject* save = FindObject("save_checkbox");
  if (save && save->IsKindOf(TCheckBoxObject::StaticClassId()))
    game.autosaveEnabled = static_cast<TCheckBoxObject*>(save)->IsChecked() ? 1 : 0;
  TSceneObject* hard = FindObject("ButtonHard");
  TSceneObject* easy = FindObject("ButtonEasy");
  // The difficulty changes only when exactly one of the two buttons is pressed. With both, neither
  // or a missing button it keeps its value.
  const bool hardPressed = hard && hard->CurrentStateName() == str("pressed");
  const bool easyPressed = easy && easy->CurrentStateName() == str("pressed");
  if (hardPressed && !easyPressed) game.difficulty = 0;
  if (easyPressed && !hardPressed) game.difficulty = 1;
  Close();
}

void TOptionsScreen::OnCancelButtonClick() {
  // Moving a slider can change the group volumes at once, but only OK stores them, so the stored
  // levels bring back the old sound. Autosave and difficulty need no undoing, as only OK writes
  // them.
  SetGroupVolume(kSoundGroupEffects, StoredLevel("soundlevel"));
  SetGroupVolume(kSoundGroupMusic, StoredLevel("musiclevel"));
  MediaServices().ApplyVolumes();
  TSceneObject* full = FindObject("fullscreen_checkbox");
  // A TFullScreenCheckBoxObject switches the mode on the click itself. Opened windowed and ticked
  // once, it differs from fullAtOpening_, and one toggle leads back to the window.
  if (full && full->IsKindOf(TCheckBoxObject::StaticClassId()) && Profiles() &&
      static_cast<TCheckBoxObject*>(full)->IsChecked() != fullAtOpening_)
    Profiles()->ToggleFullScreen();
  Close();
}

// ---- check boxes

void TCheckBoxObject::SaveState(TSaveBuffer& buffer) const {
  // The base class's record comes first and the flag after it; LoadState has to read in the same
  // order.
  TImageObject::SaveState(buffer);
  buffer.WriteBool(checked_);
}

bool TCheckBoxObject::LoadState(TSaveBuffer& buffer) {
  // If the base record cannot be read, the flag keeps its value and the failure is passed on.
  if (!TImageObject::LoadState(buffer)) return false;
  // Older records end before the flag.
  if (buffer.Remaining() > 0) buffer.ReadBool(checked_);
  return true;
}

bool TCheckBoxObject::LoadXml(TiXmlElement* element, bool withChildren) {
  TImageObject::LoadXml(element, withChildren);
  // A missing attribute means unticked; any number other than 0 means ticked.
  checked_ = ReadXmlInt(element, "checked", 0) != 0;
  return true;
}

// Changes the flag and the visible state together, so use this rather than setting the flag alone.
void TCheckBoxObject::SetChecked(bool checked) {
  checked_ = checked;
  SetObjectState(str(checked ? "checked" : "not_checked"));
}

bool TCheckBoxObject::OnMouseDown(const TPoint&) {
  // The position is ignored: each click that reaches the box flips it.
  SetChecked(!checked_);
  return true;
}

bool TFullScreenCheckBoxObject::OnMouseDown(const TPoint& point) {
  // The base class flips the box first, and the mode follows only if the two now differ. In a
  // window, ticking gives true against false and switches; a box that was out of step is merely
  // brought back in line.
  TCheckBoxObject::OnMouseDown(point);
  if (IsChecked() != IsFullscreen())
    if (UserProfiles* profiles = Profiles()) profiles->ToggleFullScreen();
  return true;
}

// ---- press images and clipped movers

void TPressInterfaceImage::SaveState(TSaveBuffer& buffer) const {
  // The same layout as the check box: the base record, then one flag.
  TInterfaceImage::SaveState(buffer);
  buffer.WriteBool(pressed_);
}

bool TPressInterfaceImage::LoadState(TSaveBuffer& buffer) {
  if (!TInterfaceImage::LoadState(buffer)) return false;
  // A record that ends after the base part is accepted and leaves the flag as it was.
  if (buffer.Remaining() > 0) buffer.ReadBool(pressed_);
  return true;
}

bool TPressInterfaceImage::LoadXml(TiXmlElement* element, bool withChildren) {
  TInterfaceImage::LoadXml(element, withChildren);
  pressed_ = ReadXmlInt(element, "pressed", 0) != 0;
  return true;
}

void TPressInterfaceImage::EnterState(TSceneObjectState* state) {
  // The flag follows the state's name, so every state other than "pressed" releases the image. A
  // null state leaves the flag alone.
  if (state) pressed_ = state->Name() == str("pressed");
  TInterfaceImage::EnterState(state);
}

void TPressInterfaceImage::OnMouseOut() {
  // A pressed image ignores the pointer leaving; otherwise it would lose its pressed look while it
  // is still the chosen button.
  if (!pressed_) TInterfaceImage::OnMouseOut();
}

void TClipMoveObject::SaveState(TSaveBuffer& buffer) const {
  TImageObject::SaveState(buffer);
  // Left, top, right, bottom: this order and the four 32-bit values are what LoadState reads back
  // as a rectangle.
  for (int32_t v : {clipRect_.left, clipRect_.top, clipRect_.right, clipRect_.bottom}) buffer.WriteInt(v);
}

bool TClipMoveObject::LoadState(TSaveBuffer& buffer) {
  if (!TImageObject::LoadState(buffer)) return false;
  TRect rect;
  // Four values of 4 bytes make 16. A shorter read fails before clipRect_ is touched, so the old
  // clipping stays.
  if (buffer.ReadRect(rect) != 16) return false;
  clipRect_ = rect;
  // Gets the member's address and not that of the local rectangle, which ends with this call.
  SetClipRect(&clipRect_);
  return true;
}

bool TClipMoveObject::LoadXml(TiXmlElement* element, bool withChildren) {
  TImageObject::LoadXml(element, withChildren);
  // Without the attribute the rectangle is 0, 0, 0, 0, and it is set as the clip rectangle all the
  // same.
  clipRect_ = ReadXmlIntRect(element, "clip_rect", TRect(0, 0, 0, 0));
  SetClipRect(&clipRect_);
  return true;
}

// ---- sound settings

namespace {
// Looks among this object's own children, not in the whole window, and gives null for a missing
// slider or another class.
TSliderImage* ChildSlider(TSceneObject* parent, const char* id) {
  TSceneObject* object = parent->Children().FindById(str(id));
  return object && object->IsKindOf(TSliderImage::StaticClassId()) ? static_cast<TSliderImage*>(object) : nullptr;
}
}  // namespace

// Lets the player hear a level while moving a slider. The knob's value is used where there is a
// knob, else the slider's own; nothing is stored, so Cancel can return to the saved levels.
void TSoundSettingsObject::OnSliderChanged() {
  TSoundManager* sound = TSoundManager::Instance();
  if (!sound) return;
  if (TSliderImage* slider = ChildSlider(this, "sound_slider"))
    sound->SetGroupVolume(kSoundGroupEffects, slider->Knob() ? slider->Knob()->Value().x : slider->GetValue().x);
  if (TSliderImage* slider = ChildSlider(this, "music_slider"))
    sound->SetGroupVolume(kSoundGroupMusic, slider->Knob() ? slider->Knob()->Value().x : slider->GetValue().x);
  // Called after both groups have been updated, so the media take the new levels together.
  MediaServices().ApplyVolumes();
}

// Sets each knob to the value it already holds. The group volumes are not touched here.
void TSoundSettingsObject::OnSliderReleased() {
  for (const char* id : {"sound_slider", "music_slider"})
    if (TSliderImage* slider = ChildSlider(this, id))
      if (TSliderKnobImage* knob = slider->Knob()) knob->SetValue(knob->Value());
}

// ---- registration

void RegisterMenuSceneClasses() {
  // The strings are the class names by which scenes ask for these objects, so registration has to
  // come before such a scene is loaded.
  RegisterSceneObjectClass("TCheckBoxObject", &CreateSceneObjectOf<TCheckBoxObject>);
  RegisterSceneObjectClass("TFullScreenCheckBoxObject", &CreateSceneObjectOf<TFullScreenCheckBoxObject>);
  RegisterSceneObjectClass("TPressInterfaceImage", &CreateSceneObjectOf<TPressInterfaceImage>);
  RegisterSceneObjectClass("TClipMoveObject", &CreateSceneObjectOf<TClipMoveObject>);
  RegisterSceneObjectClass("TSoundSettingsObject", &CreateSceneObjectOf<TSoundSettingsObject>);
}

}  // namespace QB50
