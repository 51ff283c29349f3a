// Sound decoders on Ogg Vorbis files made here: name probing, streamed and in-memory sources, the PCM against a
// plain vorbisfile decode, and broken files.
#include "core/sound/sound_source.h"

#include <gtest/gtest.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <sstream>

#include "core/runtime/log.h"
#include "core/runtime/settings.h"
#include "core/sound/sound.h"
#include "tests/core/sound/ogg_maker.h"
#include "tests/test_support.h"

namespace {

using namespace QB50;

std::vector<uint8_t> PlainDecode(const std::string& path) {
  std::vector<uint8_t> pcm;
  OggVorbis_File vf;
  if (ov_fopen(path.c_str(), &vf) != 0) return pcm;
  char buffer[4096];
  int section = 0;
  long got;
  while ((got = ov_read(&vf, buffer, sizeof buffer, 0, 2, 1, &section)) != 0) {
    if (got < 0) continue;
    pcm.insert(pcm.end(), buffer, buffer + got);
  }
  ov_clear(&vf);
  return pcm;
}

std::vector<uint8_t> ReadAll(TSoundDataSource& source, uint32_t chunk = 100000) {
  std::vector<uint8_t> pcm(size_t(source.GetSize()));
  uint32_t at = 0;
  while (at < pcm.size()) {
    const uint32_t got = source.Read(pcm.data() + at, at, std::min<uint32_t>(chunk, uint32_t(pcm.size()) - at));
    if (got == 0) break;
    at += got;
  }
  pcm.resize(at);
  return pcm;
}

class SoundSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterOggDecoder();
    LogInit(folder_.Path().c_str());
    std::filesystem::create_directories(folder_.Path() + "/snd.d");
    // Names of disk files as the file layer takes them.
    dir_ = "::" + folder_.Path() + "/snd.d";
    shortFile_ = dir_ + "/short.ogg";
    longFile_ = dir_ + "/long.ogg";
    SoundTest::WriteFile(Disk(shortFile_), SoundTest::MakeOgg(1, 22050, 1.5));
    SoundTest::WriteFile(Disk(longFile_), SoundTest::MakeOgg(2, 44100, 10.0));
  }
  void TearDown() override {
    SetSetting("keepogguncompressed", "0");
    LogInit(nullptr);
  }
  static std::string Disk(const std::string& name) { return name.substr(2); }
  std::string Log() {
    std::ifstream in(GetLogPath().CStr());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  TestSupport::TempFolder folder_;
  std::string dir_, shortFile_, longFile_;
};

TEST_F(SoundSourceTest, NamesResolveWithAndWithoutTheExtension) {
  const str plain = str((dir_ + "/short").c_str());
  EXPECT_EQ(std::string(ResolveSoundFile(plain).CStr()), shortFile_);
  EXPECT_EQ(std::string(ResolveSoundFile(str(shortFile_.c_str())).CStr()), shortFile_);
  EXPECT_TRUE(ResolveSoundFile(str((dir_ + "/none").c_str())).IsEmpty());
  // The "." of the folder is no extension: the plain name is probed with ".ogg".
  for (const str& name : {plain, str(shortFile_.c_str())}) {
    TSoundDataSourceRef source = OpenSoundDataSource(name, true);
    ASSERT_TRUE(source) << name.CStr();
    EXPECT_EQ(source->GetChannels(), 1);
    EXPECT_EQ(source->GetSampleRate(), 22050);
    EXPECT_NEAR(source->GetDuration(), 1.5, 0.01);
    EXPECT_EQ(source->GetSize(), int64_t(22050 * 1.5) * 2);
  }
  EXPECT_FALSE(OpenSoundDataSource(str((dir_ + "/none").c_str()), true));
}

TEST_F(SoundSourceTest, InMemorySoundsDecodeOnceWhenShortOrKeptUncompressed) {
  struct Case {
    std::string file;
    bool stream;
    bool keep;
    bool decodedWhole;
  } cases[] = {
      {shortFile_, true, false, false}, {shortFile_, false, false, true}, {longFile_, false, false, false},
      {longFile_, false, true, true},   {longFile_, true, true, false},
  };
  for (const Case& c : cases) {
    SetSetting("keepogguncompressed", c.keep ? "1" : "0");
    TSoundDataSourceRef source = OpenSoundDataSource(str(c.file.c_str()), c.stream);
    ASSERT_TRUE(source);
    EXPECT_EQ(dynamic_cast<TMemDataSource*>(source.get()) != nullptr, c.decodedWhole)
        << c.file << " stream " << c.stream << " keep " << c.keep;
    EXPECT_EQ(ReadAll(*source), PlainDecode(Disk(c.file))) << c.file;
  }
}

TEST_F(SoundSourceTest, ReadsAtAnyPositionMatchThePlainDecode) {
  const std::vector<uint8_t> plain = PlainDecode(Disk(longFile_));
  for (bool stream : {true, false}) {
    TSoundDataSourceRef source = OpenSoundDataSource(str(longFile_.c_str()), stream);
    ASSERT_TRUE(source);
    ASSERT_EQ(size_t(source->GetSize()), plain.size());
    // Forward, backwards (a loop back to the start) and past the end.
    for (uint32_t at : {400000u, 4u, 0u, 1600000u}) {
      std::vector<uint8_t> got(65536);
      const uint32_t n = source->Read(got.data(), at, uint32_t(got.size()));
      ASSERT_EQ(n, std::min<uint32_t>(65536, uint32_t(plain.size()) - at));
      EXPECT_TRUE(std::equal(got.begin(), got.begin() + n, plain.begin() + at)) << "at " << at;
    }
    uint8_t byte;
    EXPECT_EQ(source->Read(&byte, uint32_t(plain.size()), 1), 0u);
  }
}

TEST_F(SoundSourceTest, BrokenFilesFailOrEndAtTheirLastGoodData) {
  const std::vector<uint8_t> good = SoundTest::MakeOgg(2, 44100, 3.0);
  std::vector<uint8_t> flipped = good;
  for (size_t i = good.size() / 3; i < good.size(); i += 997) flipped[i] ^= 0x5A;
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
      {"cut.ogg", std::vector<uint8_t>(good.begin(), good.begin() + long(good.size() / 2))},
      {"headonly.ogg", std::vector<uint8_t>(good.begin(), good.begin() + 200)},
      {"flipped.ogg", flipped},
      {"text.ogg", std::vector<uint8_t>{'n', 'o', 't', ' ', 'o', 'g', 'g'}},
      {"empty.ogg", {}},
  };
  for (const auto& [name, bytes] : files) {
    const std::string path = dir_ + "/" + name;
    SoundTest::WriteFile(Disk(path), bytes);
    for (bool stream : {true, false}) {
      TSoundDataSourceRef source = OpenSoundDataSource(str(path.c_str()), stream);
      if (!source) continue;
      const std::vector<uint8_t> pcm = ReadAll(*source, 70000);
      EXPECT_LE(int64_t(pcm.size()), source->GetSize()) << name;
    }
  }
  EXPECT_FALSE(OpenSoundDataSource(str((dir_ + "/text.ogg").c_str()), true));
  EXPECT_FALSE(OpenSoundDataSource(str((dir_ + "/headonly.ogg").c_str()), false));
  EXPECT_NE(Log().find("OGG file could not be opened"), std::string::npos);
}

// A packet that never ends, past the 64 KB vorbisfile's page search takes in one step, once sent the seek to the
// start round through empty reads without end. The open and each read, from the start or from the middle, stay
// within their allowance and give the samples before the packet.
TEST_F(SoundSourceTest, AnEndlessPacketOpensAndReadsWithinItsAllowance) {
  const std::vector<uint8_t> bytes = SoundTest::MakeOggOfEndlessPacket(80000);
  const int64_t allowance = TOggDataSource::WorkAllowance(int64_t(bytes.size())) + 8192;
  const std::string path = dir_ + "/endless.ogg";
  SoundTest::WriteFile(Disk(path), bytes);
  for (bool stream : {true, false}) {
    TOggDataSource source;
    ASSERT_TRUE(source.Open(str(path.c_str()), stream)) << stream;
    // The read that spends an allowance may pass it by its own few kilobytes.
    EXPECT_LE(source.GetInputWork(), allowance) << stream;
    std::vector<uint8_t> pcm(size_t(source.GetSize()));
    for (uint32_t at : {0u, uint32_t(pcm.size() / 2), 0u}) {
      const int64_t before = source.GetInputWork();
      EXPECT_LE(source.Read(pcm.data(), at, uint32_t(pcm.size()) - at), uint32_t(pcm.size()) - at) << at;
      EXPECT_LE(source.GetInputWork() - before, allowance) << stream << " " << at;
    }
  }
}

// Damaged files of a packet running over pages that carry no sample position, then a second set of headers.
// vorbisfile's search by sample position, asked for the start (the open) or the middle, took up a page whose
// bytes its later reads had moved, and libogg copied a negative length. Each opens or fails cleanly, and reads
// from the start, the middle and the start again give the same bytes for the same position.
TEST_F(SoundSourceTest, FilesOfPagesWithoutPositionsSeekWithinTheirData) {
  for (const char* name : {"unpositioned_pages_1.ogg", "unpositioned_pages_2.ogg"}) {
    std::ifstream in(std::string(TEST_SOURCE_DIR) + "/fixtures/" + name, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GT(bytes.size(), 1000u) << name;
    TOggDataSource source;
    if (!source.OpenMemory(bytes.data(), bytes.size())) continue;
    const uint32_t size = uint32_t(std::min<int64_t>(source.GetSize(), 1 << 20));
    std::vector<uint8_t> first(4096), again(4096);
    for (uint32_t at : {0u, size / 2}) {
      const uint32_t got = source.Read(first.data(), at, uint32_t(first.size()));
      source.Read(again.data(), size - size / 4, uint32_t(again.size()));
      EXPECT_EQ(source.Read(again.data(), at, uint32_t(again.size())), got) << name << " " << at;
      EXPECT_TRUE(std::equal(first.begin(), first.begin() + got, again.begin())) << name << " " << at;
    }
  }
}

// A stream of headers and no samples has nothing to read: the decoder is not asked again after its open (libogg,
// read on past such a stream's end, works through lacing it never filled).
TEST_F(SoundSourceTest, AStreamOfNoSamplesReadsNothingWithoutDecoding) {
  const std::vector<uint8_t> bytes = SoundTest::MakeOgg(1, 8000, 0.0);
  TOggDataSource source;
  ASSERT_TRUE(source.OpenMemory(bytes.data(), bytes.size()));
  ASSERT_EQ(source.GetSize(), 0);
  const int64_t opened = source.GetInputWork();
  std::vector<uint8_t> pcm(4096);
  for (uint32_t at : {0u, 4096u}) {
    EXPECT_EQ(source.Read(pcm.data(), at, uint32_t(pcm.size())), 0u) << at;
    EXPECT_EQ(source.GetInputWork(), opened) << at;
  }
}

// Streams of more than two channels come out as stereo: each channel on its side of the layout, a centre on both
// sides alike, the low-frequency channel left out.
TEST_F(SoundSourceTest, ManyChannelsAreMixedDownToStereo) {
  enum Side { Left, Right, Both, Neither };
  struct Case {
    int channels;
    int fed;
    Side heard;
  } cases[] = {{6, 0, Left}, {6, 1, Both}, {6, 2, Right}, {6, 3, Left}, {6, 4, Right}, {6, 5, Neither},
               {3, 1, Both}, {4, 2, Left}, {5, 4, Right}, {7, 5, Both}, {8, 6, Right}, {10, 9, Both}};
  auto rms = [](const std::vector<uint8_t>& pcm, int side) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = size_t(side) * 2; i + 1 < pcm.size(); i += 4, ++n) {
      int16_t v;
      std::memcpy(&v, &pcm[i], 2);
      sum += double(v) * v;
    }
    return n ? std::sqrt(sum / double(n)) : 0.0;
  };
  for (const Case& c : cases) {
    const std::string path = dir_ + "/surround" + std::to_string(c.channels) + "_" + std::to_string(c.fed) + ".ogg";
    const std::vector<uint8_t> bytes = SoundTest::MakeOgg(c.channels, 22050, 1.0, 220.0, c.fed);
    ASSERT_FALSE(bytes.empty()) << c.channels;
    SoundTest::WriteFile(Disk(path), bytes);
    for (bool stream : {true, false}) {
      const std::string what = path + (stream ? " streamed" : " in memory");
      TSoundDataSourceRef source = OpenSoundDataSource(str(path.c_str()), stream);
      ASSERT_TRUE(source) << what;
      EXPECT_EQ(source->GetChannels(), 2) << what;
      EXPECT_EQ(source->GetSampleRate(), 22050) << what;
      EXPECT_EQ(source->GetSize(), 22050 * 4) << what;
      const std::vector<uint8_t> pcm = ReadAll(*source, 10001);
      ASSERT_EQ(int64_t(pcm.size()), source->GetSize()) << what;
      const double left = rms(pcm, 0), right = rms(pcm, 1);
      const double loud = 1000, quiet = 50;
      switch (c.heard) {
        case Left: EXPECT_TRUE(left > loud && right < quiet) << what << " " << left << " " << right; break;
        case Right: EXPECT_TRUE(right > loud && left < quiet) << what << " " << left << " " << right; break;
        case Both: EXPECT_TRUE(left > loud && std::abs(left - right) < quiet) << what << " " << left << " " << right; break;
        case Neither: EXPECT_TRUE(left < quiet && right < quiet) << what << " " << left << " " << right; break;
      }
      // A read anywhere gives the bytes of the read from the start.
      std::vector<uint8_t> part(4000);
      ASSERT_EQ(source->Read(part.data(), 40000, 4000), 4000u) << what;
      EXPECT_TRUE(std::equal(part.begin(), part.end(), pcm.begin() + 40000)) << what;
    }
  }
  EXPECT_EQ(Log().find("OGG file could not be opened"), std::string::npos);
}

TEST_F(SoundSourceTest, StreamsOfUnsupportedRateFailToOpen) {
  // The first page holds the identification header alone; its rate becomes 4,000 Hz, the page checksum is
  // made again.
  std::vector<uint8_t> bytes = SoundTest::MakeOgg(2, 44100, 0.5);
  const size_t header = 27 + bytes[26];
  const uint32_t rate = 4000;
  std::memcpy(&bytes[header + 12], &rate, 4);
  ogg_page page{bytes.data(), long(header), bytes.data() + header, long(bytes[27])};
  ogg_page_checksum_set(&page);
  const std::string path = dir_ + "/slow.ogg";
  SoundTest::WriteFile(Disk(path), bytes);
  EXPECT_FALSE(OpenSoundDataSource(str(path.c_str()), true));
  EXPECT_NE(Log().find("OGG file could not be opened"), std::string::npos);
}

}  // namespace
