// Theora movies written with libtheoraenc, for the demo's movies and for the tests, fuzz seeds and benchmark:
// a picture of a size, frame rate and chroma layout, each frame painted by a function of (frame, x, y) giving
// 0xRRGGBB, converted with the BT.601 studio-range matrix.
#pragma once

#include <ogg/ogg.h>
#include <theora/theoraenc.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace MovieWriter {

struct Settings {
  int width = 64;
  int height = 48;
  uint32_t fpsNumerator = 25;
  uint32_t fpsDenominator = 1;
  th_pixel_fmt format = TH_PF_420;
  int frames = 5;
  int quality = 63;
  // Writes a frame rate of 0 into the stream's header (the encoder itself refuses one).
  bool zeroFrameRate = false;
  std::function<uint32_t(int frame, int x, int y)> paint = [](int, int, int) { return 0x808080u; };
};

inline void ToYCbCr(uint32_t rgb, uint8_t* y, uint8_t* cb, uint8_t* cr) {
  const double r = double(rgb >> 16 & 0xFF) / 255.0, g = double(rgb >> 8 & 0xFF) / 255.0,
               b = double(rgb & 0xFF) / 255.0;
  auto level = [](double v) { return uint8_t(std::lround(v < 0 ? 0 : v > 255 ? 255 : v)); };
  *y = level(16 + 65.481 * r + 128.553 * g + 24.966 * b);
  *cb = level(128 - 37.797 * r - 74.203 * g + 112.0 * b);
  *cr = level(128 + 112.0 * r - 93.786 * g - 18.214 * b);
}

// The whole Ogg file; empty when the encoder refuses these settings.
inline std::vector<uint8_t> MakeTheora(const Settings& settings) {
  std::vector<uint8_t> out;
  th_info info;
  th_info_init(&info);
  info.frame_width = uint32_t((settings.width + 15) & ~15);
  info.frame_height = uint32_t((settings.height + 15) & ~15);
  info.pic_width = uint32_t(settings.width);
  info.pic_height = uint32_t(settings.height);
  info.pic_x = info.pic_y = 0;
  info.fps_numerator = settings.fpsNumerator;
  info.fps_denominator = settings.fpsDenominator;
  info.aspect_numerator = info.aspect_denominator = 1;
  info.colorspace = TH_CS_UNSPECIFIED;
  info.pixel_fmt = settings.format;
  info.target_bitrate = 0;
  info.quality = settings.quality;
  th_enc_ctx* encoder = th_encode_alloc(&info);
  if (!encoder) {
    th_info_clear(&info);
    return out;
  }
  ogg_stream_state stream;
  ogg_stream_init(&stream, 0x51b);
  auto put = [&out](const ogg_page& p) {
    out.insert(out.end(), p.header, p.header + p.header_len);
    out.insert(out.end(), p.body, p.body + p.body_len);
  };
  th_comment comment;
  th_comment_init(&comment);
  ogg_packet packet;
  ogg_page page;
  bool first = true;
  while (th_encode_flushheader(encoder, &comment, &packet) > 0) {
    // The frame-rate numerator sits at byte 22 of the identification header.
    std::vector<uint8_t> copy(packet.packet, packet.packet + packet.bytes);
    if (first && settings.zeroFrameRate && copy.size() > 26) copy[22] = copy[23] = copy[24] = copy[25] = 0;
    packet.packet = copy.data();
    ogg_stream_packetin(&stream, &packet);
    // The identification header alone on the first page, as the format asks.
    if (first)
      while (ogg_stream_flush(&stream, &page)) put(page);
    first = false;
  }
  while (ogg_stream_flush(&stream, &page)) put(page);

  const int xShift = (settings.format & 1) ? 0 : 1, yShift = (settings.format & 2) ? 0 : 1;
  const int fw = int(info.frame_width), fh = int(info.frame_height);
  std::vector<uint8_t> planes[3];
  th_ycbcr_buffer buffer;
  for (int i = 0; i < 3; ++i) {
    const int w = i ? fw >> xShift : fw, h = i ? fh >> yShift : fh;
    planes[i].assign(size_t(w) * size_t(h), i ? 128 : 16);
    buffer[i].width = w;
    buffer[i].height = h;
    buffer[i].stride = w;
    buffer[i].data = planes[i].data();
  }
  for (int f = 0; f < settings.frames; ++f) {
    // Chroma is the average of the samples it covers.
    std::vector<int> sumCb(planes[1].size()), sumCr(planes[2].size()), count(planes[1].size());
    for (int y = 0; y < settings.height; ++y)
      for (int x = 0; x < settings.width; ++x) {
        uint8_t Y, Cb, Cr;
        ToYCbCr(settings.paint(f, x, y), &Y, &Cb, &Cr);
        planes[0][size_t(y) * size_t(fw) + size_t(x)] = Y;
        const size_t c = size_t(y >> yShift) * size_t(fw >> xShift) + size_t(x >> xShift);
        sumCb[c] += Cb, sumCr[c] += Cr, ++count[c];
      }
    for (size_t c = 0; c < count.size(); ++c)
      if (count[c]) {
        planes[1][c] = uint8_t((sumCb[c] + count[c] / 2) / count[c]);
        planes[2][c] = uint8_t((sumCr[c] + count[c] / 2) / count[c]);
      }
    th_encode_ycbcr_in(encoder, buffer);
    while (th_encode_packetout(encoder, f == settings.frames - 1, &packet) > 0) ogg_stream_packetin(&stream, &packet);
    while (ogg_stream_pageout(&stream, &page)) put(page);
  }
  while (ogg_stream_flush(&stream, &page)) put(page);
  ogg_stream_clear(&stream);
  th_comment_clear(&comment);
  th_encode_free(encoder);
  th_info_clear(&info);
  return out;
}

}  // namespace MovieWriter
