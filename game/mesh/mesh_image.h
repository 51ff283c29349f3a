// Scene objects that draw their picture as a grid of cells instead of one quad: a grid of weighted columns and
// rows that stretches bands of the picture, and grids of alpha values at the mesh points that fade an image or
// a text cell by cell.
#pragma once

#include <cstdint>
#include <vector>

#include "game/scene/image_object.h"
#include "game/scene/text_object.h"

namespace QB50 {

// Grids larger than this many points or cells across are refused when read.
constexpr int kMaxMeshSide = 1024;

// The grid count in attribute name ("mh", "mv"), fallback when absent. Scene files are outside input: a count
// outside 0..kMaxMeshSide is refused with a log line naming the object and counts as 0, so no count sizes a
// huge grid.
int ReadMeshCount(TiXmlElement* element, const char* name, int fallback, const char* className);

// A grid of alpha factors (0 transparent, 1 opaque), height rows of width values.
class TDiscreteMesh {
 public:
  virtual ~TDiscreteMesh() = default;
  virtual void SaveState(TSaveBuffer& buffer) const;
  // False when the record does not fit (a side beyond the limit or values beyond the bytes left).
  virtual bool LoadState(TSaveBuffer& buffer);

  void SetSize(uint32_t width, uint32_t height);
  uint32_t Width() const { return width_; }
  uint32_t Height() const { return height_; }
  float& At(uint32_t row, uint32_t column) { return values_[row][column]; }
  float At(uint32_t row, uint32_t column) const { return values_[row][column]; }

 private:
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  std::vector<std::vector<float>> values_;
};

class TMeshDistortedImage : public TImageObject {
 public:
  VEXO_CLASS(TMeshDistortedImage, TImageObject)

  TMeshDistortedImage() = default;
  ~TMeshDistortedImage() override = default;

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  void Draw() override;
  TSceneObject* HitTest(const TPoint& point, int mode) override;

  static TSceneObject* Create() { return new TMeshDistortedImage; }

  // Column and row weights; the next draw and hit test use whatever they hold.
  std::vector<float>& ColumnWeights() { return columns_; }
  std::vector<float>& RowWeights() { return rows_; }

 private:
  std::vector<float> columns_;
  std::vector<float> rows_;
};

class TAlphaMeshImage : public TImageObject {
 public:
  VEXO_CLASS(TAlphaMeshImage, TImageObject)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  void Draw() override;

  static TSceneObject* Create() { return new TAlphaMeshImage; }
  TDiscreteMesh& Mesh() { return mesh_; }

 private:
  TDiscreteMesh mesh_;
};

class TAlphaMeshText : public TTextObject {
 public:
  VEXO_CLASS(TAlphaMeshText, TTextObject)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  void Draw() override;

  static TSceneObject* Create() { return new TAlphaMeshText; }
  TDiscreteMesh& Mesh() { return mesh_; }

 private:
  TDiscreteMesh mesh_;
};

// Registers the classes of the mesh-effect objects by name, these and the pseudo-3D, slope-text, state-update,
// space-mesh and round-text ones (a name registered already stays as it is).
void RegisterMeshSceneClasses();

}  // namespace QB50
