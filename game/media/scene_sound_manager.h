// The scene sounds (group 110) across screen changes and pauses, and the voice lines of the dialog layer and the
// panel.
#pragma once

#include <cstdint>
#include <memory>

#include "core/runtime/str.h"
#include "core/runtime/task.h"

namespace QB50 {

class TSceneSoundManager;

// Runs the scene sound manager's tick every 15 ms; it ends by itself once the manager is gone.
class TAnimateManagerTickerTask : public TAnimTask {
 public:
  TAnimateManagerTickerTask(TSceneSoundManager* manager, const std::shared_ptr<int>& life);
  bool Animate() override;

 private:
  TSceneSoundManager* manager_;
  std::weak_ptr<int> life_;
};

class TSceneSoundManager {
 public:
  static constexpr int kGroup = 110;
  static constexpr float kTransitionMs = 300.0f;

  TSceneSoundManager();
  virtual ~TSceneSoundManager() = default;
  TSceneSoundManager(const TSceneSoundManager&) = delete;
  TSceneSoundManager& operator=(const TSceneSoundManager&) = delete;
  // Made at the first use, with the application's ticker; Destroy ends it (the game's shutdown).
  static TSceneSoundManager& Instance();
  static void Destroy();

  virtual void Tick();
  virtual void Pause(bool pause);
  virtual void OnTransitionDone() {}
  virtual int GetMasterGroup() const { return 0; }
  // "From" as a screen goes, "To" as the next one comes.
  void ApplyTransition(const str& kind);
  // The sound emitters of the current screen's scene at that index ("scene_action_sound_box") muted or not.
  void SetSoundBoxVolume(int sceneIndex, bool muted);

  const str& GetMode() const { return mode_; }
  bool IsTransitionActive() const { return transitionActive_; }
  bool IsFading() const { return fading_; }
  bool IsStopped() const { return stopped_; }
  float GetLevel() const { return level_; }

 private:
  float MasterLevel() const;

  float level_ = 1.0f;
  bool fading_ = false;
  bool stopped_ = false;
  bool transitionActive_ = false;
  float progress_ = 0;
  float fadeSpeed_ = 0.05f;
  float fadeStep_ = 0.05f;
  uint32_t transitionStart_ = 0;
  float transitionDuration_ = kTransitionMs;
  str mode_;
  std::shared_ptr<int> life_;
};

class TDialogSoundManager {
 public:
  virtual ~TDialogSoundManager() = default;
  static TDialogSoundManager& Instance();

  virtual void Pause(bool pause);
  virtual void PlayOnDialogLayer(const str& line);
  virtual void PlayOnPanel(const str& line);
  // The sound file of a voice line.
  static str LineFile(const str& line);

 private:
  void Play(int sceneIndex, const str& line);
};

}  // namespace QB50
