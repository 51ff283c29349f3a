// Loading TinyXML documents through the file layer, the "ZXML" container, and printing into a string.
#include "core/resources/xml.h"

#include "core/runtime/log.h"
#include "core/runtime/settings.h"
#include "core/runtime/str_format.h"
#include "core/runtime/xml_text.h"

#include <zlib.h>

#include <cstring>

#include "platform/files.h"

namespace QB50 {

namespace {

// deflate cannot do better than about 1032:1; a header that promises more is lying, and believing it would
// make us allocate whatever it asks for.
constexpr long long kMaxInflateRatio = 1032;
// No document or strings file of a game comes near this; a small file that claims more is a bomb.
constexpr long long kMaxUnpackedSize = 64LL << 20;

int32_t ReadI32(const uint8_t* p) {
  return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

bool Inflate(const uint8_t* stream, long long packedSize, long long unpackedSize, std::string& text,
             const char* name) {
  if (packedSize < 0 || unpackedSize < 0 || unpackedSize > packedSize * kMaxInflateRatio + 64) return false;
  if (unpackedSize > kMaxUnpackedSize) {
    LogWrite(StrPrintf("Compressed file %s unpacks to %lld bytes, more than the %d allowed", name, unpackedSize,
                       static_cast<int>(kMaxUnpackedSize)));
    return false;
  }
  std::string out(static_cast<size_t>(unpackedSize) + 1, '\0');
  uLongf length = static_cast<uLongf>(out.size());
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &length, stream, static_cast<uLong>(packedSize)) != Z_OK ||
      static_cast<long long>(length) != unpackedSize) {
    return false;
  }
  out.resize(length);
  text.swap(out);
  return true;
}

void SetDocError(TiXmlDocument& doc, int error) { doc.SetError(error, nullptr, nullptr, TIXML_ENCODING_UNKNOWN); }

}  // namespace

bool UnpackZxml(const uint8_t* file, size_t size, std::string& text, const str& name) {
  if (size < 12 || !IsZxml(file, size)) return false;
  long long packed = ReadI32(file + 4);
  long long unpacked = ReadI32(file + 8);
  if (packed < 0 || packed > static_cast<long long>(size) - 12) return false;
  return Inflate(file + 12, packed, unpacked, text, name.CStr());
}

bool XmlLoadFileHandle(TiXmlDocument& doc, TFileHandle* handle, TiXmlEncoding encoding) {
  doc.ClearError();
  if (!handle) {
    SetDocError(doc, TiXmlBase::TIXML_ERROR_OPENING_FILE);
    return false;
  }
  // A fresh document, not just Clear: TinyXML would otherwise keep the byte-order-mark flag of an earlier load.
  std::string value = doc.ValueStr();
  int tabSize = doc.TabSize();
  doc = TiXmlDocument(value.c_str());
  doc.SetTabSize(tabSize);

  long long size = handle->GetSize();
  if (size <= 0) {
    SetDocError(doc, TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY);
    return false;
  }

  std::string raw;
  uint8_t magic[4];
  if (handle->Read(magic, 4) == 4 && IsZxml(magic, 4)) {
    uint8_t sizes[8];
    // A header cut short is reported like any unreadable file, so the document never fails without an error.
    if (handle->Read(sizes, 8) != 8) {
      SetDocError(doc, TiXmlBase::TIXML_ERROR_OPENING_FILE);
      return false;
    }
    long long packed = ReadI32(sizes);
    long long unpacked = ReadI32(sizes + 4);
    if (packed < 0 || packed > size - 12) {
      SetDocError(doc, TiXmlBase::TIXML_ERROR_OPENING_FILE);
      return false;
    }
    std::string stream(static_cast<size_t>(packed), '\0');
    if (handle->Read(stream.data(), static_cast<int>(packed)) != packed) {
      SetDocError(doc, TiXmlBase::TIXML_ERROR_OPENING_FILE);
      return false;
    }
    // A damaged stream fails the load: half a document would parse into something plausible but wrong.
    if (!Inflate(reinterpret_cast<const uint8_t*>(stream.data()), packed, unpacked, raw, doc.Value())) {
      SetDocError(doc, TiXmlBase::TIXML_ERROR);
      return false;
    }
  } else {
    handle->Seek(0, FileSeekStart);
    raw.resize(static_cast<size_t>(size));
    if (handle->Read(raw.data(), static_cast<int>(size)) != size) {
      SetDocError(doc, TiXmlBase::TIXML_ERROR_OPENING_FILE);
      return false;
    }
  }

  return XmlParseText(doc, raw.data(), raw.size(), encoding);
}

const char* XmlFileName(const TiXmlNode* node) {
  const TiXmlDocument* doc = node ? node->GetDocument() : nullptr;
  return doc && doc->Value() ? doc->Value() : "";
}

bool XmlLoadFile(TiXmlDocument& doc, const str& name, TiXmlEncoding encoding) {
  doc.SetValue(name.CStr());
  TFileHandle* file = FileOpen(name, FileModeRead);
  if (!file) {
    doc.ClearError();
    SetDocError(doc, TiXmlBase::TIXML_ERROR_OPENING_FILE);
    return false;
  }
  bool ok = XmlLoadFileHandle(doc, file, encoding);
  FileClose(file);
  return ok;
}

str XmlPrintToString(const TiXmlDocument& doc) {
  TFileHandle* buffer = FileOpen(str("buffer:"), FileModeWrite);
  if (!buffer) return str();
  // TinyXML prints only to C streams; this one forwards its bytes into the buffer file.
  FILE* stream = Platform::OpenCallbackWriteStream(buffer, [](void* context, const char* bytes, size_t count) {
    return static_cast<size_t>(FileWrite(static_cast<TFileHandle*>(context), bytes, static_cast<int>(count)));
  });
  str result;
  if (stream) {
    doc.SaveFile(stream);  // writes the byte-order mark when the document came with one
    fclose(stream);
    const uint8_t* bytes = buffer->GetBuffer();
    int size = buffer->GetSize();
    if (bytes && size > 0) result = str(reinterpret_cast<const char*>(bytes), size);
  }
  FileClose(buffer);
  return result;
}

void UseFileLayerForSettings() {
  SetSettingsDocumentLoader([](TiXmlDocument& doc, const char* name) {
    return XmlLoadFile(doc, str(name), TIXML_ENCODING_UTF8);
  });
}

}  // namespace QB50
