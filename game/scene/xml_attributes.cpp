// Attribute readers and writers of the scene files.
#include "game/scene/xml_attributes.h"

#include <tinyxml.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/resources/xml.h"
#include "core/runtime/log.h"
#include "core/runtime/str_format.h"

namespace QB50 {

namespace {

// Turns attribute text of scene files into numbers, points, colours and lists, and formats such
// values back into text. The attribute readers fetch their text through this helper, so a missing
// element, a missing attribute and an empty one all look the same and lead to the default or to
// "not present". Comma-separated values go mostly through GetCommaField, which returns the whole
// rest of the text from a field's start; the callers rely on atoi and atof stopping at the next
// comma. LoadXmlContent stands apart: it loads a whole document and logs why that failed.
const char* AttributeText(const TiXmlElement* e, const char* name) {
  const char* text = e ? e->Attribute(name) : nullptr;
  return text ? text : "";
}

void SetPresent(bool* present, bool value) {
  if (present) *present = value;
}

// Fields 0 .. n-1 of a value; false when one of them is missing.
bool ReadFields(const char* text, int n, str* fields) {
  for (int i = 0; i < n; ++i) {
    fields[i] = GetCommaField(text, i);
    // Only a field with no text after it counts as missing. In "1,,3" field 1 is ",3", which is
    // not empty and converts to 0.
    if (fields[i].IsEmpty()) return false;
  }
  return true;
}

}  // namespace

// Skips index separators and returns everything after the last one skipped: index 1 of "10,20,30"
// is "20,30". Each character of separators ends a field on its own. Null text or too few
// separators give an empty string.
str GetCommaField(const char* text, int index, const char* separators) {
  if (!text) return str();
  const char* p = text;
  for (int i = 0; i < index; ++i) {
    p = std::strpbrk(p, separators);
    if (!p) return str();
    ++p;
  }
  return str(p);
}

// The default applies only to absent or empty text. Text that does not start with a number, such
// as "true", converts to 0 and so reads as false.
bool ReadXmlBool(const TiXmlElement* e, const char* name, bool def, bool* present) {
  const char* text = AttributeText(e, name);
  SetPresent(present, *text != 0);
  return *text ? std::atoi(text) != 0 : def;
}

namespace {

// A number past what its type holds is logged with its file and element and taken as the nearest value it holds.
void LogOutOfRange(const TiXmlElement* e, const char* name, const char* text, const char* kind, const str& used) {
  // The id is optional; without one the quotes and the label around it are left out of the message
  // as well.
  const char* id = e->Attribute("id");
  LogWrite(StrPrintf("ERROR: '%s': <%s%s%s%s> %s=\"%s\" is past the %s range; %s is used", XmlFileName(e),
                     e->Value(), id ? " id=\"" : "", id ? id : "", id ? "\"" : "", name, text, kind, used.CStr()));
}

}  // namespace

// Skips white space and one sign, then wants a digit: "-5px" passes, ".5" does not. The text must
// not be null.
bool BeginsWithNumber(const char* text) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  if (*text == '+' || *text == '-') ++text;
  return *text >= '0' && *text <= '9';
}

int ReadXmlInt(const TiXmlElement* e, const char* name, int def, bool* present) {
  const char* text = AttributeText(e, name);
  SetPresent(present, *text != 0);
  if (!*text) return def;
  // strtoll stops at its own limits for longer numbers, so even those fail the range check below
  // with the right sign. "3000000000" becomes 2147483647.
  const long long value = std::strtoll(text, nullptr, 10);
  if (value > INT32_MAX || value < INT32_MIN) {
    const int used = value > 0 ? INT32_MAX : INT32_MIN;
    LogOutOfRange(e, name, text, "int", StrPrintf("%d", used));
    return used;
  }
  return int(value);
}

float ReadXmlFloat(const TiXmlElement* e, const char* name, float def, bool* present) {
  const char* text = AttributeText(e, name);
  SetPresent(present, *text != 0);
  if (!*text) return def;
  const double value = std::atof(text);
  // The range is checked before the cast, since converting a double beyond the float range is
  // undefined. "1e50" is a finite double but fails here and becomes FLT_MAX.
  if (std::isfinite(value) && std::fabs(value) <= FLT_MAX) return float(value);
  // NaN has no nearest value, so 0 stands in for it.
  if (std::isnan(value)) {
    LogOutOfRange(e, name, text, "float", str("0"));
    return 0.0f;
  }
  const float used = value > 0 ? FLT_MAX : -FLT_MAX;
  LogOutOfRange(e, name, text, "float", StrPrintf("%g", double(used)));
  return used;
}

str ReadXmlString(const TiXmlElement* e, const char* name) { return str(AttributeText(e, name)); }

// ParsePoint writes its result only when both numbers are there, so a lone "5" leaves the whole
// default rather than a mix.
TVec2 ReadXmlPoint(const TiXmlElement* e, const char* name, const TVec2& def, bool* present) {
  TVec2 out = def;
  SetPresent(present, ParsePoint(AttributeText(e, name), out));
  return out;
}

str ReadXmlChildText(const TiXmlElement* e, const char* name) {
  const TiXmlElement* child = e ? e->FirstChildElement(name) : nullptr;
  const char* text = child ? child->GetText() : nullptr;
  return str(text ? text : "");
}

// InsertEndChild stores a copy, so the local element may go out of scope. A second call with the
// same name appends another child instead of replacing the first.
void WriteXmlChildText(TiXmlElement* e, const char* name, const str& text) {
  TiXmlElement child(name);
  child.InsertEndChild(TiXmlText(text.CStr()));
  e->InsertEndChild(child);
}

// All four fields or the whole default. The channels are taken as written, without scaling or
// clamping; a caller that accepts 0 to 255 must divide them itself.
TColor ReadXmlColor(const TiXmlElement* e, const char* name, const TColor& def, bool* present) {
  str f[4];
  const bool complete = ReadFields(AttributeText(e, name), 4, f);
  SetPresent(present, complete);
  if (!complete) return def;
  return TColor(float(std::atof(f[0].CStr())), float(std::atof(f[1].CStr())), float(std::atof(f[2].CStr())),
                float(std::atof(f[3].CStr())));
}

TRect ReadXmlIntRect(const TiXmlElement* e, const char* name, const TRect& def, bool* present) {
  str f[4];
  const bool complete = ReadFields(AttributeText(e, name), 4, f);
  SetPresent(present, complete);
  if (!complete) return def;
  return TRect(std::atoi(f[0].CStr()), std::atoi(f[1].CStr()), std::atoi(f[2].CStr()), std::atoi(f[3].CStr()));
}

// Unlike ReadXmlColor, this fills in missing fields one by one: "0.5,0.2" with defaults of 1 gives
// 0.5, 0.2, 1, 1. The result is false as soon as one default was used.
bool ReadXmlFloat4(const TiXmlElement* e, float out[4], const char* name, const float defaults[4]) {
  const char* text = AttributeText(e, name);
  bool all = true;
  for (int i = 0; i < 4; ++i) {
    const str field = GetCommaField(text, i);
    if (field.IsEmpty()) {
      out[i] = defaults[i];
      all = false;
    } else {
      out[i] = float(std::atof(field.CStr()));
    }
  }
  return all;
}

// Absent text leaves *value alone, so the caller's earlier setting stays. Text other than "0" and
// "r" selects the mask test.
bool ReadXmlHitTest(const TiXmlElement* e, int* value) {
  const char* text = AttributeText(e, "ht");
  if (!*text) return false;
  *value = std::strcmp(text, "0") == 0 ? kHitTestNone : std::strcmp(text, "r") == 0 ? kHitTestRect : kHitTestMask;
  return true;
}

bool ReadXmlDragMode(const TiXmlElement* e, int* value) {
  const char* text = AttributeText(e, "drag");
  if (!*text) return false;
  *value = std::strcmp(text, "dnd") == 0 ? 2 : std::strcmp(text, "tnp") == 0 ? 3 : 1;
  return true;
}

bool ReadXmlBlend(const TiXmlElement* e, int* value) {
  const char* text = AttributeText(e, "bl");
  if (!*text) return false;
  *value = std::strcmp(text, "a") == 0 ? 2 : std::strcmp(text, "s") == 0 ? 3 : std::strcmp(text, "m") == 0 ? 4 : 0;
  return true;
}

// These three writers mirror the readers above: the letter written for the remaining values is one
// the reader does not compare for, and it falls to the reader's last choice.
void WriteXmlHitTest(TiXmlElement* e, int value) {
  e->SetAttribute("ht", value == kHitTestNone ? "0" : value == kHitTestRect ? "r" : "m");
}

void WriteXmlDragMode(TiXmlElement* e, int value) {
  e->SetAttribute("drag", value == 2 ? "dnd" : value == 3 ? "tnp" : "n");
}

void WriteXmlBlend(TiXmlElement* e, int value) {
  e->SetAttribute("bl", value == 2 ? "a" : value == 3 ? "s" : value == 4 ? "m" : "n");
}

bool ParsePoint(const char* text, TVec2& out) {
  str f[2];
  if (!ReadFields(text, 2, f)) return false;
  out = TVec2(float(std::atof(f[0].CStr())), float(std::atof(f[1].CStr())));
  return true;
}

// Appends to out without clearing it. A last number without a partner is dropped: "1,2,3" yields
// the single point (1, 2).
void ParsePointList(const char* text, std::vector<TVec2>& out) {
  for (int k = 0;; k += 2) {
    const str x = GetCommaField(text, k), y = GetCommaField(text, k + 1);
    if (x.IsEmpty() || y.IsEmpty()) return;
    out.emplace_back(float(std::atof(x.CStr())), float(std::atof(y.CStr())));
  }
}

// The list ends at the first empty field, so "1,,3" yields only 1.
void ParseFloatList(std::vector<float>& out, const char* text) {
  for (int i = 0;; ++i) {
    const str field = GetCommaField(text, i);
    // A field is the rest of the text from its start: an empty one starts with the next comma.
    if (field.IsEmpty() || *field.CStr() == ',') return;
    out.push_back(float(std::atof(field.CStr())));
  }
}

// An empty field in the middle counts as 0 here: "1,,3" yields 1, 0, 3. Only the end of the text,
// or a comma right before it, stops the loop.
void ParseIntList(std::vector<int>& out, const char* text) {
  for (int i = 0;; ++i) {
    const str field = GetCommaField(text, i);
    if (field.IsEmpty()) return;
    out.push_back(std::atoi(field.CStr()));
  }
}

// Goes through SplitString, which drops empty pieces, so "1,,3" yields 1, 3 and the later numbers
// move up.
void ParseIntListStr(std::vector<int>& out, const char* text) {
  std::vector<str> pieces;
  SplitString(',', text, pieces);
  for (const str& piece : pieces) out.push_back(piece.ToInt());
}

void SplitString(char separator, const char* text, std::vector<str>& out) {
  if (!text) return;
  const char* start = text;
  // The loop has no end condition because the terminating zero must also close a piece; otherwise
  // the text after the last separator would be lost.
  for (const char* p = text;; ++p) {
    if (*p != separator && *p != 0) continue;
    if (p > start) out.emplace_back(start, int(p - start));
    if (*p == 0) return;
    start = p + 1;
  }
}

// %f keeps six decimals, so a value such as 0.0000001 is written as zero.
str FormatXmlFloat(float v) { return StrPrintf("%f", double(v)); }
str FormatXmlPair(float a, float b) { return StrPrintf("%f,%f", double(a), double(b)); }

// Writes x and y in one flat list, the form ParsePointList reads back in pairs.
str FormatPointList(const std::vector<TVec2>& points) {
  str out;
  for (size_t i = 0; i < points.size(); ++i)
    out += StrPrintf(i ? ",%f,%f" : "%f,%f", double(points[i].x), double(points[i].y));
  return out;
}

str FormatFloatList(const std::vector<float>& values) {
  str out;
  for (size_t i = 0; i < values.size(); ++i) out += StrPrintf(i ? ",%f" : "%f", double(values[i]));
  return out;
}

str FormatIntList(const std::vector<int>& values) {
  str out;
  for (size_t i = 0; i < values.size(); ++i) out += StrPrintf(i ? ",%d" : "%d", values[i]);
  return out;
}

bool LoadXmlContent(TiXmlDocument& doc, const str& name, TiXmlEncoding encoding, TContentFile kind) {
  if (XmlLoadFile(doc, name, encoding)) {
    // The document keeps the name it was read under, so a fault found in its content can name the file.
    doc.SetValue(name.CStr());
    return true;
  }
  if (doc.ErrorId() == TiXmlBase::TIXML_ERROR_OPENING_FILE) {
    // Only a file that cannot be opened may pass in silence, and only when it is not required. A
    // file that opens but does not parse is logged for either kind, and the result is false in all
    // these cases.
    if (kind == TContentFile::kRequired) LogWrite(StrPrintf("ERROR: Content file '%s' cannot be opened", name.CStr()));
  } else if (doc.ErrorRow() > 0) {
    // A row above zero means the parser knows where it stopped; otherwise the message leaves the
    // position out.
    LogWrite(StrPrintf("ERROR: Content file '%s' does not read: %s (line %d, column %d)", name.CStr(),
                       doc.ErrorDesc(), doc.ErrorRow(), doc.ErrorCol()));
  } else {
    LogWrite(StrPrintf("ERROR: Content file '%s' does not read: %s", name.CStr(), doc.ErrorDesc()));
  }
  return false;
}

}  // namespace QB50
