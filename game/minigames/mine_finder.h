// The mine finder: a metal detector swept over a field of 17 x 12 cells beeps louder as it nears a hidden
// object; a click digs a hole or, on an object's spot, finds it. Six finds solve the game. The game state is
// kept by a save object in the scene; every activation starts a new game.
#pragma once

#include <vector>

#include "game/scene/image_object.h"
#include "game/scene/simple_image.h"
#include "game/shell/minigame_screen.h"

namespace QB50 {

class TInterfaceImage;

enum MineFinderState : int32_t {
  FinderReady = 0,
  FinderSearching = 2,
  FinderSolved = 3,
  FinderDone = 4,
  FinderLeaving = 5,
};

class TMinigameMineFinderSaveObject : public TImageObject {
 public:
  VEXO_CLASS(TMinigameMineFinderSaveObject, TImageObject)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;

  int32_t state = FinderReady;
};

// A hidden object; its cell in the field is (areaPosX, areaPosY).
class TMinigameMineFinderCorrectObject : public TImageObject {
 public:
  VEXO_CLASS(TMinigameMineFinderCorrectObject, TImageObject)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;

  int32_t areaPosX = 0;
  int32_t areaPosY = 0;
};

// The dug holes: its frame drawn at every point of its list.
class TMinigameMineFinderHoleImage : public TSimpleImage {
 public:
  VEXO_CLASS(TMinigameMineFinderHoleImage, TSimpleImage)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void Draw() override;

  std::vector<TVec2> points;
};

// An image that takes clicks and lets mouse moves pass.
class TMinigameMineFinderSensor : public TImageObject {
 public:
  VEXO_CLASS(TMinigameMineFinderSensor, TImageObject)

  bool OnMouseDown(const TPoint& point) override { (void)point; return true; }
  void OnMouseMove(const TPoint& point) override { (void)point; }
};

// The field: 17 columns by 12 rows of 60-pixel cells from (2, 24).
struct FinderGrid {
  static constexpr int kLeft = 2, kTop = 24, kColumns = 17, kRows = 12, kCellSize = 60, kInnerHalf = 18;
  enum ProbeResult { kBlocked, kDig, kFound };

  struct Placement {
    int32_t x = 0, y = 0;
    TSceneObject* object = nullptr;
  };

  void Clear();
  static TVec2 CellCentre(int column, int row);
  static bool Inside(int column, int row) { return column >= 0 && column < kColumns && row >= 0 && row < kRows; }
  TSceneObject*& Cell(int column, int row) { return cells[size_t(column + kColumns * row)]; }
  // What a click at the point does; a dig blocks the cell and moves the point to its centre. `found` is the
  // object whose spot was hit.
  ProbeResult Probe(TVec2& point, TSceneObject** found);

  std::vector<Placement> placements;
  std::vector<TSceneObject*> cells = std::vector<TSceneObject*>(size_t(kColumns * kRows), nullptr);
  TSceneObject* blockedMarker = nullptr;
};

class TMinigameMineFinderScreen : public TMinigameScreen {
 public:
  const char* GetClassName() const override { return "TMinigameMineFinderScreen"; }
  void ReadConfig(TiXmlDocument& document) override;
  bool Activate() override;
  bool Deactivate() override;
  void ExitMinigame() override;
  bool OnMouseMove(const TPoint& p) override;
  bool OnMouseDown(const TPoint& p) override;
  bool OnMouseUp(const TPoint& p) override;
  bool OnKeyDown(int key, int modifiers) override;
  void Update(double ms) override;
  void Hint() override;

  void StartGame();
  // The distance to the nearest object still hidden, 10000 when none is.
  int NearestHidden(const TPoint& p) const;
  // Plays the sensor sound of the distance's level; 0 or less silences it.
  void SetSensor(int distance);
  int32_t State() const;

  bool active = false;
  TMinigameMineFinderSaveObject* saveObject = nullptr;
  TSceneObject* finder = nullptr;
  TSceneObject* hint = nullptr;
  TMinigameMineFinderHoleImage* hole = nullptr;
  int32_t sensorLevel = -1;
  str contoursNames;
  FinderGrid grid;
  std::vector<TSceneObject*> correctObjects;
  // Per object of correctObjects: whether it was found. The hint takes the first not found.
  std::vector<bool> found;
  int32_t foundCount = 0;
  int32_t findsNeeded = 6;
  std::vector<TInterfaceImage*> sensorSounds;

 protected:
  void ForgetObjectsOf(const TScene* scene) override;

 private:
  // Whether the scene holds the objects the game needs (StartGame logs when it does not).
  bool Playing() const { return saveObject != nullptr; }
  void SetState(int32_t state);
  void Follow(const TPoint& p);
  void ForgetGame();
};

void RegisterMineFinderClasses();

}  // namespace QB50
