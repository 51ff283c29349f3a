// Speed of the movie path: an 800 x 600 movie decoded and converted into ARGB pixels as the movie window does
// it, beside libtheora's decoding alone; then the conversion alone, ours next to SDL2's SDL_ConvertPixels (IYUV
// to ARGB8888 with the BT.601 matrix) on the same decoded frames (their planes copied contiguous for SDL,
// untimed). Both conversions are checked against a double-precision BT.601 conversion and their largest
// difference printed; ours must stay within one level. The goal is ours at least 1.5 times as fast as SDL's.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_timing.h"
#include "game/media/movie_convert.h"
#include "game/media/movie_file.h"
#include "tools/theora_writer.h"

namespace {

using namespace QB50;

constexpr int kWidth = 800, kHeight = 600, kFrames = 24;

// A picture with detail in both axes and in colour, moving a little each frame.
std::vector<uint8_t> MakeMovie() {
  MovieWriter::Settings settings;
  settings.width = kWidth, settings.height = kHeight, settings.frames = kFrames, settings.quality = 48;
  settings.paint = [](int f, int x, int y) {
    const uint32_t r = uint32_t((x + f * 7) * 255 / kWidth) & 0xFF, g = uint32_t(y * 255 / kHeight);
    const uint32_t b = uint32_t(((x / 25 + y / 25 + f) % 2) ? 220 : 30);
    return r << 16 | g << 8 | b;
  };
  return MovieWriter::MakeTheora(settings);
}

// One decoded frame with its planes made contiguous (IYUV: Y, then Cb, then Cr).
struct Frame {
  std::vector<uint8_t> iyuv;
  TMovieImage image;
};

int LargestDifference(const std::vector<uint32_t>& pixels, const Frame& f) {
  int worst = 0;
  const uint8_t* y = f.iyuv.data();
  const uint8_t* cb = y + kWidth * kHeight;
  const uint8_t* cr = cb + (kWidth / 2) * (kHeight / 2);
  for (int row = 0; row < kHeight; ++row)
    for (int x = 0; x < kWidth; ++x) {
      const int c = (row / 2) * (kWidth / 2) + x / 2;
      const uint32_t want = MovieReferencePixel(y[row * kWidth + x], cb[c], cr[c]);
      const uint32_t got = pixels[size_t(row) * kWidth + size_t(x)];
      for (int shift : {0, 8, 16})
        worst = std::max(worst, std::abs(int(got >> shift & 0xFF) - int(want >> shift & 0xFF)));
    }
  return worst;
}

}  // namespace

int main() {
  const std::vector<uint8_t> movie = MakeMovie();
  if (movie.empty()) {
    fprintf(stderr, "the encoder refused the movie\n");
    return 1;
  }
  std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);

  // The decoded frames with their planes copied contiguous (untimed), for the conversion comparison.
  std::vector<Frame> frames;
  {
    th_info info;
    th_comment comment;
    th_setup_info* setup = nullptr;
    th_info_init(&info);
    th_comment_init(&comment);
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, long(movie.size()));
    memcpy(buffer, movie.data(), movie.size());
    ogg_sync_wrote(&sync, long(movie.size()));
    ogg_page page;
    ogg_stream_state stream;
    bool streamMade = false;
    ogg_packet packet;
    th_dec_ctx* decoder = nullptr;
    size_t index = 0;
    while (ogg_sync_pageout(&sync, &page) == 1) {
      if (!streamMade) {
        ogg_stream_init(&stream, ogg_page_serialno(&page));
        streamMade = true;
      }
      ogg_stream_pagein(&stream, &page);
      while (ogg_stream_packetout(&stream, &packet) == 1) {
        if (!decoder) {
          if (th_decode_headerin(&info, &comment, &setup, &packet) > 0) continue;
          decoder = th_decode_alloc(&info, setup);
        }
        if (th_decode_packetin(decoder, &packet, nullptr) != 0) continue;
        th_ycbcr_buffer planes;
        th_decode_ycbcr_out(decoder, planes);
        frames.emplace_back();
        Frame& f = frames.back();
        f.iyuv.resize(size_t(kWidth) * kHeight * 3 / 2);
        ++index;
        uint8_t* out = f.iyuv.data();
        for (int p = 0; p < 3; ++p) {
          const int w = p ? kWidth / 2 : kWidth, h = p ? kHeight / 2 : kHeight;
          uint8_t* start = out;
          for (int row = 0; row < h; ++row, out += w) memcpy(out, planes[p].data + size_t(row) * planes[p].stride, size_t(w));
          f.image.planes[p] = TMoviePlane{start, w, w, h};
        }
        f.image.width = kWidth, f.image.height = kHeight;
      }
    }
    th_decode_free(decoder);
    th_setup_free(setup);
    th_info_clear(&info);
    th_comment_clear(&comment);
    if (streamMade) ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    if (index != size_t(kFrames)) {
      fprintf(stderr, "decoded %zu of %d frames\n", index, kFrames);
      return 1;
    }
  }
  printf("movie: %d x %d, %zu frames (4:2:0), %zu bytes; our row kernel: %s\n", kWidth, kHeight, frames.size(),
         movie.size(), MovieRowKernelName());

  const double decodeOnly = Bench::TimeMs([&] {
    GTheoraFile file;
    file.OpenMemory(movie.data(), movie.size());
    while (file.DecodeFrame()) {
    }
  }) / double(frames.size());
  const double decodeConvert = Bench::TimeMs([&] {
    GTheoraFile file;
    file.OpenMemory(movie.data(), movie.size());
    int w, h;
    while (file.DecodeFrame()) file.ConvertFrame(pixels.data(), kWidth, kWidth, kHeight, &w, &h);
  }) / double(frames.size());
  printf("per frame: libtheora decoding alone %.3f ms; decoded and converted (ours) %.3f ms\n", decodeOnly,
         decodeConvert);

  int oursWorst = 0;
  for (const Frame& f : frames) {
    ConvertMovieImage(f.image, pixels.data(), kWidth, kWidth, kHeight);
    oursWorst = std::max(oursWorst, LargestDifference(pixels, f));
  }

  SDL_SetYUVConversionMode(SDL_YUV_CONVERSION_BT601);
  int sdlWorst = 0;
  for (const Frame& f : frames) {
    SDL_ConvertPixels(kWidth, kHeight, SDL_PIXELFORMAT_IYUV, f.iyuv.data(), kWidth, SDL_PIXELFORMAT_ARGB8888,
                      pixels.data(), kWidth * 4);
    sdlWorst = std::max(sdlWorst, LargestDifference(pixels, f));
  }

  // Ours and SDL's conversion timed in turns, each going through the frames in order.
  size_t oursNext = 0, sdlNext = 0;
  bool sdlFailed = false;
  const Bench::TwoTimes pair = Bench::TimeInTurnsMs(
      [&] {
        ConvertMovieImage(frames[oursNext].image, pixels.data(), kWidth, kWidth, kHeight);
        oursNext = (oursNext + 1) % frames.size();
      },
      [&] {
        if (SDL_ConvertPixels(kWidth, kHeight, SDL_PIXELFORMAT_IYUV, frames[sdlNext].iyuv.data(), kWidth,
                              SDL_PIXELFORMAT_ARGB8888, pixels.data(), kWidth * 4) != 0)
          sdlFailed = true;
        sdlNext = (sdlNext + 1) % frames.size();
      });
  const double ours = pair.first, sdl = pair.second;
  if (sdlFailed) fprintf(stderr, "SDL_ConvertPixels failed: %s\n", SDL_GetError());

  printf("conversion per frame: ours %.3f ms, SDL_ConvertPixels %.3f ms (%.2fx)\n", ours, sdl, sdl / ours);
  printf("largest difference from the double-precision BT.601 conversion: ours %d, SDL %d (levels)\n", oursWorst,
         sdlWorst);
  const bool accurate = oursWorst <= 1, fast = sdl / ours >= 1.5;
  printf("goal: ours within 1 level (%s) and at least 1.5x SDL's speed (%s)\n", accurate ? "met" : "MISSED",
         fast ? "met" : "missed");
  Bench::Goal("movie_conversion", "speed-up over SDL_ConvertPixels, ours within 1 level (ms a frame)", ours, sdl,
              sdl / ours, ">=1.5", accurate);
  return accurate ? 0 : 1;
}
