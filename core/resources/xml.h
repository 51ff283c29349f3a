// XML documents read and printed through the file layer, so that documents may lie loose, in archives or in
// memory, plain or packed in the "ZXML" container:
//   "ZXML", int32 packed size, int32 unpacked size, then a zlib stream of the packed size (little-endian).
#pragma once

#include <tinyxml.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/resources/file.h"

namespace QB50 {

// Stores the name as the document's value and loads the file it names; false with TinyXML's error set
// ("Failed to open file" when it does not open).
bool XmlLoadFile(TiXmlDocument& doc, const str& name, TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);

// The name the node's document was read under (XmlLoadFile stores it), for log lines about content found wrong in
// it; "" for a node of no document or a document read from text.
const char* XmlFileName(const TiXmlNode* node);

// Clears the document and parses the whole file behind an open handle (plain or "ZXML"); CR LF and lone CR
// become LF first. True when TinyXML reports no error.
bool XmlLoadFileHandle(TiXmlDocument& doc, TFileHandle* handle, TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);

// The document as text, printed through a "buffer:" file: a byte-order mark when the document was read with
// one, then every top-level node followed by "\n".
str XmlPrintToString(const TiXmlDocument& doc);

// Unpacks a whole "ZXML" file image (header included). False when the header is short, a size is impossible
// or the stream does not inflate to exactly the announced size. Texts above 64 MB are refused with a log line
// naming the file.
bool UnpackZxml(const uint8_t* file, size_t size, std::string& text, const str& name);

// Makes the settings store read its documents ("::assets/settings.xml") through this layer. The game's entry
// calls it before LoadSettingsFile.
void UseFileLayerForSettings();

// True when the bytes begin with the container's magic.
inline bool IsZxml(const uint8_t* file, size_t size) {
  return size >= 4 && file[0] == 'Z' && file[1] == 'X' && file[2] == 'M' && file[3] == 'L';
}

}  // namespace QB50
