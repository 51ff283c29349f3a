// Fuzz target: loading an XML document, plain or in the "ZXML" container, and printing it back.
#include <zlib.h>

#include "core/resources/file_map.h"
#include "core/resources/xml.h"
#include "fuzz/fuzz_target.h"

using namespace QB50;

namespace {

// Builds the container: the tag, the packed size, the plain size and then the zlib stream. A
// nonzero sizeDelta makes the stated plain size wrong, so 40 claims forty bytes more than the text
// has and -10 ten fewer.
std::string Pack(const std::string& text, int sizeDelta = 0) {
  uLongf packedSize = compressBound(text.size());
  std::string packed(packedSize, '\0');
  // packedSize goes in as the room available and comes back as the length used, so the string is
  // cut to it before its size is written.
  compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(text.data()),
           text.size());
  packed.resize(packedSize);
  std::string out = "ZXML";
  FuzzPutU32(out, static_cast<uint32_t>(packed.size()));
  FuzzPutU32(out, static_cast<uint32_t>(static_cast<int>(text.size()) + sizeDelta));
  return out + packed;
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
  // The text mixes CR LF, a lone CR and a lone LF.
  const std::string doc = "<?xml version=\"1.0\"?>\r\n<scene name=\"a&amp;b\">\r<obj x=\"1\"/><!-- c --></scene>\n";
  std::string packed = Pack(doc);
  return {doc,
          "\xEF\xBB\xBF<a>&#x20AC;</a>",
          packed,
          Pack(doc, 40),
          Pack(doc, -10),
          packed.substr(0, packed.size() / 2),
          "ZXML",
          "ZXML\xff\xff\xff\x7f\x01\x00\x00\x00",
          "<a",
          ""};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const uint8_t kEmpty = 0;
  RegisterMemoryFile(str("fuzz.xml"), size ? data : &kEmpty, size);
  TiXmlDocument doc;
  // Printing runs only on a document that loaded, and the printed text is dropped.
  if (XmlLoadFile(doc, str("fuzz.xml"))) XmlPrintToString(doc);
  RegisterMemoryFile(str("fuzz.xml"), nullptr, 0);
  return 0;
}
