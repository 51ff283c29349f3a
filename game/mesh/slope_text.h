// A text drawn as a parallelogram: its quad slanted sideways (top and bottom edges pushed apart) or up and down
// (left and right edges pushed apart).
#pragma once

#include "game/mesh/pseudo3d.h"
#include "game/scene/text_object.h"

namespace QB50 {

class TSlopeTextObject : public TTextObject {
 public:
  VEXO_CLASS(TSlopeTextObject, TTextObject)

  void SaveState(TSaveBuffer& buffer) const override;
  // False when the record ends before the last field.
  bool LoadState(TSaveBuffer& buffer) override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  void Draw() override;
  TSceneObject* HitTest(const TPoint& point, int mode) override;

  static TSceneObject* Create() { return new TSlopeTextObject; }

  void BuildVertices();
  const TQuadVertices& Vertices() const { return quad_; }
  bool Horizontal() const { return hor_ != 0; }
  float Slant() const { return value_; }
  float ViewerDistance() const { return dist_; }

 private:
  void Build(const TQuadPicture& picture);

  // The scene file's defaults, also for an object that gets neither a file nor a record.
  int32_t hor_ = 1;
  float value_ = 0;
  float dist_ = 1000;
  TQuadVertices quad_;
};

}  // namespace QB50
