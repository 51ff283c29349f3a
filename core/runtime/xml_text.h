// Handing XML text to TinyXML's parser. The parser may step up to three bytes past the terminator when the
// text ends inside a UTF-8 sequence, and it recurses once per nested element, so every caller goes through
// here: the text is padded and its nesting measured before the parser sees it.
#pragma once

#include <tinyxml.h>

#include <cstddef>
#include <string>

namespace QB50 {

// Deeper documents are refused: TinyXML would need a stack frame per level (and again to print and free them).
constexpr int kXmlMaxDepth = 1000;

// The deepest element nesting of the text (up to its first NUL) as TinyXML would build it; comments, CDATA,
// declarations and quoted attribute values do not count. Never smaller than what the parser would reach.
int XmlNestingDepth(const char* text, size_t size);

// The buffer the parser is given for the text: CR LF and lone CR become LF, and four zero bytes end it.
std::string XmlParserText(const char* text, size_t size);

// Parses text into the document: CR LF and lone CR become LF (TinyXML counts rows by LF), the buffer gets
// four zero bytes at its end, and a document nested deeper than kXmlMaxDepth is refused with a log line
// naming the document's value, without parsing. True when TinyXML reports no error.
bool XmlParseText(TiXmlDocument& doc, const char* text, size_t size, TiXmlEncoding encoding);

// True when the document's error is XmlParseText's refusal for depth, which has its line already (TinyXML's own
// parse errors never carry the generic error code).
inline bool XmlRefusedForDepth(const TiXmlDocument& doc) {
  return doc.Error() && doc.ErrorId() == TiXmlBase::TIXML_ERROR;
}

}  // namespace QB50
