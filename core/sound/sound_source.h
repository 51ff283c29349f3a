// Sound data sources: decoded 16-bit PCM handed out by byte position, made per file extension by registered
// builders. The program registers one decoder, Ogg Vorbis. An Ogg source streams from its file or from an
// in-memory copy of the compressed file; short in-memory sounds are decoded once into a memory source.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/runtime/str.h"

namespace QB50 {

// Interleaved, signed, little-endian 16-bit PCM; one frame is channels x 2 bytes.
class TSoundDataSource {
 public:
  virtual ~TSoundDataSource() = default;
  // Copies up to count bytes starting at byte position into destination; returns the bytes copied (0 past the
  // end or once the data breaks off).
  virtual uint32_t Read(void* destination, uint32_t position, uint32_t count) = 0;
  virtual int64_t GetSize() = 0;
  virtual int32_t GetSampleRate() = 0;
  virtual int32_t GetChannels() = 0;
  virtual float GetDuration() = 0;
};

using TSoundDataSourceRef = std::shared_ptr<TSoundDataSource>;

class TSoundDataSourceBuilder {
 public:
  // The source for a file name; empty when the name cannot be opened or decoded.
  virtual TSoundDataSourceRef Create(const str& name, bool stream) = 0;
  virtual ~TSoundDataSourceBuilder() = default;
};

struct TOggStream;

// An Ogg Vorbis stream decoded with vorbisfile, from a file of the file layer or from memory.
class TOggDataSource : public TSoundDataSource {
 public:
  TOggDataSource();
  ~TOggDataSource() override;
  TOggDataSource(const TOggDataSource&) = delete;
  TOggDataSource& operator=(const TOggDataSource&) = delete;

  // A read at another position than where the last one ended decodes from the start of the stream up to it.
  uint32_t Read(void* destination, uint32_t position, uint32_t count) override;
  int64_t GetSize() override { return size_; }
  int32_t GetSampleRate() override { return sampleRate_; }
  int32_t GetChannels() override { return channels_; }
  float GetDuration() override { return duration_; }
  // Opens name, else name + ".ogg". Streaming reads the file while decoding; otherwise the compressed file is
  // read into memory first. A stream of more than two channels is mixed down to stereo (it reports 2 channels).
  // A stream that is not Ogg Vorbis, has a rate outside 8,000-192,000 Hz or no known length, or does not come to
  // its start within the allowance below, logs "OGG file could not be opened" and fails.
  virtual bool Open(const str& name, bool stream);
  // Opens a copy of bytes in memory (the in-memory path without a file).
  bool OpenMemory(const uint8_t* bytes, size_t size);

  // Each call into the decoder (the open with its seek to the start, or one Read) may make it read and seek its
  // input this much: a few times the compressed size and a fixed part, every read or seek counted at its bytes
  // plus kInputCallWork. A file that takes more is damaged: its open fails like any file that does not decode,
  // and a Read gives what it decoded until then.
  static constexpr int64_t kInputCallWork = 1024;
  static constexpr int64_t WorkAllowance(int64_t compressedSize) { return 16 * compressedSize + (4 << 20); }
  // The work the decoder's input has done so far, counted as above (the open's when it failed).
  int64_t GetInputWork() const { return inputWork_; }

 private:
  bool OpenDecoder(TOggStream* input);
  uint32_t ReadDecoded(void* destination, uint32_t position, uint32_t count);
  // Decodes whole stereo frames, mixed down from the stream's channels, into out; returns the bytes written.
  uint32_t ReadMixedDown(char* out, uint32_t count);

  int32_t sampleRate_ = 0;
  int32_t channels_ = 0;
  bool mixDown_ = false;
  float duration_ = 0;
  int64_t size_ = 0;
  TOggStream* decoder_ = nullptr;
  uint32_t decoderPosition_ = 0;
  int64_t inputWork_ = 0;
};

class TOggDataSourceBuilder : public TSoundDataSourceBuilder {
 public:
  // Streaming sources stay Ogg sources. An in-memory one is decoded into a memory source when it is shorter
  // than 2 seconds or the setting "keepogguncompressed" is on, unless its PCM would pass 64 MB.
  TSoundDataSourceRef Create(const str& name, bool stream) override;
};

// PCM held in memory, read once from another source.
class TMemDataSource : public TSoundDataSource {
 public:
  // Copies all of the source's PCM; a source that breaks off early leaves the bytes it gave.
  explicit TMemDataSource(const TSoundDataSourceRef& source);
  uint32_t Read(void* destination, uint32_t position, uint32_t count) override;
  int64_t GetSize() override { return size_; }
  int32_t GetSampleRate() override { return sampleRate_; }
  int32_t GetChannels() override { return channels_; }
  float GetDuration() override { return duration_; }

 private:
  std::vector<uint8_t> pcm_;
  int32_t size_ = 0;
  int32_t channels_ = 0;
  int32_t sampleRate_ = 0;
  float duration_ = 0;
};

// PCM bytes up to which an in-memory sound is decoded whole.
constexpr int64_t kMaxDecodedSoundBytes = 64ll * 1024 * 1024;

// Enters or replaces the builder of an extension (without the dot; the builder is not owned).
void RegisterSoundDecoder(const str& extension, TSoundDataSourceBuilder* builder);
// Registers the Ogg Vorbis builder under "ogg".
void RegisterOggDecoder();
// The name when that file exists, else the name + "." + the first registered extension (in text order) that
// exists, else empty.
str ResolveSoundFile(const str& name);
// The source of a name through the builder of its extension, else through the first registered extension whose
// file exists; empty when none opens it.
TSoundDataSourceRef OpenSoundDataSource(const str& name, bool stream);

}  // namespace QB50
