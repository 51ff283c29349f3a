// The software mixer on the offline back end: exact samples for volume, pan, mono, resampling and clipping,
// cursors, locking, bad arguments, and a writer racing the mixer.
#include "platform/sound_mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "platform/offline_audio.h"
#include "tests/platform/sound_mix_reference.h"

namespace {

using namespace Platform;

// A secondary buffer of the format holding the samples (interleaved when stereo).
std::unique_ptr<SoundBuffer> MakeBuffer(SoundDevice& device, int channels, uint32_t rate,
                                        const std::vector<int16_t>& samples) {
  // The format only has to live until CreateSoundBuffer returns here: desc holds a pointer to this
  // local, and the tests above this helper never see either of them.
  const WaveFormat format = PcmFormat(channels, rate);
  BufferDesc desc;
  // SetVolume and SetPan are DirectSound controls that a buffer has to ask for when it is created,
  // so both control flags are set for every test that goes through here.
  desc.flags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_GETCURRENTPOSITION2;
  // Two bytes a sample whatever the channel count, since the list is already interleaved: 441
  // stereo frames are 882 samples and 1,764 bytes.
  desc.bufferBytes = uint32_t(samples.size() * 2);
  desc.format = &format;
  std::unique_ptr<SoundBuffer> buffer;
  EXPECT_EQ(device.CreateSoundBuffer(desc, buffer), DS_OK);
  // ASSERT macros can't be used in a function that returns a value, so a failed creation is
  // recorded by the EXPECT and handed on as null; callers that go on to use the buffer check it
  // with ASSERT_TRUE.
  if (!buffer) return buffer;
  void *p1 = nullptr, *p2 = nullptr;
  uint32_t n1 = 0, n2 = 0;
  // A lock of the whole ring from offset 0 does not cross the end, so the first region holds
  // everything and the copy below needs no second part.
  EXPECT_EQ(buffer->Lock(0, desc.bufferBytes, &p1, &n1, &p2, &n2, 0), DS_OK);
  std::memcpy(p1, samples.data(), n1);
  EXPECT_EQ(buffer->Unlock(p1, n1, p2, n2), DS_OK);
  return buffer;
}

std::vector<int16_t> Constant(std::size_t count, int16_t value) { return std::vector<int16_t>(count, value); }

// Both cursors are byte offsets into the ring, not frames, so the expected values in the tests are
// frame numbers times the frame size.
std::pair<uint32_t, uint32_t> Cursors(SoundBuffer& b) {
  uint32_t play = 0, write = 0;
  EXPECT_EQ(b.GetCurrentPosition(&play, &write), DS_OK);
  return {play, write};
}

uint32_t Status(SoundBuffer& b) {
  uint32_t status = 0;
  EXPECT_EQ(b.GetStatus(&status), DS_OK);
  return status;
}

TEST(SoundMixer, VolumeAndPanScaleEachSideExactly) {
  struct Case {
    // Hundredths of a decibel: -600 is a factor of 10^(-600/2000) = 0.5012, which makes 10000 into
    // 5012. Volume and pan multiply, so -600 with a pan of 600 gives the left side 10^(-1200/2000)
    // = 0.2512, or 2512. A positive pan weakens the left side and a negative one the right.
    int32_t volume, pan;
    int channels;
    int16_t left, right;  // what a constant 10000 becomes
  } cases[] = {
      {0, 0, 2, 10000, 10000},
      {-600, 0, 2, 5012, 5012},       // x 0.501
      {-10000, 0, 2, 0, 0},
      {0, -10000, 2, 10000, 0},       // left only
      {0, 10000, 2, 0, 10000},
      {0, -600, 2, 10000, 5012},
      {-600, 600, 2, 2512, 5012},
      {0, 0, 1, 10000, 10000},        // mono reaches both sides
      {-600, -10000, 1, 5012, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "volume " << c.volume << " pan " << c.pan << " channels " << c.channels);
    // A new device for each case, so that the voice of the case before is not mixed in.
    OfflineSoundDevice device;
    // The ring of 441 frames is shorter than the 1,000 rendered, so the loop's seam is crossed
    // twice, at frames 441 and 882, and has to be as flat as the rest.
    auto b = MakeBuffer(device, c.channels, 44100, Constant(std::size_t(441 * c.channels), 10000));
    ASSERT_TRUE(b);
    ASSERT_EQ(b->SetVolume(c.volume), DS_OK);
    ASSERT_EQ(b->SetPan(c.pan), DS_OK);
    // No case uses 1, so a getter that left its argument untouched would fail the comparison
    // below.
    int32_t volume = 1, pan = 1;
    b->GetVolume(&volume);
    b->GetPan(&pan);
    EXPECT_EQ(volume, c.volume);
    EXPECT_EQ(pan, c.pan);
    ASSERT_EQ(b->Play(DSBPLAY_LOOPING), DS_OK);
    const std::vector<int16_t> out = device.Render(1000);
    for (int i = 0; i < 1000; ++i) {
      ASSERT_EQ(out[2 * i], c.left) << "frame " << i;
      ASSERT_EQ(out[2 * i + 1], c.right) << "frame " << i;
    }
  }
}

TEST(SoundMixer, GainsFollowEveryChangeOfVolumeAndPanInAnyOrder) {
  // Each step sets one control (the volume or the pan, repeated values included); the output then is the
  // constant scaled by both as they stand.
  struct Step {
    // True sets the pan, false the volume. The other control keeps what an earlier step gave it,
    // so the rows depend on their order: after pan -600, volume -600 leaves 5012 on the left and
    // 2512 on the right.
    bool pan;
    int32_t value;
    int16_t left, right;
  } steps[] = {
      {true, -600, 10000, 5012},  {true, -600, 10000, 5012}, {false, -600, 5012, 2512},
      {true, -600, 5012, 2512},   {false, 0, 10000, 5012},   {true, 0, 10000, 10000},
      {true, 600, 5012, 10000},   {false, -600, 2512, 5012}, {false, -600, 2512, 5012},
  };
  OfflineSoundDevice device;
  auto b = MakeBuffer(device, 2, 44100, Constant(441 * 2, 10000));
  ASSERT_TRUE(b);
  ASSERT_EQ(b->Play(DSBPLAY_LOOPING), DS_OK);
  // The buffer plays on through all the steps, so a gain worked out once at Play, or refreshed by
  // one of the two setters alone, would show up here.
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << (step.pan ? "pan " : "volume ") << step.value);
    ASSERT_EQ(step.pan ? b->SetPan(step.value) : b->SetVolume(step.value), DS_OK);
    const std::vector<int16_t> out = device.Render(100);
    EXPECT_EQ(out[0], step.left);
    EXPECT_EQ(out[1], step.right);
    // Samples 198 and 199 are frame 99, the last of the hundred: the new gains have to hold from
    // the first frame rendered after the call to the end of the piece.
    EXPECT_EQ(out[198], step.left);
    EXPECT_EQ(out[199], step.right);
  }
}

TEST(SoundMixer, HalfRateBufferKeepsItsDurationAndAConstantStaysConstant) {
  OfflineSoundDevice device;
  // One second at 22,050 Hz, played once.
  auto b = MakeBuffer(device, 1, 22050, Constant(22050, 1234));
  ASSERT_TRUE(b);
  ASSERT_EQ(b->Play(0), DS_OK);
  // The position moves half a source frame for each output frame, so 22,050 frames last exactly
  // 44,100. Output frame 44,099 reads position 22,049.5, beyond the last source frame, and still
  // has to give 1234 rather than fade towards silence; the 100 extra frames show the silence after
  // it.
  const std::vector<int16_t> out = device.Render(44100 + 100);
  for (int i = 0; i < 44100; ++i) ASSERT_EQ(out[2 * i], 1234) << "frame " << i;
  for (int i = 44100; i < 44200; ++i) ASSERT_EQ(out[2 * i], 0) << "frame " << i;
  EXPECT_EQ(Status(*b), 0u);
}

TEST(SoundMixer, LoudSumsClipInsteadOfWrapping) {
  OfflineSoundDevice device;
  // Two equal voices sum to 60000 and -60000. Cut down to 16 bits without clipping these would
  // come out as -5536 and 5536, with the wrong sign, so the limits checked below tell the two
  // apart.
  auto a = MakeBuffer(device, 2, 44100, {30000, -30000, 30000, -30000});
  auto b = MakeBuffer(device, 2, 44100, {30000, -30000, 30000, -30000});
  a->Play(DSBPLAY_LOOPING);
  b->Play(DSBPLAY_LOOPING);
  const std::vector<int16_t> out = device.Render(16);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(out[2 * i], 32767);
    EXPECT_EQ(out[2 * i + 1], -32768);
  }
}

TEST(SoundMixer, InterpolatedVoicesMatchTheDoublePrecisionMixWithinOneStep) {
  // The fixed seed makes the same samples on each run, so a failure can be repeated.
  std::mt19937 random(7);
  // Five voices of at most 6000 with gains of at most 1 sum to no more than 30000. The mix
  // therefore stays clear of clipping, which would hide differences between the two results.
  std::uniform_int_distribution<int> sample(-6000, 6000);
  std::vector<SoundReference::Voice> voices;
  // The rates lie below, at and above the output's 44,100 Hz. The two one-shots end inside the
  // output: 20,000 frames at 48,000 Hz last 18,375 output frames, and 2,000 frames at 8,000 Hz
  // last 11,025.
  struct Shape {
    int channels;
    uint32_t rate;
    int32_t volume, pan;
    bool loop;
    std::size_t frames;
  } shapes[] = {{1, 22050, -300, -2000, true, 3001}, {2, 44100, -1200, 700, true, 5000},
                {1, 48000, 0, 10000, false, 20000}, {2, 11025, -50, -10000, true, 777},
                {1, 8000, -2500, 0, false, 2000}};
  for (const Shape& s : shapes) {
    SoundReference::Voice v;
    v.channels = s.channels;
    v.rate = s.rate;
    v.volume = s.volume;
    v.pan = s.pan;
    v.loop = s.loop;
    for (std::size_t i = 0; i < s.frames * std::size_t(s.channels); ++i) v.samples.push_back(int16_t(sample(random)));
    voices.push_back(v);
  }
  OfflineSoundDevice device;
  std::vector<std::unique_ptr<SoundBuffer>> buffers;
  for (const auto& v : voices) {
    buffers.push_back(MakeBuffer(device, v.channels, v.rate, v.samples));
    buffers.back()->SetVolume(v.volume);
    buffers.back()->SetPan(v.pan);
    buffers.back()->Play(v.loop ? DSBPLAY_LOOPING : 0);
  }
  // Pulled in uneven pieces: the mix does not depend on how the output is cut.
  std::vector<int16_t> out;
  // The pieces add up to 44,000 frames. Those of 1, 1,023, 1,024 and 1,025 put cuts on and beside
  // multiples of 1,024, and both one-shots run out in the middle of the piece of 20,000.
  for (int n : {1, 1023, 1024, 1025, 7000, 20000, 13927}) {
    const std::vector<int16_t> piece = device.Render(n);
    out.insert(out.end(), piece.begin(), piece.end());
  }
  const std::vector<int16_t> expected = SoundReference::Mix(voices, int(out.size() / 2));
  ASSERT_EQ(out.size(), expected.size());
  // One step of tolerance leaves room for the mixer's own arithmetic to round differently from the
  // doubles of the reference.
  for (std::size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], expected[i], 1) << "sample " << i;
  EXPECT_EQ(device.GetFramesOut(), out.size() / 2);
}

TEST(SoundMixer, CursorsFollowTheRenderedTime) {
  OfflineSoundDevice device;  // 1,024 frames of look-ahead
  // A ramp, so the output tells which ring frame was played.
  std::vector<int16_t> ramp;
  // Frame i holds i on the left and -i on the right, so a single output frame names its place in
  // the ring and shows swapped sides as well.
  for (int i = 0; i < 4410; ++i) ramp.insert(ramp.end(), {int16_t(i), int16_t(-i)});
  auto b = MakeBuffer(device, 2, 44100, ramp);
  ASSERT_TRUE(b);
  EXPECT_EQ(Cursors(*b), std::make_pair(0u, 0u));
  EXPECT_EQ(Status(*b), 0u);
  b->Play(DSBPLAY_LOOPING);
  EXPECT_EQ(Status(*b), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  // While playing, the write cursor stands one frame beyond the look-ahead: 0 + 1,024 + 1 frames
  // of four bytes.
  EXPECT_EQ(Cursors(*b), std::make_pair(0u, 1025u * 4));
  device.Render(1000);
  EXPECT_EQ(Cursors(*b), std::make_pair(1000u * 4, 2025u * 4));
  // Past the ring's end the looping buffer wraps, and the write cursor with it.
  device.Render(4000);
  // 5,000 frames have been played in a ring of 4,410, which leaves frame 590; the write cursor's
  // 6,025 wraps to 1,615.
  EXPECT_EQ(Cursors(*b), std::make_pair(590u * 4, 1615u * 4));
  // Stop freezes both cursors; nothing plays; Play resumes at the same frame.
  b->Stop();
  EXPECT_EQ(Status(*b), 0u);
  EXPECT_EQ(Cursors(*b), std::make_pair(590u * 4, 590u * 4));
  // Silence is rendered while the buffer is stopped, and the device's clock moving on must not
  // move the buffer's position, as the next line checks.
  EXPECT_EQ(device.Render(100), std::vector<int16_t>(200, 0));
  EXPECT_EQ(Cursors(*b), std::make_pair(590u * 4, 590u * 4));
  b->Play(DSBPLAY_LOOPING);
  const std::vector<int16_t> resumed = device.Render(2);
  EXPECT_EQ(resumed, (std::vector<int16_t>{590, -590, 591, -591}));

  // A one-shot stops at its end.
  b->Play(0);
  // Play without the looping flag on a buffer that is already looping takes the flag away and goes
  // on from where it is, frame 592 after the two frames just rendered.
  EXPECT_EQ(Status(*b), DSBSTATUS_PLAYING);
  // 4,410 - 592 = 3,818 frames remain. The last of them carries 4409, the ten after it are silent,
  // and the finished one-shot goes back to position 0.
  const std::vector<int16_t> tail = device.Render(4410 - 592 + 10);
  EXPECT_EQ(tail[2 * (4410 - 592 - 1)], 4409);
  EXPECT_EQ(tail[2 * (4410 - 592)], 0);
  EXPECT_EQ(Status(*b), 0u);
  EXPECT_EQ(Cursors(*b), std::make_pair(0u, 0u));

  // A half-rate mono buffer moves half as many frames as were rendered, two bytes each.
  auto slow = MakeBuffer(device, 1, 22050, Constant(22050, 1));
  slow->Play(DSBPLAY_LOOPING);
  device.Render(1000);
  // 1,000 output frames move the buffer by 500. The write cursor's lead of 1,025 output frames is
  // 512.5 of the buffer's own, rounded up to 513.
  EXPECT_EQ(Cursors(*slow), std::make_pair(500u * 2, (500u + 513) * 2));
}

TEST(SoundMixer, LockAcrossTheRingsEndGivesTwoRegions) {
  OfflineSoundDevice device;
  auto b = MakeBuffer(device, 1, 44100, Constant(100, 0));
  void *p1 = nullptr, *p2 = nullptr;
  uint32_t n1 = 0, n2 = 0;
  // The ring is 200 bytes, so 80 bytes from offset 160 are split into 40 up to the end and 40 from
  // the start, 20 samples each.
  ASSERT_EQ(b->Lock(160, 80, &p1, &n1, &p2, &n2, 0), DS_OK);
  EXPECT_EQ(n1, 40u);
  EXPECT_EQ(n2, 40u);
  ASSERT_NE(p2, nullptr);
  // Frames 80 to 99 get their own numbers and frames 0 to 19 get 100 to 119, so two regions
  // swapped or misplaced would be heard at the wrong frames.
  for (int i = 0; i < 20; ++i) static_cast<int16_t*>(p1)[i] = int16_t(80 + i);
  for (int i = 0; i < 20; ++i) static_cast<int16_t*>(p2)[i] = int16_t(100 + i);
  ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
  // One region when it fits; the second pointer is then null.
  ASSERT_EQ(b->Lock(0, 200, &p1, &n1, &p2, &n2, 0), DS_OK);
  EXPECT_EQ(n1, 200u);
  EXPECT_EQ(n2, 0u);
  EXPECT_EQ(p2, nullptr);
  // Unlock takes the number of bytes really written, which may be less than was locked. Zero ends
  // the lock without a change, and what the first lock wrote has to survive it.
  ASSERT_EQ(b->Unlock(p1, 0, nullptr, 0), DS_OK);

  b->Play(DSBPLAY_LOOPING);
  const std::vector<int16_t> out = device.Render(100);
  for (int i = 0; i < 100; ++i) {
    const int expected = i < 20 ? 100 + i : (i >= 80 ? i : 0);
    ASSERT_EQ(out[2 * i], expected) << "frame " << i;
  }
}

TEST(SoundMixer, BadArgumentsFailWithoutAWrite) {
  OfflineSoundDevice device;
  auto b = MakeBuffer(device, 2, 44100, Constant(64, 0));  // 128 bytes
  ASSERT_TRUE(b);
  void *p1 = nullptr, *p2 = nullptr;
  uint32_t n1 = 0, n2 = 0;
  struct LockCase {
    // An offset at the end, one byte too many, an empty range, an offset past the end, and a sum
    // that wraps: 0xFFFFFFFC + 8 is 4 in 32 bits and would look valid if it were added before the
    // check.
    uint32_t offset, bytes;
  } locks[] = {{128, 4}, {0, 129}, {0, 0}, {200, 4}, {0xFFFFFFFCu, 8}};
  for (const LockCase& c : locks) {
    EXPECT_EQ(b->Lock(c.offset, c.bytes, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM) << c.offset << "+" << c.bytes;
  }
  // Crossing the end needs somewhere to put the second region.
  EXPECT_EQ(b->Lock(120, 16, &p1, &n1, nullptr, nullptr, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->Unlock(p1, 4, nullptr, 0), DSERR_INVALIDCALL);  // nothing is locked

  // Eight bytes lie before the ring's end and eight at its start, so both regions exist for the
  // bad unlocks below.
  ASSERT_EQ(b->Lock(120, 16, &p1, &n1, &p2, &n2, 0), DS_OK);
  // The refused call gets the same variables that the memsets below write through, so it must
  // leave the pointers and sizes of the lock in force as they were.
  EXPECT_EQ(b->Lock(0, 4, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDCALL);  // one lock at a time
  std::memset(p1, 0x11, n1);
  std::memset(p2, 0x11, n2);
  // The first region moved, either size too large, the first pointer given twice, and the two
  // swapped. Each must fail and leave the lock held, since the correct Unlock further down has to
  // succeed.
  struct UnlockCase {
    void* p1;
    uint32_t n1;
    void* p2;
    uint32_t n2;
  } unlocks[] = {{static_cast<char*>(p1) + 4, 4, p2, n2}, {p1, n1 + 4, p2, n2}, {p1, n1, p2, n2 + 4},
                 {p1, n1, p1, n2}, {p2, n1, p1, n2}};
  for (const UnlockCase& c : unlocks) EXPECT_EQ(b->Unlock(c.p1, c.n1, c.p2, c.n2), DSERR_INVALIDPARAM);
  // Failed unlocks wrote nothing into the ring.
  b->Play(DSBPLAY_LOOPING);
  // The regions are full of 0x11 by now, yet the ring still plays zeros: written data reaches the
  // ring at a successful Unlock and not before.
  EXPECT_EQ(device.Render(64), std::vector<int16_t>(128, 0));
  EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
  EXPECT_NE(device.Render(64), std::vector<int16_t>(128, 0));

  EXPECT_EQ(b->SetVolume(1), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->SetVolume(-10001), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->SetPan(10001), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->SetFormat(PcmFormat(2, 44100)), DSERR_INVALIDCALL);  // secondary buffers keep theirs

  // Other formats and sizes that are not whole frames are refused.
  auto format = [](int channels, uint32_t rate, uint16_t bits) {
    WaveFormat f = PcmFormat(channels, rate);
    f.bitsPerSample = bits;
    return f;
  };
  WaveFormat notPcm = PcmFormat(2, 44100);
  notPcm.formatTag = 3;
  // The limits are tested from both sides: 7,999 and 192,001 Hz fail while 8,000 and 192,000 pass.
  // Six bytes are one and a half stereo frames and seven are three and a half mono ones; the two
  // sizes that pass are a single frame each.
  struct CreateCase {
    WaveFormat format;
    uint32_t bytes;
    int32_t result;
  } creates[] = {{format(2, 44100, 8), 400, DSERR_BADFORMAT},     {format(3, 44100, 16), 600, DSERR_BADFORMAT},
                 {format(1, 7999, 16), 400, DSERR_BADFORMAT},     {format(1, 192001, 16), 400, DSERR_BADFORMAT},
                 {notPcm, 400, DSERR_BADFORMAT},                  {format(2, 44100, 16), 6, DSERR_INVALIDPARAM},
                 {format(1, 44100, 16), 7, DSERR_INVALIDPARAM},   {format(2, 44100, 16), 0, DSERR_INVALIDPARAM},
                 {format(1, 8000, 16), 2, DS_OK},                 {format(2, 192000, 16), 4, DS_OK}};
  for (const CreateCase& c : creates) {
    BufferDesc desc;
    desc.bufferBytes = c.bytes;
    desc.format = &c.format;
    std::unique_ptr<SoundBuffer> made;
    EXPECT_EQ(device.CreateSoundBuffer(desc, made), c.result) << c.format.channels << " " << c.format.samplesPerSec;
    EXPECT_EQ(made != nullptr, c.result == DS_OK);
  }
}

TEST(SoundMixer, DeviceCallsThatDoNothingSucceed) {
  OfflineSoundDevice device;
  EXPECT_EQ(device.SetCooperativeLevel(0, DSSCL_PRIORITY), DS_OK);
  SoundCaps caps;
  EXPECT_EQ(device.GetCaps(&caps), DS_OK);
  EXPECT_EQ(caps.maxSecondarySampleRate, 192000u);
  BufferDesc primaryDesc;
  primaryDesc.flags = DSBCAPS_PRIMARYBUFFER;
  std::unique_ptr<SoundBuffer> primary;
  ASSERT_EQ(device.CreateSoundBuffer(primaryDesc, primary), DS_OK);
  // The primary buffer accepts the call that a secondary buffer refuses with DSERR_INVALIDCALL in
  // the test above.
  EXPECT_EQ(primary->SetFormat(PcmFormat(2, 44100)), DS_OK);
  auto b = MakeBuffer(device, 2, 44100, Constant(8, 0));
  PositionNotify marks[2] = {{0, 1}, {16, 2}};
  EXPECT_EQ(b->SetNotificationPositions(2, marks), DS_OK);
  EXPECT_EQ(b->Restore(), DS_OK);
  EXPECT_EQ(device.GetDriverName(), "offline");
}

// A writer fills whichever half of the ring is idle while another thread renders: every output sample is one
// the writer wrote whole (each fill sets both bytes of every sample to the same value), never a blend.
TEST(SoundMixer, WriterFillingTheIdleHalfNeverTearsASample) {
  OfflineSoundDevice device(256);
  // 8,192 stereo frames, so a half is 4,096 frames, or 16 of the rendering loop's pieces.
  constexpr uint32_t kBytes = 8192 * 4, kHalf = kBytes / 2;
  auto b = MakeBuffer(device, 2, 44100, Constant(8192 * 2, 0x0101));
  ASSERT_TRUE(b);
  b->Play(DSBPLAY_LOOPING);
  std::atomic<bool> done{false};
  std::atomic<int> fills{0};
  // The writer uses locals of this test by reference. Nothing up to the join may leave the test
  // early, since destroying a running std::thread ends the program; that is why failures are
  // counted and checked afterwards.
  std::thread writer([&] {
    int lastHalf = -1, value = 1;
    while (!done.load()) {
      uint32_t play = 0, write = 0;
      b->GetCurrentPosition(&play, &write);
      // The idle half holds neither the play nor the write cursor.
      const int half = play < kHalf ? 1 : 0;
      // Waits when this half was the last one filled, which makes the halves take turns, or when
      // the write cursor has already moved into it.
      if (half == lastHalf || (write >= half * kHalf && write < (half + 1) * kHalf)) {
        std::this_thread::yield();
        continue;
      }
      void *p1 = nullptr, *p2 = nullptr;
      uint32_t n1 = 0, n2 = 0;
      if (b->Lock(half * kHalf, kHalf, &p1, &n1, &p2, &n2, 0) != DS_OK) continue;
      // Runs through 1 to 120 and starts again. One byte value fills the whole half, so a whole
      // sample has equal high and low bytes, as the first contents 0x0101 do too.
      value = value % 120 + 1;
      std::memset(p1, value, n1);
      b->Unlock(p1, n1, p2, n2);
      lastHalf = half;
      fills.fetch_add(1);
    }
  });
  int torn = 0, rounds = 0;
  std::vector<bool> seen(256, false);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Goes on until there are enough fills and enough rounds. The rendering itself moves the cursors
  // the writer waits for, so the loop can't stop at 400 rounds if the writer is behind; the
  // deadline keeps a stuck writer from hanging the test.
  while ((fills.load() < 40 || rounds < 400) && std::chrono::steady_clock::now() < deadline) {
    ++rounds;
    for (int16_t s : device.Render(256)) {
      const uint16_t u = uint16_t(s);
      if ((u >> 8) != (u & 0xFF)) ++torn;
      seen[u & 0xFF] = true;
    }
    std::this_thread::yield();
  }
  done = true;
  // The flag has to be set first, or the writer would never leave its loop and the join would not
  // return.
  writer.join();
  EXPECT_EQ(torn, 0);
  EXPECT_GE(fills.load(), 40);
  // The ring starts with one value, so more than ten different ones prove that the writer's data
  // really reached the output; the check for torn samples would mean little without it.
  EXPECT_GT(std::count(seen.begin(), seen.end(), true), 10);
}

}  // namespace
