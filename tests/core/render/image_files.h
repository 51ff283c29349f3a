// Test fixture: a throw-away data folder ("user:") and writers that make small PNG, JPEG and JPEG-2000
// files with the image libraries themselves, so no binary test images live in the repository.
#pragma once

#include <gtest/gtest.h>
#include <openjpeg.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "core/resources/file.h"
#include "core/resources/file_map.h"

namespace QB50 {

// A PNG whose header announces width x height and whose pixel data is missing: only a header read can get
// anything from it.
inline std::string PngHeaderOnly(uint32_t width, uint32_t height) {
  std::string bytes = "\x89PNG\r\n\x1a\n";
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes += char(v >> (24 - 8 * i));
  };
  put32(13);
  const size_t chunk = bytes.size();
  bytes += "IHDR";
  put32(width);
  put32(height);
  bytes += std::string("\x08\x06\x00\x00\x00", 5);
  put32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + chunk), 17)));
  return bytes;
}

// What a test PNG holds: raw rows as libpng takes them for the colour type and bit depth.
struct PngSpec {
  int width = 1, height = 1;
  int colorType = PNG_COLOR_TYPE_RGB;
  int bitDepth = 8;
  std::vector<uint8_t> rows;  // height rows of packed samples
  std::vector<png_color> palette;
  std::vector<uint8_t> trnsAlpha;  // palette transparency
  bool trnsColor = false;          // grey/RGB transparency colour
  png_color_16 trnsValue{};
  double gamma = 0;  // 0: no gAMA chunk
};

inline bool WritePngFile(const std::string& path, const PngSpec& spec) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth, spec.colorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!spec.palette.empty()) png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
  if (!spec.trnsAlpha.empty())
    png_set_tRNS(png, info, spec.trnsAlpha.data(), static_cast<int>(spec.trnsAlpha.size()), nullptr);
  if (spec.trnsColor) png_set_tRNS(png, info, nullptr, 0, const_cast<png_color_16*>(&spec.trnsValue));
  if (spec.gamma > 0) png_set_gAMA(png, info, spec.gamma);
  png_write_info(png, info);
  size_t rowBytes = spec.rows.size() / size_t(spec.height);
  for (int y = 0; y < spec.height; ++y) png_write_row(png, const_cast<uint8_t*>(spec.rows.data() + y * rowBytes));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  fclose(f);
  return true;
}

// An RGB PNG from engine pixels (blue, green, red, alpha), written as RGBA.
inline bool WriteRgbaPng(const std::string& path, int width, int height, const std::vector<uint32_t>& pixels) {
  PngSpec spec;
  spec.width = width;
  spec.height = height;
  spec.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  for (uint32_t p : pixels) {
    spec.rows.push_back(uint8_t(p >> 16));
    spec.rows.push_back(uint8_t(p >> 8));
    spec.rows.push_back(uint8_t(p));
    spec.rows.push_back(uint8_t(p >> 24));
  }
  return WritePngFile(path, spec);
}

// A JPEG of interleaved RGB (3 bytes a pixel) or grey (1 byte) samples; progressive files are written with
// full-resolution colour (4:4:4), the layout that needs the most decoder memory.
inline bool WriteJpegFile(const std::string& path, int width, int height, const std::vector<uint8_t>& samples,
                          int components, int quality = 95, bool progressive = false) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = components;
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  if (progressive) {
    jpeg_simple_progression(&cinfo);
    cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 1;
  }
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(samples.data() + size_t(cinfo.next_scanline) * width * components);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  fclose(f);
  return true;
}

// A lossless JPEG-2000 file (JP2 box format) with one plane per component; alphaMarks[i] non-zero marks
// component i as opacity in the file.
inline bool WriteJp2File(const std::string& path, int width, int height, OPJ_COLOR_SPACE space,
                         const std::vector<std::vector<int>>& planes, std::vector<int> alphaMarks = {},
                         int precision = 8) {
  int n = static_cast<int>(planes.size());
  std::vector<opj_image_cmptparm_t> parms(n);
  for (auto& p : parms) {
    p = opj_image_cmptparm_t{};
    p.dx = p.dy = 1;
    p.w = width;
    p.h = height;
    p.prec = precision;
    p.sgnd = 0;
  }
  opj_image_t* image = opj_image_create(n, parms.data(), space);
  if (!image) return false;
  image->x1 = width;
  image->y1 = height;
  for (int c = 0; c < n; ++c) {
    for (size_t i = 0; i < planes[c].size(); ++i) image->comps[c].data[i] = planes[c][i];
    if (c < static_cast<int>(alphaMarks.size())) image->comps[c].alpha = static_cast<OPJ_UINT16>(alphaMarks[c]);
  }
  opj_cparameters_t params;
  opj_set_default_encoder_parameters(&params);
  params.tcp_numlayers = 1;
  params.tcp_rates[0] = 0;  // lossless
  params.cp_disto_alloc = 1;
  params.numresolution = 1;
  opj_codec_t* codec = opj_create_compress(OPJ_CODEC_JP2);
  bool ok = codec && opj_setup_encoder(codec, &params, image);
  opj_stream_t* stream = ok ? opj_stream_create_default_file_stream(path.c_str(), OPJ_FALSE) : nullptr;
  ok = stream && opj_start_compress(codec, image, stream) && opj_encode(codec, stream) &&
       opj_end_compress(codec, stream);
  if (stream) opj_stream_destroy(stream);
  if (codec) opj_destroy_codec(codec);
  opj_image_destroy(image);
  return ok;
}

// A private "user:" folder for the test; files written there are read back through the engine's names.
class ImageFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    root_ = std::filesystem::temp_directory_path() /
            ("qb_images_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
    std::filesystem::create_directories(root_ / "user");
    ClearFileMap();
    SetDataFolders(str((root_ / "user").c_str()), str((root_ / "user").c_str()), str((root_ / "user").c_str()));
  }
  void TearDown() override {
    ClearFileMap();
    SetDataFolders(str(), str(), str());
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  // Disk path of a file in the folder; its engine name is "user:" + name.
  std::string Disk(const std::string& name) const { return (root_ / "user" / name).string(); }
  static std::string Name(const std::string& name) { return "user:" + name; }
  void WriteBytes(const std::string& name, const std::string& bytes) const {
    std::ofstream(Disk(name), std::ios::binary) << bytes;
  }
  std::string ReadBytes(const std::string& name) const {
    std::ifstream in(Disk(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path root_;
};

}  // namespace QB50
