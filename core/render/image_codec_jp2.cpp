// JPEG-2000 loading through OpenJPEG: JP2 files and raw code streams, read through the engine's file layer.
//
// Component types: an unmarked component's type is its colour index (red 0, green 1, blue 2 for colour
// images; 0 the grey level for grey images), so a fourth unmarked component is type 3 and becomes alpha,
// as does an unmarked second component of a grey image. Components that the file marks as opacity are not
// taken as alpha: content was made for decoders that treated only the fourth colour channel as alpha.
#include <openjpeg.h>

#include <cstdlib>
#include <cstring>

#include "core/render/image_codec.h"
#include "core/resources/file.h"

namespace QB50 {

namespace {

constexpr int kOpacityType = -1;  // a component marked as (premultiplied) opacity

OPJ_SIZE_T JasFileRead(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* file = static_cast<TFileHandle*>(user);
  if (count > 0x7FFFFFFF) count = 0x7FFFFFFF;
  int n = file->Read(buffer, static_cast<int>(count));
  return n > 0 ? static_cast<OPJ_SIZE_T>(n) : static_cast<OPJ_SIZE_T>(-1);
}

OPJ_OFF_T JasFileSkip(OPJ_OFF_T count, void* user) {
  auto* file = static_cast<TFileHandle*>(user);
  int before = file->Tell();
  file->Seek(static_cast<int>(count), FileSeekCurrent);
  int after = file->Tell();
  if (before < 0 || after < 0) return -1;
  return after - before;
}

OPJ_BOOL JasFileSeek(OPJ_OFF_T position, void* user) {
  auto* file = static_cast<TFileHandle*>(user);
  if (position < 0 || position > 0x7FFFFFFF) return OPJ_FALSE;
  file->Seek(static_cast<int>(position), FileSeekStart);
  return file->Tell() == position ? OPJ_TRUE : OPJ_FALSE;
}

void JasQuiet(const char*, void*) {}

// The codec a file's first bytes ask for; -1 for anything that is not JPEG-2000.
int DetectFormat(TFileHandle* file) {
  static const uint8_t kJp2Signature[12] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  static const uint8_t kJ2kSignature[4] = {0xFF, 0x4F, 0xFF, 0x51};
  uint8_t head[12] = {};
  int n = file->Read(head, 12);
  file->Seek(0, FileSeekStart);
  if (n == 12 && memcmp(head, kJp2Signature, 12) == 0) return OPJ_CODEC_JP2;
  if (n >= 4 && memcmp(head, kJ2kSignature, 4) == 0) return OPJ_CODEC_J2K;
  return -1;
}

int ComponentType(const opj_image_t* image, int index) {
  return image->comps[index].alpha != 0 ? kOpacityType : index;
}

// The index of the component of that type that covers the whole image at full resolution, or -1.
int FindComponent(const opj_image_t* image, int type, uint32_t width, uint32_t height) {
  for (int i = 0; i < static_cast<int>(image->numcomps); ++i) {
    const opj_image_comp_t& c = image->comps[i];
    if (ComponentType(image, i) != type) continue;
    if (!c.data || c.w != width || c.h != height || c.prec == 0 || c.prec > 31) return -1;
    return i;
  }
  return -1;
}

// Fills byte `offset` of every pixel from a component; false when the component is missing or unreadable.
bool ReadComponent(const opj_image_t* image, int type, uint32_t width, uint32_t height, uint8_t* pixels, int offset) {
  int index = FindComponent(image, type, width, height);
  if (index < 0) return false;
  const opj_image_comp_t& c = image->comps[index];
  size_t count = size_t(width) * height;
  for (size_t i = 0; i < count; ++i) {
    uint32_t sample = static_cast<uint32_t>(c.data[i]);
    // Samples are scaled to 8 bits by their precision; wider samples keep their top 8 bits.
    uint32_t v = c.prec <= 8 ? sample << (8 - c.prec) : sample >> (c.prec - 8);
    pixels[i * 4 + offset] = static_cast<uint8_t>(v & 0xFF);
  }
  return true;
}

bool IsGreyImage(const opj_image_t* image) {
  if (image->color_space == OPJ_CLRSPC_GRAY) return true;
  // Raw code streams carry no colour space; one or two components can only be grey (with alpha).
  return (image->color_space == OPJ_CLRSPC_UNSPECIFIED || image->color_space == OPJ_CLRSPC_UNKNOWN) &&
         image->numcomps < 3;
}

// One file opened through the file layer with its stream, codec and header; everything is released with it.
struct Jp2Reader {
  TFileHandle* file = nullptr;
  opj_stream_t* stream = nullptr;
  opj_codec_t* codec = nullptr;
  opj_image_t* image = nullptr;
  uint32_t width = 0, height = 0;

  ~Jp2Reader() {
    if (codec) opj_destroy_codec(codec);
    if (image) opj_image_destroy(image);
    if (stream) opj_stream_destroy(stream);
    FileClose(file);
  }

  bool ReadHeader(const char* name) {
    if (!name || !*name) return false;
    file = FileOpenCStr(name, FileModeRead);
    if (!file) return false;
    int format = DetectFormat(file);
    stream = format < 0 ? nullptr : opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
    if (!stream) return false;
    opj_stream_set_user_data(stream, file, nullptr);
    opj_stream_set_user_data_length(stream, static_cast<OPJ_UINT64>(file->GetSize()));
    opj_stream_set_read_function(stream, JasFileRead);
    opj_stream_set_skip_function(stream, JasFileSkip);
    opj_stream_set_seek_function(stream, JasFileSeek);
    codec = opj_create_decompress(static_cast<OPJ_CODEC_FORMAT>(format));
    if (!codec) return false;
    opj_set_error_handler(codec, JasQuiet, nullptr);
    opj_set_warning_handler(codec, JasQuiet, nullptr);
    opj_set_info_handler(codec, JasQuiet, nullptr);
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    if (!opj_setup_decoder(codec, &params) || !opj_read_header(stream, codec, &image) || !image ||
        image->x1 <= image->x0 || image->y1 <= image->y0)
      return false;
    width = image->x1 - image->x0;
    height = image->y1 - image->y0;
    return width <= 0x7FFFFFFF && height <= 0x7FFFFFFF;
  }
};

}  // namespace

bool ReadJp2ImageSize(const char* name, int* width, int* height) {
  Jp2Reader reader;
  if (!reader.ReadHeader(name)) return false;
  *width = static_cast<int>(reader.width);
  *height = static_cast<int>(reader.height);
  return true;
}

bool LoadJp2Image(const char* name, uint8_t** pixels, int* width, int* height, bool* hasAlpha) {
  Jp2Reader reader;
  if (!reader.ReadHeader(name)) return false;
  uint32_t w = reader.width, h = reader.height;
  opj_image_t* image = reader.image;
  // Refused before the decoder allocates the component planes.
  if (size_t(w) * h > kMaxImageBytes / 4 || !opj_decode(reader.codec, reader.stream, image) ||
      !opj_end_decompress(reader.codec, reader.stream))
    return false;
  uint8_t* buffer = static_cast<uint8_t*>(malloc(size_t(w) * h * 4));
  if (!buffer) return false;
  size_t count = size_t(w) * h;
  if (IsGreyImage(image)) {
    if (ReadComponent(image, 0, w, h, buffer, 0)) {
      for (size_t i = 0; i < count; ++i) {
        buffer[i * 4 + 1] = buffer[i * 4 + 2] = buffer[i * 4];
        buffer[i * 4 + 3] = 255;
      }
    } else {
      memset(buffer, 0, count * 4);
    }
    if (ReadComponent(image, 1, w, h, buffer, 3)) *hasAlpha = true;
  } else {
    // Bytes blue, green, red, alpha from the components of types 2, 1, 0 and 3.
    static const int kTypes[4] = {2, 1, 0, 3};
    for (int b = 0; b < 3; ++b) {
      if (!ReadComponent(image, kTypes[b], w, h, buffer, b))
        for (size_t i = 0; i < count; ++i) buffer[i * 4 + b] = 0;
    }
    bool alpha = ReadComponent(image, kTypes[3], w, h, buffer, 3);
    if (!alpha)
      for (size_t i = 0; i < count; ++i) buffer[i * 4 + 3] = 255;
    *hasAlpha = alpha;
  }
  *pixels = buffer;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

void FreeJp2Image(uint8_t* pixels) { free(pixels); }

}  // namespace QB50
