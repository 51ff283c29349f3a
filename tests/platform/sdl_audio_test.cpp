// The SDL audio back end on SDL's dummy driver: a buffer plays to its end; a stepped output (on the disk driver)
// plays what its steps mixed; an unknown driver gives SDL's reason.
#include "platform/sdl_audio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "tests/test_support.h"

namespace {

using namespace Platform;

std::vector<int16_t> ReadSamples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples(bytes.size() / sizeof(int16_t));
  if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(int16_t));
  return samples;
}

// A buffer of the device holding the samples (a constant tone, or `content` when given), of the given channels
// and rate.
std::unique_ptr<SoundBuffer> ToneBuffer(SoundDevice& device, int channels, uint32_t rate, std::size_t samples,
                                        const std::vector<int16_t>* content = nullptr) {
  const WaveFormat format = PcmFormat(channels, rate);
  BufferDesc desc;
  desc.flags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN;
  desc.bufferBytes = uint32_t(samples * sizeof(int16_t));
  desc.format = &format;
  std::unique_ptr<SoundBuffer> buffer;
  if (device.CreateSoundBuffer(desc, buffer) != DS_OK) return nullptr;
  void *p1 = nullptr, *p2 = nullptr;
  uint32_t n1 = 0, n2 = 0;
  if (buffer->Lock(0, desc.bufferBytes, &p1, &n1, &p2, &n2, 0) != DS_OK) return nullptr;
  const std::vector<int16_t> tone = content ? *content : std::vector<int16_t>(samples, 3000);
  std::memcpy(p1, tone.data(), n1);
  if (buffer->Unlock(p1, n1, p2, n2) != DS_OK) return nullptr;
  return buffer;
}

TEST(SdlAudio, PlaysABufferToItsEndOnTheDummyDriver) {
  TestSupport::ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
  std::unique_ptr<SoundDevice> device;
  std::string why;
  ASSERT_EQ(CreateSdlSoundDevice(device, &why), DS_OK) << why;
  EXPECT_EQ(device->GetDriverName(), "dummy");

  // A tenth of a second of mono at 22,050 Hz, played once.
  std::unique_ptr<SoundBuffer> buffer = ToneBuffer(*device, 1, 22050, 2205);
  ASSERT_TRUE(buffer);

  const uint64_t before = device->GetFramesOut();
  ASSERT_EQ(buffer->Play(0), DS_OK);
  uint32_t status = DSBSTATUS_PLAYING;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((status & DSBSTATUS_PLAYING) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
  }
  EXPECT_EQ(status, 0u) << "still playing after 10 s";
  EXPECT_GE(device->GetFramesOut() - before, 4410u);
  // The buffer outlives the device: releasing it afterwards is safe.
  device.reset();
  buffer.reset();
}

// A stepped output on SDL's disk driver, writing to a file of a folder of its own.
struct SteppedDiskOutput {
  TestSupport::TempFolder folder;
  const std::string file = folder.Path() + "/output.raw";
  TestSupport::ScopedEnv driver{"SDL_AUDIODRIVER", "disk"};
  TestSupport::ScopedEnv path{"SDL_DISKAUDIOFILE", file.c_str()};
  std::unique_ptr<SoundDevice> device;
  std::string why;
  const int32_t opened = CreateSdlSoundDevice(device, &why, true);
};

// Stepped, the output is what the steps mixed, in order: SDL's disk driver, whose thread asks for frames from the
// start, writes no silence before the first step's, and nothing is mixed without a step.
TEST(SdlAudio, ASteppedOutputPlaysWhatItsStepsMixedAndNothingElse) {
  SteppedDiskOutput output;
  ASSERT_EQ(output.opened, DS_OK) << output.why;
  std::unique_ptr<SoundDevice>& device = output.device;
  const std::string& file = output.file;

  // A stereo tone at the output's rate, looped: the output is the tone itself.
  const std::vector<int16_t> tone(std::size_t(kSdlAudioFrames) * 2, 3000);
  std::unique_ptr<SoundBuffer> buffer = ToneBuffer(*device, 2, 44100, tone.size());
  ASSERT_TRUE(buffer);
  ASSERT_EQ(buffer->Play(DSBPLAY_LOOPING), DS_OK);

  // Time without steps plays nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(device->GetFramesOut(), 0u);
  device->AdvanceOutput(kSdlAudioFrames);
  EXPECT_EQ(device->GetFramesOut(), uint64_t(kSdlAudioFrames));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::vector<int16_t> written;
  while (written.size() < tone.size() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    written = ReadSamples(file);
  }
  EXPECT_EQ(device->GetFramesOut(), uint64_t(kSdlAudioFrames));
  ASSERT_GE(written.size(), tone.size());
  EXPECT_EQ(std::vector<int16_t>(written.begin(), written.begin() + std::ptrdiff_t(tone.size())), tone);
  // The device goes though its callback waits for a step that never comes.
  device.reset();
  buffer.reset();
}

TEST(SdlAudio, SteppedOutputPlaysStepsOfDifferentSizesInOrder) {
  SteppedDiskOutput output;
  ASSERT_EQ(output.opened, DS_OK) << output.why;
  std::unique_ptr<SoundDevice>& device = output.device;
  const std::string& file = output.file;

  // A ramp at the output's rate, a callback and a half long, looped. A long step, a wait until the output has
  // played some of it, and a short step: three callbacks, the ramp running on unbroken.
  std::vector<int16_t> ramp(std::size_t(kSdlAudioFrames) * 3);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = int16_t(int(i % 2000) - 1000);
  std::unique_ptr<SoundBuffer> buffer = ToneBuffer(*device, 2, 44100, ramp.size(), &ramp);
  ASSERT_TRUE(buffer);
  ASSERT_EQ(buffer->Play(DSBPLAY_LOOPING), DS_OK);
  const std::size_t callback = std::size_t(kSdlAudioFrames) * 2;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto waitFor = [&](std::size_t samples) {
    while (ReadSamples(file).size() < samples && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  device->AdvanceOutput(kSdlAudioFrames * 2);
  waitFor(callback);
  device->AdvanceOutput(kSdlAudioFrames);
  waitFor(3 * callback);
  // Closed, the output plays nothing further of the steps: after them comes silence.
  device.reset();
  buffer.reset();
  const std::vector<int16_t> written = ReadSamples(file);
  ASSERT_GE(written.size(), 3 * callback);
  for (std::size_t i = 0; i < written.size(); ++i) {
    const int16_t expected = i < 3 * callback ? ramp[i % ramp.size()] : 0;
    ASSERT_EQ(written[i], expected) << "sample " << i;
  }
}

TEST(SdlAudio, AnUnknownDriverFailsWithSdlsReason) {
  TestSupport::ScopedEnv driver("SDL_AUDIODRIVER", "no-such-driver");
  std::unique_ptr<SoundDevice> device;
  std::string why;
  EXPECT_EQ(CreateSdlSoundDevice(device, &why), DSERR_NODRIVER);
  EXPECT_FALSE(device);
  EXPECT_FALSE(why.empty());
  EXPECT_EQ(CreateNoSoundDevice(device), DSERR_NODRIVER);
  EXPECT_FALSE(device);
}

}  // namespace
