// Typed attribute values of scene files and image-resource files: decimal numbers read by the C library's
// rules, comma lists that count only when complete, and the enumerated hit, drag and blend attributes; and the
// loading of the game's content files with their failures logged.
#pragma once

#include <tinyxml.h>

#include <vector>

#include "core/runtime/maths.h"
#include "core/runtime/str.h"

namespace QB50 {

// Loads a content file (scene, screen, resource or configuration file). A failure is logged with the file's
// name and TinyXML's reason and place, so that a game maker learns which file broke; a missing file is left
// unlogged when it is optional (a configuration file a game may go without).
enum class TContentFile { kRequired, kOptional };
bool LoadXmlContent(TiXmlDocument& doc, const str& name, TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING,
                    TContentFile kind = TContentFile::kRequired);

// Field `index` of a separated value: the text from just after the index-th separator to the end of the whole
// value (the number parsers stop at the next separator). Empty when the value has fewer fields or the field
// is the empty last one.
str GetCommaField(const char* text, int index, const char* separators = ",");

// Each reader sets *present (when given) only to whether the attribute was there and complete.
bool ReadXmlBool(const TiXmlElement* e, const char* name, bool def, bool* present = nullptr);
int ReadXmlInt(const TiXmlElement* e, const char* name, int def, bool* present = nullptr);
// True when atoi finds a number at the start of the text (blanks, a sign, then a digit); false when it gives 0 for
// want of one.
bool BeginsWithNumber(const char* text);
float ReadXmlFloat(const TiXmlElement* e, const char* name, float def, bool* present = nullptr);
str ReadXmlString(const TiXmlElement* e, const char* name);
// The text of the first child element of that name ("" when there is none), and a child element holding text.
str ReadXmlChildText(const TiXmlElement* e, const char* name);
void WriteXmlChildText(TiXmlElement* e, const char* name, const str& text);
TVec2 ReadXmlPoint(const TiXmlElement* e, const char* name, const TVec2& def, bool* present = nullptr);
TColor ReadXmlColor(const TiXmlElement* e, const char* name, const TColor& def, bool* present = nullptr);
TRect ReadXmlIntRect(const TiXmlElement* e, const char* name, const TRect& def, bool* present = nullptr);
// Per field: present -> atof, missing -> that field's default; true only when all four were present.
bool ReadXmlFloat4(const TiXmlElement* e, float out[4], const char* name, const float defaults[4]);

// Hit-test modes, drag modes and blends as stored.
constexpr int kHitTestNone = 0;
constexpr int kHitTestMask = 1;
constexpr int kHitTestRect = 2;
constexpr int kHitTestOwn = 3;  // passed to HitTest: the object's own mode

// Each leaves *value unchanged and answers false when the attribute is absent or empty.
bool ReadXmlHitTest(const TiXmlElement* e, int* value);
bool ReadXmlDragMode(const TiXmlElement* e, int* value);
bool ReadXmlBlend(const TiXmlElement* e, int* value);
void WriteXmlHitTest(TiXmlElement* e, int value);
void WriteXmlDragMode(TiXmlElement* e, int value);
void WriteXmlBlend(TiXmlElement* e, int value);

bool ParsePoint(const char* text, TVec2& out);
void ParsePointList(const char* text, std::vector<TVec2>& out);
void ParseFloatList(std::vector<float>& out, const char* text);
void ParseIntList(std::vector<int>& out, const char* text);
void ParseIntListStr(std::vector<int>& out, const char* text);
void SplitString(char separator, const char* text, std::vector<str>& out);
str FormatPointList(const std::vector<TVec2>& points);
str FormatFloatList(const std::vector<float>& values);
str FormatIntList(const std::vector<int>& values);

// "%f" and "%f,%f" as the engine formatter writes them.
str FormatXmlFloat(float v);
str FormatXmlPair(float a, float b);

}  // namespace QB50
