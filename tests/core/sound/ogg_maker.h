// Ogg Vorbis test files made with libvorbisenc: a tone of a length, rate and channel count (each channel its own
// pitch).
#pragma once

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace SoundTest {

// onlyChannel >= 0: that channel carries the tone, the others are silent.
inline std::vector<uint8_t> MakeOgg(int channels, int rate, double seconds, double hz = 440.0, int onlyChannel = -1) {
  std::vector<uint8_t> out;
  vorbis_info info;
  vorbis_info_init(&info);
  if (vorbis_encode_init_vbr(&info, channels, rate, 0.3f) != 0) {
    vorbis_info_clear(&info);
    return out;
  }
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_dsp_state dsp;
  vorbis_block block;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, 1234);
  ogg_packet header, headerComment, headerCode;
  vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
  ogg_stream_packetin(&stream, &header);
  ogg_stream_packetin(&stream, &headerComment);
  ogg_stream_packetin(&stream, &headerCode);
  ogg_page page;
  auto put = [&out](const ogg_page& p) {
    out.insert(out.end(), p.header, p.header + p.header_len);
    out.insert(out.end(), p.body, p.body + p.body_len);
  };
  while (ogg_stream_flush(&stream, &page)) put(page);
  const long total = long(seconds * rate);
  long done = 0;
  bool eos = false;
  while (!eos) {
    const long n = std::min<long>(1024, total - done);
    if (n > 0) {
      float** buffer = vorbis_analysis_buffer(&dsp, int(n));
      for (long i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c)
          buffer[c][i] = onlyChannel >= 0 && c != onlyChannel
                             ? 0.0f
                             : float(0.5 * std::sin(2 * M_PI * hz * (c + 1) * double(done + i) / rate));
      vorbis_analysis_wrote(&dsp, int(n));
      done += n;
    } else {
      vorbis_analysis_wrote(&dsp, 0);
    }
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
        ogg_stream_packetin(&stream, &packet);
        while (!eos && ogg_stream_pageout(&stream, &page)) {
          put(page);
          if (ogg_page_eos(&page)) eos = true;
        }
      }
    }
  }
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return out;
}

// A file whose headers are whole and whose first audio packet never ends: the header pages of a short tone, then
// pages of 16 full segments each, every one continuing the packet (no granule position), past `bytes` in all.
inline std::vector<uint8_t> MakeOggOfEndlessPacket(size_t bytes) {
  std::vector<uint8_t> out = MakeOgg(1, 8000, 0.1);
  // The header pages are those of granule position 0.
  size_t at = 0;
  uint32_t pages = 0;
  auto headerPage = [&out](size_t page) {
    return page + 27 <= out.size() && std::all_of(&out[page + 6], &out[page + 14], [](uint8_t b) { return b == 0; });
  };
  while (headerPage(at)) {
    const size_t segments = out[at + 26];
    size_t body = 0;
    for (size_t i = 0; i < segments; ++i) body += out[at + 27 + i];
    at += 27 + segments + body;
    ++pages;
  }
  out.resize(at);
  constexpr int kSegments = 16;
  // An audio packet: its first bit is clear.
  std::vector<uint8_t> body(255 * kSegments, 0x5A);
  body[0] = 0;
  while (out.size() < bytes) {
    std::vector<uint8_t> header(27 + kSegments, 255);
    std::memcpy(header.data(), "OggS", 4);
    header[4] = 0;
    header[5] = out.size() > at ? 1 : 0;  // continued
    std::fill(&header[6], &header[14], 0xFF);  // granule position -1: no packet ends here
    std::memcpy(&header[14], &out[14], 4);     // the serial number of the headers
    for (int i = 0; i < 4; ++i) header[18 + i] = uint8_t(pages >> (8 * i));
    header[26] = kSegments;
    ogg_page page{header.data(), long(header.size()), body.data(), long(body.size())};
    ogg_page_checksum_set(&page);
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), body.begin(), body.end());
    body[0] = 0x5A;
    ++pages;
  }
  return out;
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace SoundTest
