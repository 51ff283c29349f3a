// The game's menus and dialogs: scene windows whose scene's buttons call Lua functions bound here, which turn
// clicks into game events, profile and option changes. Texts a menu puts into its scene are kept by object id
// (Text) until the scene's text objects show them.
#pragma once

#include <map>
#include <vector>

#include "game/scene/image_object.h"
#include "game/scene/interface_image.h"
#include "game/scene/slider_image.h"
#include "game/shell/game_object.h"
#include "game/shell/scene_window.h"

namespace QB50 {

// The list of a menu: its records' texts and the chosen one (-1 none).
struct TMenuList {
  std::vector<str> records;
  int chosen = -1;
  const str* Chosen() const { return chosen >= 0 && chosen < int(records.size()) ? &records[size_t(chosen)] : nullptr; }
};

class TMenuWindow : public TSceneWindow {
 public:
  // The text given to an object of the scene, and whether it is a string-table key.
  struct Text {
    str text;
    bool localized = false;
  };
  const Text* GetText(const char* id) const;

 protected:
  // To close: the closing animation, after which the scene's script closes the window.
  void Close() { Disappear(); }
  // Pops the top modal window.
  static void PopTop();
  void SetText(const char* id, const str& text, bool localized);
  // The list shown in the scene's list box "list_box", when it has one.
  void ShowList(const TMenuList& list) const;
  // The record chosen in the scene's list box, read into the list (a scene without one keeps the list's own).
  void ReadChoice(TMenuList& list) const;
  // The text of the edit field of that id, when the scene has one; else the fallback.
  str EditText(const char* id, const str& fallback) const;
  void SetEditText(const char* id, const str& text) const;
  // A menu over the game keeps the current music and ambience and plays the menu's own ("main_menu"); going
  // back to the game plays the kept ones again.
  void KeepSchemes();
  void RestoreSchemes();

 private:
  std::map<str, Text> texts_;
  str keptMusic_;
  str keptAmbient_;
};

// The main and pause menu.
class TPauseMenu : public TMenuWindow {
 public:
  enum Action : int { kNone = 0, kResume = 1, kNewGame = 3 };

  static void* ClassId();
  const char* GetClassName() const override { return "TPauseMenu"; }
  bool IsKindOf(TWindowClassId id) const override { return id == &TPauseMenu::ClassId || TMenuWindow::IsKindOf(id); }

  void PostChildrenInit(TWindowStyle& style) override;
  // Refreshes after profile changes; runs the pending action once the scene has ended.
  bool Animate() override;

  void Refresh();
  void GameEvent(str name);
  void GameEventStr(str name, str argument);
  void DebugMinigame(str name);
  void OnNewGameButtonClick();
  void OnResumeGameButtonClick();
  void OnLoadGameButtonClick();
  void OnSaveGameButtonClick();
  void OnOptionsButtonClick();
  void OnCreditsButtonClick();
  void OnProfileButtonClick();
  void OnContinueButtonClick();
  void OnQuitGameButtonClick();

  int PendingAction() const { return pending_; }

 private:
  void RunPendingAction();

  int pending_ = kNone;
};

// Confirmation dialogs: their texts come from gDialogTable; their buttons call the handlers given there.
class TYesNoDlg : public TMenuWindow {
 public:
  static void* ClassId();
  const char* GetClassName() const override { return "TYesNoDlg"; }
  bool IsKindOf(TWindowClassId id) const override { return id == &TYesNoDlg::ClassId || TMenuWindow::IsKindOf(id); }
  void Init(TWindowStyle& style) override;
};

class TOkDlg : public TMenuWindow {
 public:
  static void* ClassId();
  const char* GetClassName() const override { return "TOkDlg"; }
  bool IsKindOf(TWindowClassId id) const override { return id == &TOkDlg::ClassId || TMenuWindow::IsKindOf(id); }
  void Init(TWindowStyle& style) override;
};

class TCreditsScreen : public TMenuWindow {
 public:
  static void* ClassId();
  const char* GetClassName() const override { return "TCreditsScreen"; }
  bool IsKindOf(TWindowClassId id) const override {
    return id == &TCreditsScreen::ClassId || TMenuWindow::IsKindOf(id);
  }
  void PostChildrenInit(TWindowStyle& style) override;
  void OnOkButtonClick() { Close(); }
};

// Saving: new, rename, delete and overwrite saves of the current player (the autosave is not listed).
class TSavesScreen : public TMenuWindow {
 public:
  static void* ClassId();
  const char* GetClassName() const override { return "TSavesScreen"; }
  bool IsKindOf(TWindowClassId id) const override { return id == &TSavesScreen::ClassId || TMenuWindow::IsKindOf(id); }
  void PostChildrenInit(TWindowStyle& style) override;
  bool OnMouseDown(const TPoint& p) override;

  void RefreshList();
  void OnOkButtonClick() { Close(); }
  void OnNewButtonClick();
  void OnOkInEditWndButtonClick();
  void OnRenameButtonClick();
  void OnDeleteButtonClick();
  void OnRewriteButtonClick();

  TMenuList& List() { return list_; }
  // How many saves the list shows.
  int listSlots = 8;
  str editText;

 private:
  void ShowChoiceButtons();

  int editMode_ = 1;
  TMenuList list_;
};

// Loading: every save of the current player, the autosave included.
class TLoadsScreen : public TMenuWindow {
 public:
  static void* ClassId();
  const char* GetClassName() const override { return "TLoadsScreen"; }
  bool IsKindOf(TWindowClassId id) const override { return id == &TLoadsScreen::ClassId || TMenuWindow::IsKindOf(id); }
  void PostChildrenInit(TWindowStyle& style) override;
  bool OnMouseDown(const TPoint& p) override;

  void OnOkButtonClick();
  void OnCancelButtonClick() { Close(); }

  TMenuList& List() { return list_; }

 private:
  TMenuList list_;
};

// The scrolling help text; closing it returns to the game.
class TTutorialMenu : public TMenuWindow {
 public:
  static void* ClassId();
  const char* GetClassName() const override { return "TTutorialMenu"; }
  bool IsKindOf(TWindowClassId id) const override {
    return id == &TTutorialMenu::ClassId || TMenuWindow::IsKindOf(id);
  }
  void PostChildrenInit(TWindowStyle& style) override;
  bool Animate() override;
  // The wheel scrolls the text; the event goes on to the windows below.
  bool OnMouseButton(const TPoint& p, int button) override;

  void OnResumeGameButtonClick();
  void OnUIControlMessage(str name, int value);

 private:
  int closePending_ = 1;
};

// What the debug window asks of the adventure content, which installs it: inventory notices, whether a frame
// root is one the inventory picks, and task actions ("add_item", "add_path", "walk", "remove_path").
class TCheatContent {
 public:
  virtual ~TCheatContent() = default;
  // kind 3 money taken, 4 money given.
  virtual void MoneyNotice(int kind) = 0;
  virtual void SpecialItemNotice(const str& item, bool added) = 0;
  virtual bool IsPickedFrame(const str& frameRoot) = 0;
  virtual void RunTaskAction(const char* action, const str& text) = 0;
};
void SetCheatContent(TCheatContent* content);

// The debug window: money, items and walks typed as commands.
class TCheatMenu : public TMenuWindow {
 public:
  enum Action : int { kNone = 0, kResume = 1, kAdd = 2, kWalk = 3 };

  static void* ClassId();
  const char* GetClassName() const override { return "TCheatMenu"; }
  bool IsKindOf(TWindowClassId id) const override { return id == &TCheatMenu::ClassId || TMenuWindow::IsKindOf(id); }
  void Init(TWindowStyle& style) override;
  void PostChildrenInit(TWindowStyle& style) override;
  bool Animate() override;

  void GameEvent(str name) { GameObject::Instance().SendGameEvent(name); }
  void GameEventStr(str name, str argument) { GameObject::Instance().SendGameEvent(name, argument); }
  void OnResumeGameButtonClick();
  void OnAddInEditWndButtonClick();
  void OnWalkInEditWndButtonClick();

  // The edit field's text where the scene has none.
  str editText;

 private:
  void RunAction();
  void Add(const str& command);
  void Walk(const str& command);

  int action_ = kNone;
  str command_;
  bool editCleared_ = false;
};

// Player profiles: choose, create, rename and delete.
class TChoosePlayerScreen : public TMenuWindow {
 public:
  enum AfterOk : int { kClose = 0, kStartNewGame = 1, kLoad = 2 };
  static constexpr int kMaxProfiles = 11;

  static void* ClassId();
  const char* GetClassName() const override { return "TChoosePlayerScreen"; }
  bool IsKindOf(TWindowClassId id) const override {
    return id == &TChoosePlayerScreen::ClassId || TMenuWindow::IsKindOf(id);
  }
  void PostChildrenInit(TWindowStyle& style) override;

  void Refresh();
  void OnOkButtonClick();
  void OnNewButtonClick();
  void OnOkInEditWndButtonClick();
  void OnRenameButtonClick();
  void OnDeleteButtonClick();

  TMenuList& List() { return list_; }
  // The edit field's text.
  str editText;

 private:
  int editMode_ = 0;
  int afterOk_ = kClose;
  TMenuList list_;
};

// Sound levels, full screen, autosave and difficulty.
class TOptionsScreen : public TMenuWindow {
 public:
  static void* ClassId();
  const char* GetClassName() const override { return "TOptionsScreen"; }
  bool IsKindOf(TWindowClassId id) const override {
    return id == &TOptionsScreen::ClassId || TMenuWindow::IsKindOf(id);
  }
  void PostChildrenInit(TWindowStyle& style) override;

  void OnOkButtonClick();
  void OnCancelButtonClick();

  // The sliders' knob values, 0..1.
  float soundValue = 0;
  float musicValue = 0;

 private:
  bool fullAtOpening_ = false;
  bool easy_ = false;
};

// Scene objects of the options window.
class TCheckBoxObject : public TImageObject {
 public:
  VEXO_CLASS(TCheckBoxObject, TImageObject)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  bool OnMouseDown(const TPoint& point) override;

  bool IsChecked() const { return checked_; }
  // Sets the flag and shows it ("checked"/"not_checked").
  void SetChecked(bool checked);

 private:
  bool checked_ = false;
};

// Switches the display as soon as it is clicked.
class TFullScreenCheckBoxObject : public TCheckBoxObject {
 public:
  VEXO_CLASS(TFullScreenCheckBoxObject, TCheckBoxObject)
  bool OnMouseDown(const TPoint& point) override;
};

// A menu button that stays down: while pressed, the pointer leaving it runs no leave action.
class TPressInterfaceImage : public TInterfaceImage {
 public:
  VEXO_CLASS(TPressInterfaceImage, TInterfaceImage)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  void EnterState(TSceneObjectState* state) override;
  void OnMouseOut() override;

  bool IsPressed() const { return pressed_; }

 private:
  bool pressed_ = false;
};

// Scrolls its children inside a fixed rectangle (the credits): it and its children draw clipped to it.
class TClipMoveObject : public TImageObject {
 public:
  VEXO_CLASS(TClipMoveObject, TImageObject)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;

  const TRect& ClipRectangle() const { return clipRect_; }

 private:
  TRect clipRect_{0, 0, 0, 0};
};

// The parent of the options' two sliders: moving a knob plays at the new volume at once (nothing is stored).
class TSoundSettingsObject : public TImageObject, public TSliderAbstractParent {
 public:
  VEXO_CLASS(TSoundSettingsObject, TImageObject)

  void OnSliderChanged() override;
  void OnSliderReleased() override;
};

// Registers the menus' scene-object classes.
void RegisterMenuSceneClasses();

}  // namespace QB50
