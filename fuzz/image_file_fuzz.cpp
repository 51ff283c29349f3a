// Fuzz target: a picture file as a texture loads it. The first byte chooses the file's kind (PNG, JPEG or
// JPEG-2000, by the name's extension as the loader decides) and the option words of its name, and whether a
// JPEG has a mask picture beside it; the rest is the file. What loads is locked and read back.
#include <openjpeg.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/render/dx_texture_data.h"
#include "core/render/image_codec.h"
#include "core/resources/file_map.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/recording_renderer.h"
#include "platform/png_writer.h"

using namespace QB50;

namespace {

const char* const kExtensions[] = {".png", ".jpg", ".jp2", ".pvr"};
const char* const kOptions[] = {"", "?noalpha", "?alpha", "?mipmap,norotate"};

const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    std::filesystem::path made = MakeFuzzFolder("image");
    const str path(made.c_str());
    SetDataFolders(path, path, path);
    return made;
  }();
  return folder;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Engine pixels (blue, green, red, alpha) of a small picture with some of every channel.
std::vector<uint32_t> Pattern(int width, int height) {
  std::vector<uint32_t> pixels(size_t(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      pixels[size_t(y) * width + x] = uint32_t(0x40 + 0x30 * x) << 24 | uint32_t(0x20 * y) << 16 | uint32_t(x * 40) << 8 |
                                      uint32_t(0xFF - 0x11 * (x + y));
  return pixels;
}

// A lossless JPEG-2000 file (JP2 boxes) of 8-bit planes; with alpha the last plane is marked as opacity.
std::string Jp2(int width, int height, OPJ_COLOR_SPACE space, int planes, bool alpha) {
  std::vector<opj_image_cmptparm_t> parms(static_cast<size_t>(planes));
  for (auto& p : parms) {
    p = opj_image_cmptparm_t{};
    p.dx = p.dy = 1;
    p.w = OPJ_UINT32(width);
    p.h = OPJ_UINT32(height);
    p.prec = 8;
  }
  opj_image_t* image = opj_image_create(OPJ_UINT32(planes), parms.data(), space);
  if (!image) return std::string();
  image->x1 = OPJ_UINT32(width);
  image->y1 = OPJ_UINT32(height);
  for (int c = 0; c < planes; ++c)
    for (int i = 0; i < width * height; ++i) image->comps[c].data[i] = (i * 37 + c * 71) & 0xFF;
  if (alpha) image->comps[planes - 1].alpha = 1;
  opj_cparameters_t params;
  opj_set_default_encoder_parameters(&params);
  params.tcp_numlayers = 1;
  params.tcp_rates[0] = 0;
  params.cp_disto_alloc = 1;
  params.numresolution = 1;
  const std::filesystem::path path = Folder() / "seed.jp2";
  opj_codec_t* codec = opj_create_compress(OPJ_CODEC_JP2);
  bool ok = codec && opj_setup_encoder(codec, &params, image);
  opj_stream_t* stream = ok ? opj_stream_create_default_file_stream(path.c_str(), OPJ_FALSE) : nullptr;
  ok = stream && opj_start_compress(codec, image, stream) && opj_encode(codec, stream) && opj_end_compress(codec, stream);
  if (stream) opj_stream_destroy(stream);
  if (codec) opj_destroy_codec(codec);
  opj_image_destroy(image);
  return ok ? ReadFile(path) : std::string();
}

std::string Png(int width, int height, bool alpha) {
  const std::vector<uint32_t> pixels = Pattern(width, height);
  const std::vector<uint8_t> bytes = Platform::EncodePng(pixels.data(), width, height, width * 4, alpha);
  return std::string(bytes.begin(), bytes.end());
}

std::string Jpeg(int width, int height, float quality) {
  const std::vector<uint32_t> pixels = Pattern(width, height);
  const std::string name = "user:seed.jpg";
  if (!SaveJpegImage(name.c_str(), quality, width, height, width * 4, reinterpret_cast<const uint8_t*>(pixels.data())))
    return std::string();
  return ReadFile(Folder() / "seed.jpg");
}

// The mask beside a JPEG: one size of its own, so that a picture of another size is merged as far as they meet.
const std::string& MaskPicture() {
  static const std::string mask = Png(3, 2, true);
  return mask;
}

std::string Seed(int kind, const std::string& file) { return std::string(1, char(kind)) + file; }

}  // namespace

std::vector<std::string> FuzzSeeds() {
  const std::string png = Png(5, 4, true);
  const std::string jpeg = Jpeg(8, 8, 0.9f);
  const std::string jp2 = Jp2(4, 3, OPJ_CLRSPC_SRGB, 4, true);
  return {Seed(0, png),
          Seed(0 | 4, Png(3, 2, false)),
          Seed(0 | 8, png),
          Seed(0, png.substr(0, png.size() / 2)),
          Seed(1, jpeg),
          Seed(1 | 16, jpeg),
          Seed(1 | 16 | 12, Jpeg(3, 2, 0.5f)),
          Seed(1, jpeg.substr(0, jpeg.size() * 2 / 3)),
          Seed(2, jp2),
          Seed(2 | 4, Jp2(3, 3, OPJ_CLRSPC_GRAY, 2, true)),
          Seed(2, Jp2(2, 5, OPJ_CLRSPC_SRGB, 3, false)),
          Seed(2, jp2.substr(0, jp2.size() / 2)),
          Seed(0, ""),
          Seed(1, "\xFF\xD8\xFF"),
          ""};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Folder();
  RecordingRenderer();
  static const uint8_t kEmpty = 0;
  const int kind = data[0];
  const str file = str("fuzz/pic") + str(kExtensions[kind & 3]);
  RegisterMemoryFile(file, size > 1 ? data + 1 : &kEmpty, static_cast<unsigned long>(size - 1));
  const bool mask = (kind & 16) != 0;
  if (mask) RegisterMemoryFile(str("fuzz/pic.mask.png"), MaskPicture().data(), MaskPicture().size());
  {
    TDxTextureData texture;
    texture.SetFlag(TDxTextureData::AlphaFromImage, true);
    if (texture.LoadFromFile(file + str(kOptions[(kind >> 2) & 3]), str())) {
      uint32_t* pixels = nullptr;
      int pitch = 0;
      if (texture.Lock(&pixels, &pitch, 1)) {
        uint32_t sum = 0;
        for (unsigned y = 0; y < texture.height; ++y)
          for (unsigned x = 0; x < texture.width; ++x) sum += pixels[size_t(y) * unsigned(pitch) + x];
        texture.Unlock();
        static volatile uint32_t sink;
        sink = sum;
      }
    }
  }
  if (mask) RegisterMemoryFile(str("fuzz/pic.mask.png"), nullptr, 0);
  RegisterMemoryFile(file, nullptr, 0);
  return 0;
}
