// A movie shown through the shared 800 x 600 video texture: frames are decoded as the clock reaches them and
// only the latest is converted (a late frame is decoded, not converted); the picture is drawn stretched over a
// rectangle. The movie window and the video screen's player both show their movies this way.
#pragma once

#include <cstdint>

#include "core/render/texture.h"
#include "core/runtime/str.h"
#include "game/media/movie_file.h"

namespace QB50 {

constexpr int kVideoTextureWidth = 800;
constexpr int kVideoTextureHeight = 600;

// The video texture, made on first use and shared while anything shows a movie; empty without a renderer.
// Its pixels come back by themselves after a device reset (the texture storage restores them).
TTexturePtr GetVideoTexture();

class TMovieSurface {
 public:
  // Opens the movie (logged when it does not open) and takes the video texture.
  bool Open(const str& path);
  void Close();
  // Brings the picture to the frame due after playedMs of playing. False once the stream has ended.
  bool Advance(uint32_t playedMs);
  // The latest frame over (0, 0, width, height), inside the 2D block already open or else in one of its own;
  // nothing before the first frame.
  void Draw(int width, int height);

  bool IsOpen() const { return reader_.IsOpen(); }
  bool IsFrameReady() const { return frameReady_; }
  // The number of the frame drawn last (1 for the first), 0 before a draw.
  int GetDrawnFrame() const { return drawnFrame_; }
  bool HasEnded() const { return reader_.AtEnd(); }
  // The part of the texture the picture takes.
  int GetShownWidth() const { return shownWidth_; }
  int GetShownHeight() const { return shownHeight_; }
  const TTexturePtr& GetTexture() const { return texture_; }
  GTheoraFile& GetReader() { return reader_; }

 private:
  GTheoraFile reader_;
  TTexturePtr texture_;
  int shownWidth_ = 0;
  int shownHeight_ = 0;
  int drawnFrame_ = 0;
  bool frameReady_ = false;
};

}  // namespace QB50
