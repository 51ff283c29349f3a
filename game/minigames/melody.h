// The melody game: an example plays a fixed melody of 15 notes; the player fills the 15 tabs of a row, each with
// one of 7 instruments, and plays the row back. A row that matches the melody shows the success result; a full
// wrong row shows the failure result and is emptied. The rules live in one program-wide game record; the screen
// fires no task event: what follows a result is the scene's own states and scripts.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "core/sound/sound.h"
#include "game/scene/image_object.h"
#include "game/scene/interface_image.h"
#include "game/shell/minigame_screen.h"

namespace QB50 {

class TMinigameMelodyTabItem;
class TMinigameMelodySensor;

enum MelodyState : int32_t {
  MelodyIntro = 0,
  MelodyPlayingPlayer = 2,
  MelodyPlayingExample = 3,
  MelodyChooseTab = 4,
  MelodyTabClicked = 5,
  MelodyChooseInstrument = 6,
  MelodyInstrumentClicked = 10,
  MelodyShowCorrect = 11,
  MelodyShowWrong = 12,
};

// A duration list of the screen file ("instr_times", "orig_times"): integer milliseconds, each followed by ";";
// the first value is kind 7's, the seventh kind 1's. A last value without its ";" is dropped unless it is the
// only one; values past the seventh are ignored; numbers outside the int32 range saturate.
std::map<int32_t, int32_t> ParseMelodyTimes(const str& text);

// The index a tab's id gives: its last two characters without an underscore, as an integer; -1 when empty.
int32_t MelodyTabIndex(const str& id);

struct TMelodyGameState {
  struct Note {
    int32_t kind = 0;
    int32_t duration = 0;
  };

  // The record, made on first use.
  static TMelodyGameState& Instance();
  // A fresh record in place of the old one.
  static void Renew();
  static void Destroy();

  void ClearSlots();
  // The lowest empty slot where the melody has a note; -1 when none.
  int32_t FirstEmptySlot() const;
  void SetSlot(int32_t slot, int32_t kind);
  // Starts the object's sound anew as the current note.
  void PlayObjectSound(TSceneObject* object);
  // Stops the current note (when it still plays) with the fade-out in seconds.
  void StopCurrentSound(float fadeOut);

  int32_t state = MelodyIntro;
  int32_t resumeState = MelodyIntro;
  bool exampleRequested = false;
  bool playerRequested = false;
  bool melodyCorrect = false;
  bool keySignal = false;
  int32_t chosenTab = -1;
  int32_t hoverFilledTab = -1;
  int32_t hoverEmptyTab = -1;
  int32_t chosenKind = -1;
  int32_t elapsed = 0;
  std::map<int32_t, Note> playQueue;
  std::vector<int32_t> melody{7, 6, 7, 6, 3, 7, 5, 4, 4, 4, 2, 1, 6, 6, 6};
  std::map<int32_t, int32_t> slots;
  std::map<int32_t, TSceneObject*> instrumentsByKind;
  std::map<int32_t, TSceneObject*> soundsByKind;
  std::map<int32_t, int32_t> instrTimes;
  std::map<int32_t, int32_t> origTimes;
  TSoundInstanceRef currentSound;
};

class TMinigameMelodyTabItem : public TImageObject {
 public:
  VEXO_CLASS(TMinigameMelodyTabItem, TImageObject)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  bool OnMouseDown(const TPoint& point) override;
  void OnMouseIn() override;
  void OnMouseOut() override;
  void EnterState(TSceneObjectState* state) override;

  int32_t kind = 0;
  int32_t index = -1;
  int32_t stateCode = 0;
};

class TMinigameMelodyInstrument : public TInterfaceImage {
 public:
  VEXO_CLASS(TMinigameMelodyInstrument, TInterfaceImage)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  bool OnMouseDown(const TPoint& point) override;
  void OnMouseIn() override;
  void OnMouseOut() override;

  int32_t kind = 0;
};

// The example and player buttons.
class TMinigameMelodyButtomObject : public TInterfaceImage {
 public:
  VEXO_CLASS(TMinigameMelodyButtomObject, TInterfaceImage)

  bool OnMouseDown(const TPoint& point) override;
  bool OnMouseUp(const TPoint& point) override;
  void OnMouseIn() override;
  void OnMouseOut() override;
  void EnterState(TSceneObjectState* state) override;
};

// The marker that runs along the progress bars while a performance plays.
class TMinigameMelodySensor : public TImageObject {
 public:
  VEXO_CLASS(TMinigameMelodySensor, TImageObject)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;

  // Moves the sensor; the bar of the performance that plays stretches from its own x to it.
  void MoveTo(const TVec2& pos);
  void SetStart(const TVec2& pos);

  TSceneObject* barPlayer = nullptr;
  TSceneObject* barExample = nullptr;
  TVec2 startPos;
};

class TMinigameMelodyKeyObject : public TImageObject {
 public:
  VEXO_CLASS(TMinigameMelodyKeyObject, TImageObject)

  void EnterState(TSceneObjectState* state) override;
};

class TMinigameMelodyScreen : public TMinigameScreen {
 public:
  ~TMinigameMelodyScreen() override;

  const char* GetClassName() const override { return "TMinigameMelodyScreen"; }
  void ReadConfig(TiXmlDocument& document) override;
  bool Activate() override;
  bool Deactivate() override;
  void Update(double ms) override;
  void Hint() override;

  // Sets the round up in scene 0; false (logged) when the scene lacks an object the game needs.
  bool InitGame();
  // Slot i becomes the chosen one.
  void ChooseTab(int32_t slot);

  static constexpr int32_t tabCount = 15;
  static constexpr int32_t instrumentCount = 7;
  str instrTimesText;
  str origTimesText;
  TSceneObject* chooseText = nullptr;
  TSceneObject* resultText = nullptr;
  TMinigameMelodySensor* sensor = nullptr;
  std::vector<TSceneObject*> shows;
  std::vector<TSceneObject*> instruments;
  std::vector<TMinigameMelodyTabItem*> tabs;

 protected:
  void ForgetObjectsOf(const TScene* scene) override;

 private:
  void Forget();
  TMinigameMelodyTabItem* TabOfSlot(int32_t slot) const;
  float ShowX(int32_t slot) const;
  void StartExample();
  void StartPlayer();
  void PlayStep(int32_t dt);
  void ChooseStep();
};

void RegisterMelodyClasses();

}  // namespace QB50
