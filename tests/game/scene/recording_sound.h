// A sound manager for tests: every sound asked for exists, and what the objects do with sounds and their
// instances is written to one ordered log ("get name?group=0", "kill name", "play name loop", "volume name 0.5").
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/runtime/str_format.h"
#include "core/sound/sound_manager.h"

namespace QB50::test {

class RecordingSoundManager : public TSoundManager {
 public:
  class Instance : public TSoundInstance {
   public:
    Instance(RecordingSoundManager* owner, std::string name) : owner_(owner), name_(std::move(name)) {}
    void SetVolumeScale(float factor) override {
      owner_->log.push_back(StrPrintf("volume %s %.2f", name_.c_str(), double(factor)).CStr());
    }

   private:
    RecordingSoundManager* owner_;
    std::string name_;
  };

  class Sound : public TSound {
   public:
    Sound(RecordingSoundManager* owner, std::string name) : owner_(owner), name_(std::move(name)) {}
    TSoundInstanceRef CreateInstance(bool loop, float fadeIn) override {
      owner_->log.push_back("play " + name_ + (loop ? " loop" : " once") + (fadeIn > 0 ? " fade" : ""));
      return std::make_shared<Instance>(owner_, name_);
    }
    void KillInstances() override { owner_->log.push_back("kill " + name_); }

   private:
    RecordingSoundManager* owner_;
    std::string name_;
  };

  TSoundRef LoadSound(const str& name, bool loadNow) override {
    (void)loadNow;
    log.push_back(std::string("get ") + name.CStr());
    std::string plain = name.CStr();
    plain = plain.substr(0, plain.find('?'));
    if (plain == "missing") return TSoundRef();
    return std::make_shared<Sound>(this, plain);
  }
  float GetGroupVolume(int group) const override { return group == 0 ? 0.75f : 1.0f; }

  std::vector<std::string> log;
};

}  // namespace QB50::test
