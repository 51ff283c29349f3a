#include "game/media/movie_file.h"

#include <cstring>

#include "core/resources/file.h"
#include "core/runtime/log.h"
#include "core/runtime/str_format.h"
#include "game/media/movie_convert.h"
#include "game/media/theora_library.h"

namespace QB50 {

// The header records stay zero (what the getters read of a reader with nothing open) until a movie is opened: a
// reader that never opens one never loads the decoder.
GTheoraFile::GTheoraFile() = default;

GTheoraFile::~GTheoraFile() { Close(); }

void GTheoraFile::ClearDecoderState() {
  if (decoder_) Theora().decode_free(decoder_);
  decoder_ = nullptr;
  if (setup_) Theora().setup_free(setup_);
  setup_ = nullptr;
  if (streamReady_) ogg_stream_clear(&stream_);
  streamReady_ = false;
  if (syncReady_) ogg_sync_clear(&sync_);
  syncReady_ = false;
  if (recordsInUse_) {
    Theora().info_clear(&info_);
    Theora().comment_clear(&comment_);
    recordsInUse_ = false;
  }
  std::memset(&info_, 0, sizeof info_);
  std::memset(&comment_, 0, sizeof comment_);
  std::memset(&page_, 0, sizeof page_);
  std::memset(&packet_, 0, sizeof packet_);
}

void GTheoraFile::Close() {
  ClearDecoderState();
  FileClose(file_);
  file_ = nullptr;
  memory_ = nullptr;
  memorySize_ = memoryPos_ = 0;
  frameDuration_ = 0;
  frames_ = 0;
  haveFrame_ = false;
  ended_ = false;
}

bool GTheoraFile::Open(const str& path) {
  Close();
  file_ = FileOpen(path, 0);
  if (!file_) {
    LogWrite(StrPrintf("ERROR: GTheoraFile: cannot open movie '%s'", path.CStr()));
    return false;
  }
  return Start(path);
}

bool GTheoraFile::OpenMemory(const uint8_t* data, size_t size) {
  Close();
  memory_ = data;
  memorySize_ = data ? size : 0;
  return Start(str("<memory>"));
}

bool GTheoraFile::Start(const str& name) {
  if (!ReadHeaders(name)) {
    Close();
    return false;
  }
  frameDuration_ = double(info_.fps_denominator) / double(info_.fps_numerator);
  return true;
}

bool GTheoraFile::ReadChunk() {
  char* buffer = ogg_sync_buffer(&sync_, kChunkBytes);
  if (!buffer) return false;
  int got = 0;
  if (file_) {
    got = FileRead(file_, buffer, kChunkBytes);
  } else if (memory_) {
    const size_t n = std::min<size_t>(kChunkBytes, memorySize_ - memoryPos_);
    std::memcpy(buffer, memory_ + memoryPos_, n);
    memoryPos_ += n;
    got = int(n);
  }
  if (got <= 0) return false;
  ogg_sync_wrote(&sync_, got);
  return true;
}

bool GTheoraFile::FeedTheoraPage() {
  for (;;) {
    const int r = ogg_sync_pageout(&sync_, &page_);
    if (r > 0) {
      if (ogg_page_serialno(&page_) == stream_.serialno) ogg_stream_pagein(&stream_, &page_);
      if (ogg_page_serialno(&page_) == stream_.serialno) return true;
      continue;
    }
    if (r < 0) continue;  // skipped bytes before the next page
    if (!ReadChunk()) return false;
  }
}

bool GTheoraFile::ReadHeaders(const str& name) {
  Theora().info_init(&info_);
  Theora().comment_init(&comment_);
  recordsInUse_ = true;
  ogg_sync_init(&sync_);
  syncReady_ = true;
  int headers = 0;
  // The first stream whose first packet is a Theora header is the movie; every other stream is skipped.
  while (!streamReady_) {
    const int r = ogg_sync_pageout(&sync_, &page_);
    if (r < 0) continue;
    if (r == 0) {
      if (!ReadChunk()) {
        LogWrite(StrPrintf("ERROR: GTheoraFile: no Theora stream in '%s'", name.CStr()));
        return false;
      }
      continue;
    }
    if (!ogg_page_bos(&page_)) continue;
    ogg_stream_state test;
    ogg_stream_init(&test, ogg_page_serialno(&page_));
    ogg_stream_pagein(&test, &page_);
    const bool packet = ogg_stream_packetout(&test, &packet_) == 1;
    // libtheora refuses an identification header without a frame rate as it refuses any broken one; this one is
    // told apart for the log. The numerator and denominator follow the sizes and offsets, at bytes 22 and 26.
    if (packet && packet_.bytes >= 30 && packet_.packet[0] == 0x80 &&
        std::memcmp(packet_.packet + 1, "theora", 6) == 0) {
      const uint8_t* p = packet_.packet;
      const uint32_t numerator = uint32_t(p[22]) << 24 | uint32_t(p[23]) << 16 | uint32_t(p[24]) << 8 | p[25];
      const uint32_t denominator = uint32_t(p[26]) << 24 | uint32_t(p[27]) << 16 | uint32_t(p[28]) << 8 | p[29];
      if (numerator == 0 || denominator == 0) {
        ogg_stream_clear(&test);
        LogWrite(StrPrintf("ERROR: GTheoraFile: '%s' has no frame rate", name.CStr()));
        return false;
      }
    }
    if (packet && Theora().decode_headerin(&info_, &comment_, &setup_, &packet_) > 0) {
      std::memcpy(&stream_, &test, sizeof stream_);
      streamReady_ = true;
      headers = 1;
    } else {
      ogg_stream_clear(&test);
      Theora().info_clear(&info_);
      Theora().comment_clear(&comment_);
      Theora().info_init(&info_);
      Theora().comment_init(&comment_);
    }
  }
  while (headers < 3) {
    const int r = ogg_stream_packetout(&stream_, &packet_);
    if (r < 0) {
      LogWrite(StrPrintf("ERROR: GTheoraFile: broken Theora headers in '%s'", name.CStr()));
      return false;
    }
    if (r == 0) {
      if (!FeedTheoraPage()) {
        LogWrite(StrPrintf("ERROR: GTheoraFile: the Theora headers of '%s' end early", name.CStr()));
        return false;
      }
      continue;
    }
    if (Theora().decode_headerin(&info_, &comment_, &setup_, &packet_) <= 0) {
      LogWrite(StrPrintf("ERROR: GTheoraFile: broken Theora headers in '%s'", name.CStr()));
      return false;
    }
    ++headers;
  }
  // Checked before the decoder allocates its frame buffers.
  if (info_.frame_width > uint32_t(kMaxSide) || info_.frame_height > uint32_t(kMaxSide)) {
    LogWrite(StrPrintf("ERROR: GTheoraFile: '%s' is %ux%u, larger than %d pixels a side", name.CStr(),
                       unsigned(info_.frame_width), unsigned(info_.frame_height), kMaxSide));
    return false;
  }
  // A rate that shows one frame for ages, or thousands within one game step, is no frame rate to play by.
  const double framesPerSecond =
      info_.fps_denominator == 0 ? 0 : double(info_.fps_numerator) / double(info_.fps_denominator);
  if (!(framesPerSecond >= kMinFramesPerSecond && framesPerSecond <= kMaxFramesPerSecond)) {
    LogWrite(StrPrintf("ERROR: GTheoraFile: '%s' has no frame rate", name.CStr()));
    return false;
  }
  if (info_.pic_width == 0 || info_.pic_height == 0 || info_.pixel_fmt == TH_PF_RSVD) {
    LogWrite(StrPrintf("ERROR: GTheoraFile: '%s' has no picture", name.CStr()));
    return false;
  }
  decoder_ = Theora().decode_alloc(&info_, setup_);
  if (!decoder_) {
    LogWrite(StrPrintf("ERROR: GTheoraFile: the Theora decoder refuses '%s'", name.CStr()));
    return false;
  }
  return true;
}

bool GTheoraFile::DecodeFrame() {
  if (!decoder_ || ended_) return false;
  for (;;) {
    const int r = ogg_stream_packetout(&stream_, &packet_);
    if (r == 0) {
      if (!FeedTheoraPage()) {
        ended_ = true;
        return false;
      }
      continue;
    }
    if (r < 0) continue;  // a gap in the stream: the next whole packet goes on
    ogg_int64_t granule = 0;
    const int d = Theora().decode_packetin(decoder_, &packet_, &granule);
    if (d == 0 || d == TH_DUPFRAME) {
      ++frames_;
      haveFrame_ = true;
      return true;
    }
    // A packet the decoder refuses is dropped; the picture keeps the last good frame.
  }
}

bool GTheoraFile::ConvertFrame(uint32_t* pixels, int pitch, int maxWidth, int maxHeight, int* width, int* height) {
  if (!decoder_ || !haveFrame_) return false;
  th_ycbcr_buffer buffer;
  if (Theora().decode_ycbcr_out(decoder_, buffer) != 0) return false;
  TMovieImage image;
  image.xShift = (info_.pixel_fmt & 1) ? 0 : 1;
  image.yShift = (info_.pixel_fmt & 2) ? 0 : 1;
  image.x = int(info_.pic_x), image.y = int(info_.pic_y);
  image.width = int(info_.pic_width), image.height = int(info_.pic_height);
  for (int i = 0; i < 3; ++i) {
    image.planes[i] = TMoviePlane{buffer[i].data, buffer[i].stride, buffer[i].width, buffer[i].height};
    const int xs = i ? image.xShift : 0, ys = i ? image.yShift : 0;
    // The shown rectangle must lie inside every plane the decoder gave.
    if (!buffer[i].data || buffer[i].stride < 0 ||
        ((image.x + image.width - 1) >> xs) >= buffer[i].width ||
        ((image.y + image.height - 1) >> ys) >= buffer[i].height)
      return false;
  }
  int w = 0, h = 0;
  FitMovieSize(image.width, image.height, maxWidth, maxHeight, &w, &h);
  ConvertMovieImage(image, pixels, pitch, w, h);
  if (width) *width = w;
  if (height) *height = h;
  return true;
}

}  // namespace QB50
