// A parameter block of scene files: the values a state, a set or an action puts on an object (alpha, position,
// frame, text, sound, state ...), each with a flag that says whether the block carries it.
#pragma once

#include <cstdint>

#include "core/runtime/maths.h"
#include "core/runtime/str.h"

class TiXmlElement;

namespace QB50 {

class TSaveBuffer;

// Strings inside a parameter record are at most this long.
constexpr int kMaxParamString = 255;

class TInitParam {
 public:
  enum Flag : uint32_t {
    kAlpha = 0x1,
    kRotation = 0x2,
    kPosition = 0x4,
    kRelativePosition = 0x8,
    kScale = 0x10,
    kVisible = 0x20,
    kFrame = 0x40,
    kWidthRange = 0x80,
    kHeightRange = 0x100,
    kDepth = 0x200,
    kFontName = 0x400,
    kFontSize = 0x800,
    kFontColor = 0x1000,
    kLineSpacing = 0x2000,
    kTextKey = 0x4000,
    kTextAlign = 0x8000,
    kBlend = 0x10000,
    kHitTest = 0x20000,
    kSoundName = 0x40000,
    kSoundVolume = 0x80000,
    kSoundPlay = 0x100000,
    kSoundLoop = 0x200000,
    kState = 0x400000,
    kDragMode = 0x800000,
    kTint = 0x1000000,
  };

  TInitParam() = default;
  virtual ~TInitParam() = default;

  virtual void SaveState(TSaveBuffer& buffer) const;
  // Each field is taken only when its bytes are all there; false when the record was cut.
  virtual bool LoadState(TSaveBuffer& buffer);
  virtual void SaveXml(TiXmlElement* element) const;
  virtual bool LoadXml(const TiXmlElement* element);

  bool Has(uint32_t flag) const { return (flags & flag) != 0; }
  void Set(uint32_t flag, bool on) { flags = on ? flags | flag : flags & ~flag; }

  uint32_t flags = 0;
  TColor tint{0, 0, 0, 0};
  float alpha = 0;
  float rotation = 0;
  TVec2 position;
  TVec2 widthRange;
  TVec2 heightRange;
  TVec2 scale;
  bool visible = false;
  str frame;
  float depth = 0;
  str fontName;
  int32_t fontSize = 0;
  TColor fontColor{0, 0, 0, 0};
  int32_t lineSpacing = 0;
  int32_t textAlign = 0;
  str textKey;
  int32_t blend = 0;
  int32_t hitTestMode = 0;
  str soundName;
  bool soundPlay = false;
  bool soundLoop = false;
  float soundVolume = 0;
  str state;
  int32_t dragMode = 0;
};

// Text alignment codes of "tal" ("lt" 0 ... "rb" 10); -1 for any other text.
int TextAlignFromCode(const char* code);
// The two letters of an alignment code, or null for a value without one.
const char* TextAlignCode(int align);

}  // namespace QB50
