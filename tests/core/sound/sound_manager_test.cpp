// The sound manager's device: made at construction, published through GetDirectSound, logged when missing.
#include "core/sound/sound_manager.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/runtime/log.h"
#include "platform/offline_audio.h"
#include "tests/test_support.h"

namespace {

using namespace QB50;

std::string ReadLog() {
  std::ifstream in(GetLogPath().CStr());
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(SoundManager, WithoutASoundDeviceItLogsTheErrorAndHasNoDevice) {
  TestSupport::TempFolder folder;
  LogInit(folder.Path().c_str());
  {
    TSoundManager manager(Platform::CreateNoSoundDevice);
    EXPECT_EQ(GetDirectSound(), nullptr);
  }
  EXPECT_NE(ReadLog().find("DX Error: DSERR_NODRIVER (0x88780078), File sounddevice, Line "), std::string::npos)
      << ReadLog();
  LogInit(nullptr);
}

TEST(SoundManager, PublishesTheDeviceItMadeUntilItGoes) {
  Platform::OfflineSoundDevice* made = nullptr;
  {
    TSoundManager manager(Platform::OfflineSoundDeviceCreator(&made));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(GetDirectSound(), made);
    EXPECT_EQ(GetDirectSound()->SetCooperativeLevel(0, kSoundPriorityLevel), Platform::DS_OK);
  }
  EXPECT_EQ(GetDirectSound(), nullptr);
  // The plain manager of the tests makes no device.
  TSoundManager plain;
  EXPECT_EQ(GetDirectSound(), nullptr);
}

TEST(SoundManager, AStepMovesTheOutputOnByItsTimeAndNoMore) {
  Platform::OfflineSoundDevice* made = nullptr;
  TSoundManager manager(Platform::OfflineSoundDeviceCreator(&made), false);
  ASSERT_NE(made, nullptr);
  // 15 ms is 661.5 frames at 44,100 Hz: the halves add up, step by step.
  manager.Step(15);
  EXPECT_EQ(made->GetFramesOut(), 661u);
  manager.Step(15);
  EXPECT_EQ(made->GetFramesOut(), 1323u);
  for (int i = 0; i < 198; ++i) manager.Step(15);
  EXPECT_EQ(made->GetFramesOut(), 132300u);  // three seconds
}

}  // namespace
