// Fuzz target: an animation description read both as a binary ".anm" file and as animation XML, from a memory
// file, as the loader thread reads them for an animated texture.
#include <string>

#include "core/render/animated_texture.h"
#include "core/resources/file_map.h"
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
      "",
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (bool binary : {true, false}) {
    str name(binary ? "fuzz/anim.anm" : "fuzz/anim.xml");
    RegisterMemoryFile(name, data, static_cast<unsigned long>(size));
    auto texture = std::make_shared<TAnimatedTexture>(name);
    if (binary)
      texture->ReadOldScript(name);
    else
      texture->ReadXml(name);
    RegisterMemoryFile(name, nullptr, 0);
  }
  return 0;
}
