// Padding and nesting checks in front of TinyXML's parser.
#include "core/runtime/xml_text.h"

#include <cstring>

#include "core/runtime/log.h"
#include "core/runtime/str_format.h"

namespace QB50 {

namespace {

// TinyXML takes bytes from 0x80 up as letters in UTF-8 documents; counting them as name starts can only
// make the measured depth larger than the parser's.
bool IsNameStart(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80; }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Position after the first occurrence of the marker at or after i, or the end.
size_t SkipPast(const char* text, size_t size, size_t i, const char* marker) {
  size_t n = strlen(marker);
  for (; i + n <= size; ++i)
    if (memcmp(text + i, marker, n) == 0) return i + n;
  return size;
}

}  // namespace

int XmlNestingDepth(const char* text, size_t size) {
  size = strnlen(text, size);
  int depth = 0;
  int deepest = 0;
  size_t i = 0;
  while (i < size) {
    if (text[i] != '<') {
      ++i;
      continue;
    }
    const char* p = text + i;
    size_t left = size - i;
    if (left >= 4 && memcmp(p, "<!--", 4) == 0) {
      i = SkipPast(text, size, i + 4, "-->");
    } else if (left >= 9 && memcmp(p, "<![CDATA[", 9) == 0) {
      i = SkipPast(text, size, i + 9, "]]>");
    } else if (left >= 2 && p[1] == '/') {
      if (depth > 0) --depth;
      i = SkipPast(text, size, i + 2, ">");
    } else if (left >= 2 && IsNameStart(static_cast<unsigned char>(p[1]))) {
      if (++depth > deepest) deepest = depth;
      // The tag runs to ">" or "/>"; only a value right after "=" may be quoted (and hold either), as in
      // TinyXML's attribute reader.
      i += 2;
      bool afterEquals = false;
      while (i < size) {
        char c = text[i];
        if (afterEquals && (c == '"' || c == '\'')) {
          i = SkipPast(text, size, i + 1, c == '"' ? "\"" : "'");
          afterEquals = false;
          continue;
        }
        if (c == '=') {
          afterEquals = true;
        } else if (!IsSpace(c)) {
          afterEquals = false;
        }
        if (c == '>') {
          ++i;
          break;
        }
        if (c == '/' && i + 1 < size && text[i + 1] == '>') {
          --depth;
          i += 2;
          break;
        }
        ++i;
      }
    } else {
      // Declarations, processing instructions, "<!DOCTYPE" and stray "<": read to ">" and hold no children.
      i = SkipPast(text, size, i + 1, ">");
    }
  }
  return deepest;
}

std::string XmlParserText(const char* text, size_t size) {
  std::string buffer;
  buffer.reserve(size + 4);
  for (size_t i = 0; i < size; ++i) {
    char c = text[i];
    if (c == '\r') {
      buffer += '\n';
      if (i + 1 < size && text[i + 1] == '\n') ++i;
    } else {
      buffer += c;
    }
  }
  buffer.append(4, '\0');
  return buffer;
}

bool XmlParseText(TiXmlDocument& doc, const char* text, size_t size, TiXmlEncoding encoding) {
  const std::string buffer = XmlParserText(text, size);
  if (XmlNestingDepth(buffer.data(), buffer.size()) > kXmlMaxDepth) {
    LogWrite(StrPrintf("XML document %s is nested deeper than %d elements", doc.Value(), kXmlMaxDepth));
    doc.SetError(TiXmlBase::TIXML_ERROR, nullptr, nullptr, encoding);
    return false;
  }
  doc.Parse(buffer.data(), nullptr, encoding);
  return !doc.Error();
}

}  // namespace QB50
