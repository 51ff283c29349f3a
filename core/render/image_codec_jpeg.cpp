// JPEG loading and saving through libjpeg (the 6b interface), with the engine's file layer behind the
// library's source and destination managers. libjpeg-turbo's extended colour spaces deliver and take the
// engine layout directly: BGRA out (alpha 255), BGRX in.
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "core/render/image_codec.h"
#include "core/resources/file.h"
#include "core/runtime/log.h"
#include "core/runtime/str_format.h"

namespace QB50 {

namespace {

constexpr int kJpegBufferSize = 4096;

// The standard error manager plus the jump target of the call that owns the codec record.
struct JpegErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

void JpegOutputMessage(j_common_ptr cinfo) {
  char buffer[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, buffer);
  LogWrite(StrFormat("%s", buffer));
}

// The library may not return from here: the message is logged and control goes back to the call, which
// destroys the codec record and answers false.
[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
  (*cinfo->err->output_message)(cinfo);
  longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
}

struct JpegFileSource {
  jpeg_source_mgr pub;
  TFileHandle* file;
  JOCTET* buffer;
  bool startOfFile;
};

void JpegInitSource(j_decompress_ptr cinfo) { reinterpret_cast<JpegFileSource*>(cinfo->src)->startOfFile = true; }

boolean JpegFillInputBuffer(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<JpegFileSource*>(cinfo->src);
  int n = FileRead(src->file, src->buffer, kJpegBufferSize);
  if (n <= 0) {
    if (src->startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    WARNMS(cinfo, JWRN_JPEG_EOF);
    // A file cut short ends as if its end-of-image marker had been there, keeping the rows read so far.
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    n = 2;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = static_cast<size_t>(n);
  src->startOfFile = false;
  return TRUE;
}

void JpegSkipInputData(j_decompress_ptr cinfo, long count) {
  auto* src = reinterpret_cast<JpegFileSource*>(cinfo->src);
  if (count <= 0) return;
  while (count > static_cast<long>(src->pub.bytes_in_buffer)) {
    count -= static_cast<long>(src->pub.bytes_in_buffer);
    JpegFillInputBuffer(cinfo);
  }
  src->pub.next_input_byte += count;
  src->pub.bytes_in_buffer -= static_cast<size_t>(count);
}

void JpegTermSource(j_decompress_ptr) {}

void InstallFileSource(j_decompress_ptr cinfo, TFileHandle* file) {
  auto* src = static_cast<JpegFileSource*>(
      (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpegFileSource)));
  src->buffer = static_cast<JOCTET*>(
      (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kJpegBufferSize));
  src->file = file;
  src->startOfFile = true;
  src->pub.init_source = JpegInitSource;
  src->pub.fill_input_buffer = JpegFillInputBuffer;
  src->pub.skip_input_data = JpegSkipInputData;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = JpegTermSource;
  src->pub.bytes_in_buffer = 0;
  src->pub.next_input_byte = nullptr;
  cinfo->src = &src->pub;
}

struct JpegFileDestination {
  jpeg_destination_mgr pub;
  TFileHandle* file;
  JOCTET* buffer;
};

void JpegInitDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<JpegFileDestination*>(cinfo->dest);
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kJpegBufferSize;
}

// A short write means a lost picture (a full disk); it is raised as the library's write error so that the
// save reports false instead of success.
boolean JpegEmptyOutputBuffer(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<JpegFileDestination*>(cinfo->dest);
  if (FileWrite(dest->file, dest->buffer, kJpegBufferSize) != kJpegBufferSize) ERREXIT(cinfo, JERR_FILE_WRITE);
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kJpegBufferSize;
  return TRUE;
}

void JpegTermDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<JpegFileDestination*>(cinfo->dest);
  int left = kJpegBufferSize - static_cast<int>(dest->pub.free_in_buffer);
  if (left > 0 && FileWrite(dest->file, dest->buffer, left) != left) ERREXIT(cinfo, JERR_FILE_WRITE);
}

void InstallFileDestination(j_compress_ptr cinfo, TFileHandle* file) {
  auto* dest = static_cast<JpegFileDestination*>((*cinfo->mem->alloc_small)(
      reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpegFileDestination)));
  dest->buffer = static_cast<JOCTET*>(
      (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kJpegBufferSize));
  dest->file = file;
  dest->pub.init_destination = JpegInitDestination;
  dest->pub.empty_output_buffer = JpegEmptyOutputBuffer;
  dest->pub.term_destination = JpegTermDestination;
  cinfo->dest = &dest->pub;
}

// What the jump back from an error has to release; lives in the caller so it survives the jump.
struct JpegLoadState {
  jpeg_decompress_struct cinfo;
  JpegErrorManager err;
  TFileHandle* file = nullptr;
  uint8_t* buffer = nullptr;
  bool created = false;
};

bool DecodeJpeg(JpegLoadState& s, int* width, int* height, bool headerOnly) {
  s.cinfo.err = jpeg_std_error(&s.err.pub);
  s.err.pub.error_exit = JpegErrorExit;
  s.err.pub.output_message = JpegOutputMessage;
  if (setjmp(s.err.jump)) return false;

  jpeg_create_decompress(&s.cinfo);
  s.created = true;
  // libjpeg-turbo has no temporary-file backing store: a progressive image's coefficients must fit in this
  // limit or the decode fails. It is the engine's own bound on a decoded picture.
  s.cinfo.mem->max_memory_to_use = static_cast<long>(kMaxImageBytes);
  InstallFileSource(&s.cinfo, s.file);
  jpeg_read_header(&s.cinfo, TRUE);

  size_t w = s.cinfo.image_width, h = s.cinfo.image_height;
  if (headerOnly) {
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
  }
  if (w == 0 || h == 0 || w * h > kMaxImageBytes / 4) ERREXIT(&s.cinfo, JERR_WIDTH_OVERFLOW);
  s.buffer = static_cast<uint8_t*>(malloc(w * h * 4));
  if (!s.buffer) ERREXIT1(&s.cinfo, JERR_OUT_OF_MEMORY, 0);
  s.cinfo.out_color_space = JCS_EXT_BGRA;

  jpeg_start_decompress(&s.cinfo);
  while (s.cinfo.output_scanline < s.cinfo.output_height) {
    JSAMPROW row = s.buffer + size_t(s.cinfo.output_scanline) * w * 4;
    jpeg_read_scanlines(&s.cinfo, &row, 1);
  }
  jpeg_finish_decompress(&s.cinfo);
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

struct JpegSaveState {
  jpeg_compress_struct cinfo;
  JpegErrorManager err;
  TFileHandle* file = nullptr;
  bool created = false;
};

bool EncodeJpeg(JpegSaveState& s, float quality, int width, int height, int stride, const uint8_t* pixels) {
  s.cinfo.err = jpeg_std_error(&s.err.pub);
  s.err.pub.error_exit = JpegErrorExit;
  s.err.pub.output_message = JpegOutputMessage;
  if (setjmp(s.err.jump)) return false;

  jpeg_create_compress(&s.cinfo);
  s.created = true;
  s.cinfo.image_width = static_cast<JDIMENSION>(width);
  s.cinfo.image_height = static_cast<JDIMENSION>(height);
  s.cinfo.input_components = 4;
  s.cinfo.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&s.cinfo);
  // Truncated on purpose: 0.9 held as a float is 0.89999998 and gives 89, as files saved before did.
  jpeg_set_quality(&s.cinfo, static_cast<int>(double(quality) * 100.0), TRUE);
  InstallFileDestination(&s.cinfo, s.file);
  jpeg_start_compress(&s.cinfo, TRUE);
  while (s.cinfo.next_scanline < s.cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels + ptrdiff_t(s.cinfo.next_scanline) * stride);
    jpeg_write_scanlines(&s.cinfo, &row, 1);
  }
  jpeg_finish_compress(&s.cinfo);
  return true;
}

}  // namespace

bool ReadJpegImageSize(const char* name, int* width, int* height) {
  if (!name || !*name) return false;
  JpegLoadState s;
  s.file = FileOpenCStr(name, FileModeRead);
  if (!s.file) return false;
  bool ok = DecodeJpeg(s, width, height, true);
  if (s.created) jpeg_destroy_decompress(&s.cinfo);
  FileClose(s.file);
  return ok;
}

bool LoadJpegImage(const char* name, uint8_t** pixels, int* width, int* height) {
  if (!name || !*name) return false;
  JpegLoadState s;
  s.file = FileOpenCStr(name, FileModeRead);
  if (!s.file) return false;
  bool ok = DecodeJpeg(s, width, height, false);
  if (s.created) jpeg_destroy_decompress(&s.cinfo);
  FileClose(s.file);
  if (!ok) {
    free(s.buffer);
    return false;
  }
  *pixels = s.buffer;
  return true;
}

void FreeJpegImage(uint8_t* pixels) { free(pixels); }

bool SaveJpegImage(const char* name, float quality, int width, int height, int stride, const uint8_t* pixels) {
  if (!name || !*name || width <= 0 || height <= 0 || !pixels) return false;
  JpegSaveState s;
  s.file = FileOpenCStr(name, FileModeWrite);
  if (!s.file) return false;
  bool ok = EncodeJpeg(s, quality, width, height, stride, pixels);
  if (s.created) jpeg_destroy_compress(&s.cinfo);
  FileClose(s.file);
  return ok;
}

}  // namespace QB50
