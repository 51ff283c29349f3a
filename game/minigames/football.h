// The penalty kicks: three shots at a goal whose keeper jumps to one of five zones, right with a chance set per
// shot. The scene's scripts drive each shot's animations and call the screen through Lua globals; the score is
// kept by a save object in the scene, so a game left half-way goes on where it stopped.
#pragma once

#include <vector>

#include "game/scene/image_object.h"
#include "game/shell/minigame_screen.h"

namespace QB50 {

class TBallImage;
class TParticleObject;

class TMinigameFootballSaveObject : public TImageObject {
 public:
  VEXO_CLASS(TMinigameFootballSaveObject, TImageObject)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;

  int32_t keeperZone = -1;
  int32_t shotIndex = 0;
  int32_t shotCount = 3;
  int32_t goals = 0;
  bool keeperRight = false;
  bool finished = false;
  // Percent chances that the keeper picks the ball's zone in shots 1, 2 and 3.
  int32_t chance1 = 90, chance2 = 80, chance3 = 10;
};

class TMinigameFootballScreen : public TMinigameScreen {
 public:
  // The goal mouth.
  static constexpr int kGoalLeft = 220, kGoalTop = 72, kGoalRight = 840, kGoalBottom = 410;

  const char* GetClassName() const override { return "TMinigameFootballScreen"; }
  void ReadConfig(TiXmlDocument& document) override { (void)document; }
  bool Activate() override;
  bool Deactivate() override;
  void Update(double ms) override;

  // The zone of a goal point: 0 left up, 1 left down, 2 right up, 3 right down, 4 centre, -1 outside.
  static int GoalZone(int x, int y);

  void StartGame();
  void InitKeeper();
  void OnBallMouseUp();
  void KeeperDecide(const TVec2& target);
  void StartJump();
  void StartDrop();
  void EndFlyBall();
  void FinishedShoot();
  void EndShoot();
  void OnCloseMGFootballButtonClick();

  bool active = false;
  TMinigameFootballSaveObject* saveObject = nullptr;
  TBallImage* ball = nullptr;
  TSceneObject* fadeBg = nullptr;
  TSceneObject* boots = nullptr;
  TSceneObject* keeper = nullptr;
  TSceneObject* dust = nullptr;
  TSceneObject* dust2 = nullptr;
  std::vector<TSceneObject*> markers;
  std::vector<TParticleObject*> dustParticles;
  std::vector<TParticleObject*> dust2Particles;
  // The updates that found "fade_bg" waiting, for every penalty screen.
  static int32_t fadeWaitCounter;

 protected:
  void ForgetObjectsOf(const TScene* scene) override;

 private:
  void ForgetGame();
  TSceneObject* Marker(int32_t index) const;
};

void RegisterFootballClasses();

}  // namespace QB50
