// The movie reader: the Theora stream of an Ogg file (other streams of the file are skipped, a movie's own
// audio is never used), its headers checked before the decoder is made, its frames decoded one by one and the
// latest converted into 32-bit ARGB pixels.
#pragma once

#include <ogg/ogg.h>
#include <theora/theoradec.h>

#include <cstddef>
#include <cstdint>

#include "core/runtime/str.h"

namespace QB50 {

class TFileHandle;

class GTheoraFile {
 public:
  // The largest picture side the reader takes; larger movies are refused before the decoder allocates.
  static constexpr int kMaxSide = 4096;
  static constexpr int kChunkBytes = 8192;
  // The frame rates a movie may have; others are refused as having none.
  static constexpr double kMinFramesPerSecond = 1.0 / 60;
  static constexpr double kMaxFramesPerSecond = 1000;

  GTheoraFile();
  ~GTheoraFile();
  GTheoraFile(const GTheoraFile&) = delete;
  GTheoraFile& operator=(const GTheoraFile&) = delete;

  // Opens a movie of the asset tree and reads its headers; false (logged) when it has no usable Theora stream.
  bool Open(const str& path);
  // The same over bytes in memory, which must outlive the reader.
  bool OpenMemory(const uint8_t* data, size_t size);
  void Close();
  bool IsOpen() const { return decoder_ != nullptr; }

  // Decodes the next frame; false at the end of the stream (or when nothing is open).
  bool DecodeFrame();
  // Converts the latest decoded frame into the pixels (pitch in pixels), scaled to fit maxWidth x maxHeight
  // when it is larger; the size it took comes back. False without a frame.
  bool ConvertFrame(uint32_t* pixels, int pitch, int maxWidth, int maxHeight, int* width, int* height);

  int GetPictureWidth() const { return int(info_.pic_width); }
  int GetPictureHeight() const { return int(info_.pic_height); }
  int GetPixelFormat() const { return int(info_.pixel_fmt); }
  // Seconds per frame.
  double GetFrameDuration() const { return frameDuration_; }
  // Frames decoded since the open (a repeated frame counts: it takes its time on screen).
  int GetFrameCount() const { return frames_; }
  bool AtEnd() const { return ended_; }

 private:
  bool Start(const str& name);
  bool ReadHeaders(const str& name);
  // Feeds the next chunk of the file to the Ogg sync layer; false at the end of the file.
  bool ReadChunk();
  // The next page of the Theora stream into its stream state; false at the end of the file.
  bool FeedTheoraPage();
  void ClearDecoderState();

  // Decoder state, made fresh at every open.
  ogg_sync_state sync_{};
  ogg_stream_state stream_{};
  ogg_page page_{};
  ogg_packet packet_{};
  th_info info_{};
  th_comment comment_{};
  th_setup_info* setup_ = nullptr;
  th_dec_ctx* decoder_ = nullptr;
  bool syncReady_ = false;
  bool streamReady_ = false;
  bool recordsInUse_ = false;  // info_ and comment_ were set up by the decoder library

  TFileHandle* file_ = nullptr;
  const uint8_t* memory_ = nullptr;
  size_t memorySize_ = 0;
  size_t memoryPos_ = 0;

  double frameDuration_ = 0;
  int frames_ = 0;
  bool haveFrame_ = false;
  bool ended_ = false;
};

}  // namespace QB50
