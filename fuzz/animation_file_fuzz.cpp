// Fuzz target: an animation description read both as a binary ".anm" file and as animation XML, from a memory
// file, as the loader thread reads them for an animated texture, then loaded whole onto a small sprite sheet:
// its frames fitted to the sheet and made into frame proxies.
#include <zlib.h>

#include <string>

#include "core/render/animated_texture.h"
#include "core/resources/file_map.h"
#include "core/runtime/settings.h"
#include "fuzz/fuzz_target.h"

using namespace QB50;

namespace {

void PutString(std::string& out, const std::string& s) {
  FuzzPutU32(out, static_cast<uint32_t>(s.size()));
  out += s;
}

// frames records follow the count; announced (when not 0) is the count written instead.
std::string Anm(uint32_t version, uint32_t frames, bool script, uint32_t announced = 0) {
  std::string out = "ANIM";
  FuzzPutU32(out, 0);
  FuzzPutU32(out, version);
  PutString(out, "seq");
  PutString(out, "");
  out += "IMGN";
  for (int i = 0; i < (version == 1 ? 8 : 4); ++i) FuzzPutU32(out, 16);
  PutString(out, "sheet.png");
  PutString(out, "");
  out += "FRMS";
  FuzzPutU32(out, announced ? announced : frames);
  for (uint32_t f = 0; f < frames; ++f) {
    for (int i = 0; i < (version > 1 ? 13 : 12); ++i) FuzzPutU32(out, 8);
    PutString(out, "frame");
    FuzzPutU32(out, 1);
    FuzzPutU32(out, 2);
    FuzzPutU32(out, 3);
    PutString(out, "anchor");
  }
  if (script) {
    out += "SCRP";
    PutString(out, "print(1)");
  }
  return out;
}

void PutBig32(std::string& out, uint32_t v) {
  for (int i = 3; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void PngChunk(std::string& out, const char* type, const std::string& body) {
  PutBig32(out, static_cast<uint32_t>(body.size()));
  std::string typed = std::string(type, 4) + body;
  out += typed;
  PutBig32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()))));
}

// A grey 64 x 32 RGBA picture: the sheet every fuzzed description is loaded onto.
std::string SheetPng() {
  const uint32_t w = 64, h = 32;
  std::string header;
  PutBig32(header, w);
  PutBig32(header, h);
  header += std::string("\x08\x06\x00\x00\x00", 5);
  std::string raw;
  for (uint32_t y = 0; y < h; ++y) raw += '\0' + std::string(w * 4, '\x80');
  uLongf packedSize = compressBound(uLong(raw.size()));
  std::string packed(packedSize, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
           uLong(raw.size()));
  packed.resize(packedSize);
  std::string png = "\x89PNG\r\n\x1a\n";
  PngChunk(png, "IHDR", header);
  PngChunk(png, "IDAT", packed);
  PngChunk(png, "IEND", "");
  return png;
}

void Setup() {
  static const bool done = [] {
    // Old ".anm" descriptions are read only with this setting, which the reader takes once.
    SetSetting(str("animreadoldscript"), str("1"));
    static const std::string sheet = SheetPng();
    RegisterMemoryFile(str("fuzz/sheet.png"), sheet.data(), static_cast<unsigned long>(sheet.size()));
    return true;
  }();
  (void)done;
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
  std::string good = Anm(2, 3, true);
  return {
      good,
      Anm(0, 1, false),
      Anm(1, 2, false),
      Anm(2, 1, false, 0x7fffffff),  // a frame count far beyond the bytes
      Anm(0, 1, false, 0xffffffff),  // a negative frame count
      good.substr(0, good.size() / 2),
      "ANIM",
      "<sequence><img name=\"a.png\"/><framelist><frame x=\"0\" y=\"0\" w=\"8\" h=\"8\" xform=\"1 0 0 1 2 \"/>"
      "</framelist><timeline name=\"t\"><keyframe frame=\"1\" name=\"a\"/><keyframe jumpto=\"b\"/>"
      "<keyframe time=\"pause\"/></timeline></sequence>",
      "<sequence><img/><framelist/></sequence>",
      "<sequence><img/><framelist><frame xform=\"\"/></framelist></sequence>",
      // Frames past the sheet's edges, one of them far enough that its bottom overflows 32 bits.
      "<sequence><img name=\"sheet.png\"/><framelist><frame x=\"0\" y=\"999999\" w=\"8\" h=\"2147483647\"/>"
      "<frame x=\"60\" y=\"-4\" w=\"8\" h=\"8\"/><frame x=\"-2147483648\" y=\"0\" w=\"-1\" h=\"4\"/>"
      "</framelist></sequence>",
      "",
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup();
  static const uint8_t kEmpty = 0;
  for (bool binary : {true, false}) {
    str name(binary ? "fuzz/anim.anm" : "fuzz/anim.xml");
    RegisterMemoryFile(name, size ? data : &kEmpty, static_cast<unsigned long>(size));
    auto texture = std::make_shared<TAnimatedTexture>(name);
    if (binary)
      texture->ReadOldScript(name);
    else
      texture->ReadXml(name);
    // The whole load, as the loader thread runs it, with the sheet in place of the image the text names.
    auto loaded = std::make_shared<TAnimatedTexture>(name);
    loaded->GetData().imageName = str("sheet.png");
    if (loaded->Load()) {
      loaded->loadState = TAsset::Loaded;
      for (int i = -1; i <= loaded->GetFrameCount(); ++i) {
        loaded->GetFrameRect(i);
        loaded->SetFrame(i);
        loaded->GetWidth();
        loaded->GetFrameTexture();
      }
    }
    RegisterMemoryFile(name, nullptr, 0);
  }
  return 0;
}
