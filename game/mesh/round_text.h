// Texts laid on a circle, for captions round a seal, a dial or a badge: the round text wraps its rendered texture
// once round a ring of quads, the middle of the text at the top; the round-split text gives every character a
// texture of its own and stands the letters one by one along an arc, centred on the top of the circle.
#pragma once

#include <cstdint>
#include <vector>

#include "core/render/draw_cache.h"
#include "game/scene/text_object.h"

namespace QB50 {

// One character of a round-split text and the texture-cache entry it is drawn from (empty when the letter could
// not get a texture: it is not drawn, but keeps its place).
struct TRoundLetter {
  int32_t texWidth = 0;
  int32_t texHeight = 0;
  float boxHeight = 0;
  float boxWidth = 0;
  float advance = 0;
  TTextureWrapperRef texture;
};

// What both round texts read and record alike, in this order in their records: which way the letters' tops
// point, the ring's size and place (in texture heights, or font sizes for the split text), the lower half of the
// circle instead of the upper, the turn in radians.
struct TRoundShape {
  bool flip = false;
  float height = 1;
  float offset = 1;
  bool revert = false;
  float rotate = 0;

  // "flip", "height", "offset", "revert" and "rotate", each left alone when absent.
  void LoadXml(const TiXmlElement* element);
  void SaveState(TSaveBuffer& buffer) const;
  // False when the record is short.
  bool LoadState(TSaveBuffer& buffer);
};

class TRoundTextObject : public TTextObject {
 public:
  VEXO_CLASS(TRoundTextObject, TTextObject)

  static constexpr int kDefaultSegments = 8;
  // The strip's segments are held to 0..1024: the count comes from scene files and sizes the strip.
  static constexpr int kMaxSegments = 1024;

  TRoundTextObject() { SetSegments(kDefaultSegments); }

  void SaveState(TSaveBuffer& buffer) const override;
  // False when the record is short or its strip does not fit the bytes left.
  bool LoadState(TSaveBuffer& buffer) override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  void Draw() override;

  static TSceneObject* Create() { return new TRoundTextObject; }

  // The strip anew: 2 rows of count + 1 zero vertices (the count held to 0..kMaxSegments).
  void SetSegments(int count);
  // Places the strip round the circle for the current frame; false, the strip as it was, without a frame.
  bool BuildMesh();

  int32_t Segments() const { return segments_; }
  // Row 0 is the top edge of the text, row 1 the bottom edge.
  const std::vector<T2dVertex>& Row(int row) const { return strip_[size_t(row)]; }
  const TRoundShape& Shape() const { return shape_; }

 private:
  int32_t segments_ = 0;
  std::vector<std::vector<T2dVertex>> strip_ = std::vector<std::vector<T2dVertex>>(2);
  TRoundShape shape_;
};

class TRoundSplitTextObject : public TTextObject {
 public:
  VEXO_CLASS(TRoundSplitTextObject, TTextObject)

  // Letter textures larger than this a side are not made.
  static constexpr int kMaxLetterSide = 1024;

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  void Draw() override;
  // The whole text into the object's texture as for any text, then a texture per character; the letters of the
  // previous text are released.
  void RebuildText() override;

  static TSceneObject* Create() { return new TRoundSplitTextObject; }

  const std::vector<TRoundLetter>& Letters() const { return letters_; }
  const TRoundShape& Shape() const { return shape_; }
  bool Mono() const { return mono_; }
  float Coeff() const { return coeff_; }

 private:
  TRoundShape shape_;
  bool mono_ = false;
  float coeff_ = 1;
  std::vector<TRoundLetter> letters_;
  // A letter without a texture is logged once per object, not at every rebuild.
  bool reportedLetter_ = false;
};

}  // namespace QB50
