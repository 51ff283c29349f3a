// The sound thread servicing live instances while the main thread reads them, kills them and drops their sounds.
// Run under the thread checker (make tsan), where any of these touching a field the thread uses without the
// thread's lock is reported.
#include "core/sound/sound_thread.h"

#include <gtest/gtest.h>

#include "core/runtime/log.h"
#include "core/runtime/settings.h"
#include "core/sound/sound_manager.h"
#include "platform/offline_audio.h"
#include "platform/system.h"
#include "tests/core/sound/ogg_maker.h"
#include "tests/test_support.h"

namespace {

using namespace QB50;

TEST(SoundThread, InstancesKilledOnTheMainThreadWhileTheThreadServicesThem) {
  TestSupport::TempFolder folder;
  LogInit(folder.Path().c_str());
  RegisterOggDecoder();
  SoundTest::WriteFile(folder.Path() + "/tone.ogg", SoundTest::MakeOgg(1, 11025, 3.0));
  // Instances of a group keep their sound weakly: one whose sound is gone is killed by the thread itself.
  SetSetting("warnondeadsound", "1");
  {
    // The offline device's cursors stand still, so no instance ends by itself.
    TSoundManager manager(Platform::OfflineSoundDeviceCreator(), true);
    for (int i = 0; i < 24; ++i) {
      TSoundRef sound = TSound::Get(str(("::" + folder.Path() + "/tone?group=3").c_str()), true);
      ASSERT_TRUE(sound);
      TSoundInstanceRef instance = sound->CreateInstance(false, 0);
      ASSERT_TRUE(instance);
      // Passes of the thread fill and start it meanwhile (how many does not matter).
      Platform::SleepMs(2 * kSoundServiceMs);
      // What the state report reads of each live instance.
      EXPECT_GE(instance->GetVolume(), 0.0f);
      if (i % 2) sound.reset();
      instance->Kill(0);
      EXPECT_TRUE(instance->IsKilled());
      EXPECT_TRUE(instance->IsDonePlaying());
      // A pass of the thread lets the killed instance go.
      std::weak_ptr<TSoundInstance> gone = instance;
      instance.reset();
      for (int wait = 0; wait < 60000 && !gone.expired(); ++wait) Platform::SleepMs(1);
      EXPECT_TRUE(gone.expired()) << i;
    }
  }
  SetSetting("warnondeadsound", "0");
  LogInit(nullptr);
}

}  // namespace
