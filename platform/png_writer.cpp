// PNG encoding: one IDAT chunk, filter type 0 on every row, zlib's default compression.
#include "platform/png_writer.h"

#include <zlib.h>

#include <cstdio>

namespace Platform {

namespace {

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(std::uint8_t(v >> 24));
  out.push_back(std::uint8_t(v >> 16));
  out.push_back(std::uint8_t(v >> 8));
  out.push_back(std::uint8_t(v));
}

void PutChunk(std::vector<std::uint8_t>& out, const char type[4], const std::vector<std::uint8_t>& data) {
  Put32(out, std::uint32_t(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  // The CRC covers the type and the data, not the length.
  const uLong crc = crc32(0L, out.data() + start, uInt(out.size() - start));
  Put32(out, std::uint32_t(crc));
}

}  // namespace

std::vector<std::uint8_t> EncodePng(const std::uint32_t* pixels, int width, int height, int pitchBytes,
                                    bool withAlpha) {
  if (!pixels || width <= 0 || height <= 0 || pitchBytes < width * 4) return {};
  const int channels = withAlpha ? 4 : 3;
  std::vector<std::uint8_t> raw;
  raw.reserve(std::size_t(height) * (std::size_t(width) * channels + 1));
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const std::uint8_t*>(pixels) + std::size_t(y) * std::size_t(pitchBytes);
    raw.push_back(0);
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = row + std::size_t(x) * 4;
      raw.push_back(p[2]);
      raw.push_back(p[1]);
      raw.push_back(p[0]);
      if (withAlpha) raw.push_back(p[3]);
    }
  }
  uLongf packedSize = compressBound(uLong(raw.size()));
  std::vector<std::uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), Z_DEFAULT_COMPRESSION) != Z_OK) return {};
  packed.resize(packedSize);

  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> ihdr;
  Put32(ihdr, std::uint32_t(width));
  Put32(ihdr, std::uint32_t(height));
  ihdr.push_back(8);                     // bit depth
  ihdr.push_back(withAlpha ? 6 : 2);     // colour type: RGBA or RGB
  ihdr.push_back(0);                     // deflate
  ihdr.push_back(0);                     // adaptive filtering
  ihdr.push_back(0);                     // no interlace
  PutChunk(out, "IHDR", ihdr);
  PutChunk(out, "IDAT", packed);
  PutChunk(out, "IEND", {});
  return out;
}

bool WritePng(const std::string& path, const std::uint32_t* pixels, int width, int height, int pitchBytes,
              bool withAlpha) {
  const std::vector<std::uint8_t> png = EncodePng(pixels, width, height, pitchBytes, withAlpha);
  if (png.empty()) return false;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace Platform
