// Sound decoders: the decoder registry, the Ogg Vorbis source over vorbisfile and the in-memory PCM source.
#include "core/sound/sound_source.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "core/resources/file.h"
#include "core/runtime/log.h"
#include "core/runtime/settings.h"

namespace QB50 {

namespace {

std::map<std::string, TSoundDataSourceBuilder*>& Registry() {
  static std::map<std::string, TSoundDataSourceBuilder*> registry;
  return registry;
}

TOggDataSourceBuilder gOggBuilder;

constexpr int kMinRate = 8000;
constexpr int kMaxRate = 192000;

}  // namespace

// The decoder with what it reads from: an open file of the file layer, or the compressed bytes in memory.
struct TOggStream {
  OggVorbis_File vorbis{};
  TFileHandle* file = nullptr;
  std::vector<uint8_t> bytes;
  size_t position = 0;
  // A stream of more than two channels is mixed down to stereo with these weights, made for mixChannels.
  int mixChannels = 0;
  std::vector<float> mixLeft, mixRight;
  // The compressed size, the work the callbacks may still do in the decoder call under way, and all they did.
  int64_t inputSize = 0;
  int64_t workLeft = 0;
  int64_t work = 0;

  // A decoder call (the open, or one Read) starts with a full allowance.
  void StartCall() { workLeft = TOggDataSource::WorkAllowance(inputSize); }
  // Charges a read or seek of the input and the bytes it moved; false once the allowance is spent.
  bool Spend(int64_t bytes) {
    work += bytes;
    workLeft -= bytes;
    return workLeft >= 0;
  }
};

namespace {

// ---- Mixing down to stereo

// The channel layouts of Vorbis up to eight channels, in stream order: L and R the front sides, C a centre,
// l and r the side or rear sides, E the low-frequency channel.
const char* const kVorbisLayouts[9] = {"", "C", "LR", "LCR", "LRlr", "LCRlr", "LCRlrE", "LCRlrCE", "LCRlrlrE"};

// The weights of each channel in the left and the right output: the usual down-mix (centre and surround
// channels 3 dB down, the low-frequency channel left out), scaled so that neither side can pass full scale. A
// layout Vorbis leaves open (more than eight channels) gives every channel to both sides alike. Mono goes to
// both sides and stereo stays as it is, as the device plays them.
void MixDownWeights(int channels, std::vector<float>& left, std::vector<float>& right) {
  constexpr float kDown = 0.70710678f;
  left.assign(size_t(channels), 0.0f);
  right.assign(size_t(channels), 0.0f);
  const char* layout = channels < 9 ? kVorbisLayouts[channels] : nullptr;
  for (int c = 0; c < channels; ++c) {
    switch (layout ? layout[c] : 'C') {
      case 'L': left[size_t(c)] = 1.0f; break;
      case 'R': right[size_t(c)] = 1.0f; break;
      case 'l': left[size_t(c)] = kDown; break;
      case 'r': right[size_t(c)] = kDown; break;
      case 'C': left[size_t(c)] = right[size_t(c)] = channels == 1 ? 1.0f : kDown; break;
      default: break;
    }
  }
  for (std::vector<float>* side : {&left, &right}) {
    float sum = 0;
    for (float w : *side) sum += w;
    if (sum > 1.0f)
      for (float& w : *side) w /= sum;
  }
}

// A float sample as 16-bit PCM, rounded and clipped as vorbisfile's own 16-bit output is.
int16_t ToPcm16(float v) { return int16_t(std::clamp(std::floor(v * 32768.0f + 0.5f), -32768.0f, 32767.0f)); }

// ---- Reading from a file of the file layer

// vorbisfile takes a read of nothing with errno set for an input error: the call under way fails with it.
size_t FailRead() {
  errno = EIO;
  return 0;
}

size_t FileReadCallback(void* out, size_t size, size_t count, void* data) {
  auto* s = static_cast<TOggStream*>(data);
  if (!s->Spend(TOggDataSource::kInputCallWork)) return FailRead();
  if (size == 0 || count == 0) return 0;
  const size_t want = std::min<size_t>(size * count, 0x7FFFFFFF);
  const int got = FileRead(s->file, out, int(want));
  if (got <= 0) return 0;
  s->Spend(got);
  // Whole elements only: the remainder is given back to the file.
  const size_t rest = size_t(got) % size;
  if (rest) FileSeek(s->file, -int(rest), FileSeekCurrent);
  return size_t(got) / size;
}

int FileSeekCallback(void* data, ogg_int64_t offset, int whence) {
  auto* s = static_cast<TOggStream*>(data);
  if (!s->Spend(TOggDataSource::kInputCallWork)) return -1;
  if (offset > 0x7FFFFFFF || offset < -0x7FFFFFFF) return -1;
  switch (whence) {
    case SEEK_SET: FileSeek(s->file, int(offset), FileSeekStart); break;
    case SEEK_CUR: FileSeek(s->file, int(offset), FileSeekCurrent); break;
    case SEEK_END: FileSeek(s->file, int(offset), FileSeekEnd); break;
    default: return -1;
  }
  return 0;
}

int FileCloseCallback(void* data) {
  auto* s = static_cast<TOggStream*>(data);
  FileClose(s->file);
  s->file = nullptr;
  return 0;
}

long FileTellCallback(void* data) { return FileTell(static_cast<TOggStream*>(data)->file); }

// ---- Reading from memory

size_t MemReadCallback(void* out, size_t size, size_t count, void* data) {
  auto* s = static_cast<TOggStream*>(data);
  if (!s->Spend(TOggDataSource::kInputCallWork)) return FailRead();
  if (size == 0) return 0;
  const size_t left = s->bytes.size() - s->position;
  const size_t n = std::min(size * count, left);
  if (n) std::memcpy(out, s->bytes.data() + s->position, n);
  s->position += n;
  s->Spend(int64_t(n));
  return n / size;
}

int MemSeekCallback(void* data, ogg_int64_t offset, int whence) {
  auto* s = static_cast<TOggStream*>(data);
  if (!s->Spend(TOggDataSource::kInputCallWork)) return -1;
  ogg_int64_t to = 0;
  switch (whence) {
    case SEEK_SET: to = offset; break;
    case SEEK_CUR: to = ogg_int64_t(s->position) + offset; break;
    case SEEK_END: to = ogg_int64_t(s->bytes.size()) + offset; break;
    default: return -1;
  }
  s->position = size_t(std::clamp<ogg_int64_t>(to, 0, ogg_int64_t(s->bytes.size())));
  return 0;
}

int MemCloseCallback(void* data) {
  auto* s = static_cast<TOggStream*>(data);
  std::vector<uint8_t>().swap(s->bytes);
  s->position = 0;
  return 0;
}

long MemTellCallback(void* data) { return long(static_cast<TOggStream*>(data)->position); }

// Puts the decoder back at the first sample, by the byte offset of the first link's audio, as vorbisfile's open
// leaves it. vorbisfile's search by sample position (ov_pcm_seek) is not used: asked for a sample before the
// first page that carries a position, it takes up the last page it saw after later reads have moved the bytes
// under it, and libogg copies a negative length.
int SeekToStart(OggVorbis_File& vorbis) {
  return ov_raw_seek(&vorbis, vorbis.dataoffsets ? vorbis.dataoffsets[0] : 0);
}

// Moves the decoder to sample frame: back to the start, then decoded forward and the samples dropped. False when
// the start cannot be sought or the data ends or breaks off before frame.
bool SeekToFrame(OggVorbis_File& vorbis, int64_t frame) {
  if (SeekToStart(vorbis) != 0) return false;
  int section = 0;
  for (int64_t left = frame; left > 0;) {
    float** pcm = nullptr;
    const long got = ov_read_float(&vorbis, &pcm, int(std::min<int64_t>(left, 4096)), &section);
    if (got == OV_HOLE) continue;  // a gap in the data: decoding goes on after it
    if (got <= 0) return false;
    left -= got;
  }
  return true;
}

}  // namespace

// ---- TOggDataSource

TOggDataSource::TOggDataSource() = default;

TOggDataSource::~TOggDataSource() {
  if (decoder_) {
    ov_clear(&decoder_->vorbis);
    delete decoder_;
  }
}

bool TOggDataSource::Open(const str& name, bool stream) {
  auto* input = new TOggStream;
  input->file = FileOpen(name, FileModeRead);
  if (!input->file) input->file = FileOpen(name + ".ogg", FileModeRead);
  if (!input->file) {
    delete input;
    return false;
  }
  FileSeek(input->file, 0, FileSeekEnd);
  const int size = FileTell(input->file);
  FileSeek(input->file, 0, FileSeekStart);
  input->inputSize = std::max(size, 0);
  if (!stream) {
    input->bytes.resize(size_t(std::max(size, 0)));
    const int got = input->bytes.empty() ? 0 : FileRead(input->file, input->bytes.data(), int(input->bytes.size()));
    input->bytes.resize(size_t(std::max(got, 0)));
    FileClose(input->file);
    input->file = nullptr;
  }
  return OpenDecoder(input);
}

bool TOggDataSource::OpenMemory(const uint8_t* bytes, size_t size) {
  auto* input = new TOggStream;
  input->bytes.assign(bytes, bytes + size);
  input->inputSize = int64_t(size);
  return OpenDecoder(input);
}

bool TOggDataSource::OpenDecoder(TOggStream* input) {
  const bool fromFile = input->file != nullptr;
  const ov_callbacks callbacks =
      fromFile ? ov_callbacks{FileReadCallback, FileSeekCallback, FileCloseCallback, FileTellCallback}
               : ov_callbacks{MemReadCallback, MemSeekCallback, MemCloseCallback, MemTellCallback};
  // The open, the length and the seek to the start are one call on one allowance.
  input->StartCall();
  const int opened = ov_open_callbacks(input, &input->vorbis, nullptr, 0, callbacks);
  inputWork_ = input->work;
  if (opened != 0) {
    LogWrite("OGG file could not be opened");
    // A failed open leaves the input to the caller.
    if (input->file) FileClose(input->file);
    delete input;
    return false;
  }
  const vorbis_info* info = ov_info(&input->vorbis, -1);
  const ogg_int64_t frames = ov_pcm_total(&input->vorbis, -1);
  const double seconds = ov_time_total(&input->vorbis, -1);
  // More than two channels are mixed down to stereo as they are read.
  const int channels = info ? std::min(info->channels, 2) : 0;
  const bool usable = info && channels >= 1 && info->rate >= kMinRate && info->rate <= kMaxRate && frames >= 0 &&
                      seconds >= 0 && frames * channels * 2 <= 0x7FFFFFFFll;
  // The seek to the start goes by byte offset and does not search; the allowance still bounds it.
  const bool atStart = usable && SeekToStart(input->vorbis) == 0;
  inputWork_ = input->work;
  if (!atStart) {
    LogWrite("OGG file could not be opened");
    ov_clear(&input->vorbis);
    delete input;
    return false;
  }
  decoder_ = input;
  sampleRate_ = int32_t(info->rate);
  channels_ = channels;
  mixDown_ = info->channels > 2;
  duration_ = float(seconds);
  size_ = int64_t(frames) * channels_ * 2;
  decoderPosition_ = 0;
  return true;
}

uint32_t TOggDataSource::Read(void* destination, uint32_t position, uint32_t count) {
  // Past the end there is nothing to decode: vorbisfile is not asked (a stream of no samples, read after its
  // seek to the start, sends libogg through lacing it never filled).
  if (!decoder_ || count == 0 || int64_t(position) >= size_) return 0;
  decoder_->StartCall();
  const uint32_t copied = ReadDecoded(destination, position, count);
  inputWork_ = decoder_->work;
  return copied;
}

uint32_t TOggDataSource::ReadDecoded(void* destination, uint32_t position, uint32_t count) {
  const uint32_t frameBytes = uint32_t(channels_) * 2;
  if (position != decoderPosition_) {
    decoderPosition_ = position;
    if (!SeekToFrame(decoder_->vorbis, position / frameBytes)) return 0;
  }
  auto* out = static_cast<char*>(destination);
  uint32_t copied = 0;
  if (mixDown_) {
    copied = ReadMixedDown(out, count);
  } else {
    int section = 0;
    while (copied < count) {
      const int want = int(std::min<uint32_t>(count - copied, 0x40000000u));
      const long got = ov_read(&decoder_->vorbis, out + copied, want, 0, 2, 1, &section);
      if (got == OV_HOLE) continue;  // a gap in the data: decoding goes on after it
      if (got <= 0) break;           // the end, or data the decoder cannot get past
      copied += uint32_t(got);
    }
  }
  decoderPosition_ += copied;
  return copied;
}

uint32_t TOggDataSource::ReadMixedDown(char* out, uint32_t count) {
  TOggStream& s = *decoder_;
  uint32_t copied = 0;
  int section = 0;
  // Whole stereo frames only, as vorbisfile gives them.
  while (count - copied >= 4) {
    float** pcm = nullptr;
    const long got = ov_read_float(&s.vorbis, &pcm, int(std::min<uint32_t>((count - copied) / 4, 4096)), &section);
    if (got == OV_HOLE) continue;  // a gap in the data: decoding goes on after it
    if (got <= 0) break;           // the end, or data the decoder cannot get past
    // Each link of a chained stream has its own channel count.
    const vorbis_info* info = ov_info(&s.vorbis, -1);
    const int channels = info ? info->channels : 0;
    if (channels < 1) break;
    if (channels != s.mixChannels) {
      MixDownWeights(channels, s.mixLeft, s.mixRight);
      s.mixChannels = channels;
    }
    for (long i = 0; i < got; ++i) {
      float left = 0, right = 0;
      for (int c = 0; c < channels; ++c) {
        left += pcm[c][i] * s.mixLeft[size_t(c)];
        right += pcm[c][i] * s.mixRight[size_t(c)];
      }
      for (int16_t v : {ToPcm16(left), ToPcm16(right)}) {
        out[copied++] = char(uint16_t(v) & 0xFF);
        out[copied++] = char(uint16_t(v) >> 8);
      }
    }
  }
  return copied;
}

// ---- TOggDataSourceBuilder

TSoundDataSourceRef TOggDataSourceBuilder::Create(const str& name, bool stream) {
  auto ogg = std::make_shared<TOggDataSource>();
  if (!ogg->Open(name, stream)) return TSoundDataSourceRef();
  if (!stream && ogg->GetSize() <= kMaxDecodedSoundBytes &&
      (ogg->GetDuration() < 2.0f || GetSettingBool("keepogguncompressed")))
    return std::make_shared<TMemDataSource>(ogg);
  return ogg;
}

// ---- TMemDataSource

TMemDataSource::TMemDataSource(const TSoundDataSourceRef& source)
    : size_(int32_t(uint32_t(source->GetSize()))),
      channels_(source->GetChannels()),
      sampleRate_(source->GetSampleRate()),
      duration_(source->GetDuration()) {
  pcm_.resize(size_t(std::max(size_, 0)));
  const uint32_t got = pcm_.empty() ? 0 : source->Read(pcm_.data(), 0, uint32_t(pcm_.size()));
  if (got < pcm_.size()) {
    // The data broke off: keep what decoded, and the length it plays for.
    pcm_.resize(got);
    size_ = int32_t(got);
    const int frameBytes = std::max(channels_, 1) * 2;
    duration_ = sampleRate_ > 0 ? float(double(got / frameBytes) / sampleRate_) : 0.0f;
  }
}

uint32_t TMemDataSource::Read(void* destination, uint32_t position, uint32_t count) {
  if (position >= uint32_t(size_)) return 0;
  const uint32_t n = std::min(count, uint32_t(size_) - position);
  if (n) std::memcpy(destination, pcm_.data() + position, n);
  return n;
}

// ---- Registry

void RegisterSoundDecoder(const str& extension, TSoundDataSourceBuilder* builder) {
  Registry()[extension.CStr()] = builder;
}

void RegisterOggDecoder() { RegisterSoundDecoder("ogg", &gOggBuilder); }

str ResolveSoundFile(const str& name) {
  if (name.IsEmpty()) return str();
  if (FileExists(name)) return name;
  for (const auto& [extension, builder] : Registry()) {
    const str candidate = name + "." + str(extension.c_str());
    if (FileExists(candidate)) return candidate;
  }
  return str();
}

TSoundDataSourceRef OpenSoundDataSource(const str& name, bool stream) {
  const std::string text = name.CStr();
  const size_t dot = text.rfind('.');
  const size_t slash = text.find_last_of("/\\");
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    auto it = Registry().find(text.substr(dot + 1));
    if (it != Registry().end() && it->second) return it->second->Create(name, stream);
  }
  for (const auto& [extension, builder] : Registry()) {
    if (builder && FileExists(name + "." + str(extension.c_str()))) return builder->Create(name, stream);
  }
  return TSoundDataSourceRef();
}

}  // namespace QB50
