// The thimble game: a ball under one of the cups, the cups swapped in pairs along curves for a while, then the
// player stakes 2 money on a cup. The round is not saved; every activation starts a new one.
#pragma once

#include <memory>
#include <vector>

#include "game/scene/image_object.h"
#include "game/shell/minigame_screen.h"

namespace QB50 {

class MinigameThimbleGlass;
class TTextObject;

enum ThimbleRoundState : int32_t {
  ThimbleIntro = 0,
  ThimbleWon = 1,  // also while the ball's cup is shown after a loss
  ThimbleLost = 2,
  ThimbleRevealBall = 3,
  ThimbleAwaitPick = 4,
  ThimbleShuffling = 5,
};

// The one running round, shared by the screen and its cups.
struct ThimbleRound {
  static ThimbleRound& Instance();
  static void Create();
  static void Destroy();

  int32_t state = ThimbleIntro;
  bool swapInProgress = false;
  std::vector<MinigameThimbleGlass*> cups;
};

// A cubic Bezier curve sampled at n evenly spaced parameters, the last sample at its end point.
struct BezierPath {
  void Build(const TVec2& p0, const TVec2& p1, const TVec2& p2, const TVec2& p3, int32_t n);
  void Clear() { points.clear(); }

  TVec2 P0, P1, P2, P3;
  int32_t count = 0;
  std::vector<TVec2> points;
};

class MinigameThimbleGlass : public TImageObject {
 public:
  VEXO_CLASS(MinigameThimbleGlass, TImageObject)

  void EnterState(TSceneObjectState* state) override;
  void Draw() override { TSceneObject::Draw(); }
  bool OnMouseDown(const TPoint& point) override { (void)point; return true; }
  void OnMouseMove(const TPoint& point) override { (void)point; }
  void OnMouseOut() override;
  void OnMouseIn() override;

  TSceneObject* ballHolder = nullptr;
};

class TMinigameThimbleScreen : public TMinigameScreen {
 public:
  TMinigameThimbleScreen();
  ~TMinigameThimbleScreen() override;

  const char* GetClassName() const override { return "TMinigameThimbleScreen"; }
  void ReadConfig(TiXmlDocument& document) override;
  bool Activate() override;
  bool Deactivate() override;
  void ExitMinigame() override;
  bool OnMouseDown(const TPoint& p) override;
  void Update(double ms) override;

  void StartRound();
  void ShuffleStep();

  int32_t moveTime = 10;
  int32_t shuffleElapsed = 0;
  int32_t lastStep = 0;
  int32_t swapSteps = 0;
  int32_t swapIndex = 0;
  bool firstSwap = true;
  int32_t velocityStart = 500;
  int32_t velocityEnd = 1000;
  str cupIds;
  str ballId;
  TSceneObject* ball = nullptr;
  TTextObject* moneyText = nullptr;
  TTextObject* moneyText2 = nullptr;
  TSceneObject* swapSound = nullptr;
  MinigameThimbleGlass* cupA = nullptr;
  MinigameThimbleGlass* cupB = nullptr;
  BezierPath pathA, pathB;

 protected:
  void ForgetObjectsOf(const TScene* scene) override;

 private:
  void ShowMoney();
  void StartSwap();
  void EndSwap();
  void MoveCup(MinigameThimbleGlass* cup, const TVec2& p);
  MinigameThimbleGlass* CupAt(const TPoint& p) const;
  // Drops the round's objects: the scene they belong to is leaving.
  void ForgetRound();
};

void RegisterThimbleClasses();

}  // namespace QB50
