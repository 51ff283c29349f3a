// Parameter blocks: their scene-file attributes and binary record.
#include "game/scene/init_param.h"

#include <tinyxml.h>

#include <cstdlib>
#include <cstring>

#include "core/runtime/str_format.h"
#include "game/scene/save_buffer.h"
#include "game/scene/xml_attributes.h"

namespace QB50 {

namespace {

const struct {
  const char* code;
  int value;
} kAlignCodes[] = {{"lt", 0}, {"ct", 1}, {"rt", 2}, {"lc", 4}, {"cc", 5}, {"rc", 6}, {"lb", 8}, {"cb", 9}, {"rb", 10}};

const char* Text(const TiXmlElement* e, const char* name) {
  const char* text = e->Attribute(name);
  return text ? text : "";
}

}  // namespace

int TextAlignFromCode(const char* code) {
  for (const auto& entry : kAlignCodes)
    if (code && std::strcmp(code, entry.code) == 0) return entry.value;
  return -1;
}

const char* TextAlignCode(int align) {
  for (const auto& entry : kAlignCodes)
    if (entry.value == align) return entry.code;
  return nullptr;
}

bool TInitParam::LoadXml(const TiXmlElement* e) {
  bool present = false;
  alpha = ReadXmlFloat(e, "a", 0, &present);
  Set(kAlpha, present);
  rotation = ReadXmlFloat(e, "r", 0, &present);
  Set(kRotation, present);
  Set(kRelativePosition, ReadXmlInt(e, "rp", 0) != 0);
  position = ReadXmlPoint(e, "p", TVec2(), &present);
  Set(kPosition, present);
  widthRange = ReadXmlPoint(e, "wr", TVec2(), &present);
  Set(kWidthRange, present);
  heightRange = ReadXmlPoint(e, "hr", TVec2(), &present);
  Set(kHeightRange, present);
  scale = ReadXmlPoint(e, "s", TVec2(), &present);
  Set(kScale, present);
  visible = ReadXmlInt(e, "v", 0, &present) != 0;
  Set(kVisible, present);
  int value = 0;
  present = ReadXmlBlend(e, &value);
  blend = value;
  Set(kBlend, present);
  tint = ReadXmlColor(e, "tint", TColor(255, 255, 255, 255), &present);
  Set(kTint, present);
  value = 0;
  present = ReadXmlHitTest(e, &value);
  hitTestMode = value;
  Set(kHitTest, present);
  value = 0;
  present = ReadXmlDragMode(e, &value);
  dragMode = value;
  Set(kDragMode, present);
  depth = ReadXmlFloat(e, "z", 0, &present);
  Set(kDepth, present);
  fontSize = ReadXmlInt(e, "fs", 0, &present);
  Set(kFontSize, present);
  fontColor = ReadXmlColor(e, "fc", TColor(1, 1, 1, 1), &present);
  if (present) {
    // Scene files give font colours either in 0..1 or in 0..255, component by component.
    for (float* c : {&fontColor.r, &fontColor.g, &fontColor.b, &fontColor.a})
      if (*c > 1) *c /= 255.0f;
  }
  Set(kFontColor, present);
  lineSpacing = ReadXmlInt(e, "fh", 0, &present);
  Set(kLineSpacing, present);
  fontName = ReadXmlString(e, "fn");
  Set(kFontName, fontName.HasText());
  const int align = TextAlignFromCode(Text(e, "tal"));
  if (align >= 0) textAlign = align;
  Set(kTextAlign, align >= 0);
  textKey = ReadXmlString(e, "txt");
  Set(kTextKey, textKey.HasText());
  frame = ReadXmlString(e, "f");
  Set(kFrame, frame.HasText());
  state = ReadXmlString(e, "st");
  Set(kState, state.HasText());
  soundName = ReadXmlString(e, "snd_n");
  Set(kSoundName, soundName.HasText());
  soundPlay = ReadXmlInt(e, "snd_p", 0, &present) != 0;
  Set(kSoundPlay, present);
  soundLoop = ReadXmlInt(e, "snd_l", 0, &present) != 0;
  Set(kSoundLoop, present);
  soundVolume = ReadXmlFloat(e, "snd_v", 0, &present);
  Set(kSoundVolume, present);
  return true;
}

void TInitParam::SaveXml(TiXmlElement* e) const {
  auto setF = [e](const char* name, float v) { e->SetAttribute(name, FormatXmlFloat(v).CStr()); };
  auto setPair = [e](const char* name, const TVec2& v) { e->SetAttribute(name, FormatXmlPair(v.x, v.y).CStr()); };
  auto set4 = [e](const char* name, const TColor& c) {
    e->SetAttribute(name,
                    StrPrintf("%f,%f,%f,%f", double(c.r), double(c.g), double(c.b), double(c.a)).CStr());
  };
  if (Has(kAlpha)) setF("a", alpha);
  if (Has(kRotation)) setF("r", rotation);
  if (Has(kRelativePosition) && Has(kPosition)) e->SetAttribute("rp", "1");
  if (Has(kPosition)) setPair("p", position);
  if (Has(kWidthRange)) setPair("wr", widthRange);
  if (Has(kHeightRange)) setPair("hr", heightRange);
  if (Has(kScale)) setPair("s", scale);
  if (Has(kVisible)) e->SetAttribute("v", visible ? "1" : "0");
  if (Has(kTint)) set4("tint", tint);
  if (Has(kBlend)) WriteXmlBlend(e, blend);
  if (Has(kHitTest)) WriteXmlHitTest(e, hitTestMode);
  if (Has(kDragMode)) WriteXmlDragMode(e, dragMode);
  if (Has(kDepth)) setF("z", depth);
  if (Has(kFontSize)) e->SetAttribute("fs", fontSize);
  if (Has(kFontColor)) set4("fc", fontColor);
  if (Has(kLineSpacing)) e->SetAttribute("fh", lineSpacing);
  if (Has(kFontName)) e->SetAttribute("fn", fontName.CStr());
  if (Has(kTextAlign)) {
    if (const char* code = TextAlignCode(textAlign)) e->SetAttribute("tal", code);
  }
  if (Has(kTextKey)) e->SetAttribute("txt", textKey.CStr());
  if (Has(kFrame)) e->SetAttribute("f", frame.CStr());
  if (Has(kState)) e->SetAttribute("st", state.CStr());
}

void TInitParam::SaveState(TSaveBuffer& b) const {
  b.WriteInt(int32_t(flags));
  if (Has(kAlpha)) b.WriteFloat(alpha);
  if (Has(kRotation)) b.WriteFloat(rotation);
  if (Has(kPosition)) b.WriteFloat(position.x), b.WriteFloat(position.y);
  if (Has(kWidthRange)) b.WriteFloat(widthRange.x), b.WriteFloat(widthRange.y);
  if (Has(kHeightRange)) b.WriteFloat(heightRange.x), b.WriteFloat(heightRange.y);
  if (Has(kScale)) b.WriteFloat(scale.x), b.WriteFloat(scale.y);
  if (Has(kVisible)) b.WriteBool(visible);
  if (Has(kBlend)) b.WriteInt(blend);
  if (Has(kTint)) b.WriteFloat(tint.r), b.WriteFloat(tint.g), b.WriteFloat(tint.b), b.WriteFloat(tint.a);
  if (Has(kHitTest)) b.WriteInt(hitTestMode);
  if (Has(kDragMode)) b.WriteInt(dragMode);
  if (Has(kSoundName)) b.WriteString(soundName);
  if (Has(kSoundPlay)) b.WriteBool(soundPlay);
  if (Has(kSoundLoop)) b.WriteBool(soundLoop);
  if (Has(kSoundVolume)) b.WriteFloat(soundVolume);
  if (Has(kDepth)) b.WriteFloat(depth);
  if (Has(kFontSize)) b.WriteInt(fontSize);
  if (Has(kFontColor))
    b.WriteFloat(fontColor.r), b.WriteFloat(fontColor.g), b.WriteFloat(fontColor.b), b.WriteFloat(fontColor.a);
  if (Has(kLineSpacing)) b.WriteInt(lineSpacing);
  if (Has(kTextAlign)) b.WriteInt(textAlign);
  if (Has(kFontName)) b.WriteString(fontName);
  if (Has(kTextKey)) b.WriteString(textKey);
  if (Has(kFrame)) b.WriteString(frame);
  if (Has(kState)) b.WriteString(state);
}

bool TInitParam::LoadState(TSaveBuffer& b) {
  int32_t word = 0;
  if (!b.ReadInt(word)) return false;
  flags = uint32_t(word);
  // A field whose bytes are missing keeps its value and the next field is tried, as every record reader does.
  bool ok = true;
  auto f = [&](float& v) { ok = b.ReadFloat(v) && ok; };
  auto i = [&](int32_t& v) { ok = b.ReadInt(v) && ok; };
  auto y = [&](bool& v) { ok = b.ReadBool(v) && ok; };
  auto s = [&](str& v) {
    str read;
    if (b.ReadString(read, kMaxParamString + 1) == 0)
      ok = false;
    else
      v = read;
  };
  if (Has(kAlpha)) f(alpha);
  if (Has(kRotation)) f(rotation);
  if (Has(kPosition)) f(position.x), f(position.y);
  if (Has(kWidthRange)) f(widthRange.x), f(widthRange.y);
  if (Has(kHeightRange)) f(heightRange.x), f(heightRange.y);
  if (Has(kScale)) f(scale.x), f(scale.y);
  if (Has(kVisible)) y(visible);
  if (Has(kBlend)) i(blend);
  if (Has(kTint)) f(tint.r), f(tint.g), f(tint.b), f(tint.a);
  if (Has(kHitTest)) i(hitTestMode);
  if (Has(kDragMode)) i(dragMode);
  if (Has(kSoundName)) s(soundName);
  if (Has(kSoundPlay)) y(soundPlay);
  if (Has(kSoundLoop)) y(soundLoop);
  if (Has(kSoundVolume)) f(soundVolume);
  if (Has(kDepth)) f(depth);
  if (Has(kFontSize)) i(fontSize);
  if (Has(kFontColor)) f(fontColor.r), f(fontColor.g), f(fontColor.b), f(fontColor.a);
  if (Has(kLineSpacing)) i(lineSpacing);
  if (Has(kTextAlign)) i(textAlign);
  if (Has(kFontName)) s(fontName);
  if (Has(kTextKey)) s(textKey);
  if (Has(kFrame)) s(frame);
  if (Has(kState)) s(state);
  return ok;
}

}  // namespace QB50
