// Space-mesh objects: an image's frame or a text's rendered texture drawn through a grid of small quads that is
// bent in screen space like a sheet turning about its left edge (or its top edge), by one angle in radians:
// 0 flat, pi/2 edge-on, pi turned over. They are drawn only and never take mouse hits.
#pragma once

#include <cstdint>
#include <vector>

#include "core/render/draw_cache.h"
#include "game/scene/image_object.h"
#include "game/scene/text_object.h"

namespace QB50 {

// Vertex grids in the records of the mesh-effect objects: row by row, each vertex as x, y, z, colour (ARGB),
// u, v. The reader re-creates the grid as rows x columns zero vertices first; it refuses (false, the grid as it
// was) a size whose vertices would need more than the bytes left, so a lying count sizes nothing.
void SaveVertexGrid(TSaveBuffer& buffer, const std::vector<std::vector<T2dVertex>>& grid);
bool LoadVertexGrid(TSaveBuffer& buffer, int64_t rows, int64_t columns, std::vector<std::vector<T2dVertex>>& grid);

// The bend and the grid both space-mesh classes carry.
class TSpaceMesh {
 public:
  static constexpr float kDefaultDepth = 10.0f;

  TSpaceMesh() { ResetGrid(); }

  int32_t MeshH() const { return meshH_; }
  int32_t MeshV() const { return meshV_; }
  float Depth() const { return depth_; }
  bool XRotate() const { return xRotate_; }
  float Angle() const { return angle_; }
  void SetXRotate(float angle) { angle_ = angle, xRotate_ = true; }
  void SetYRotate(float angle) { angle_ = angle, xRotate_ = false; }
  // What the rotation animator writes: the bend direction and the angle at once.
  void SetBend(bool xRotate, float angle) { xRotate_ = xRotate, angle_ = angle; }
  // The grid of the last draw: meshV + 1 rows of meshH + 1 vertices, top to bottom, left to right.
  const std::vector<std::vector<T2dVertex>>& Vertices() const { return grid_; }

  // "depth", "x_rotate", "y_rotate", "mh" and "mv", read after the base; the grid is made anew.
  void LoadXml(TiXmlElement* element, const char* className);
  void SaveState(TSaveBuffer& buffer) const;
  // False when the record is short or its grid does not fit the bytes left.
  bool LoadState(TSaveBuffer& buffer);

  // Builds the bent grid from the object's current frame (pivot and size) and draws it cell by cell with the
  // object's texture entry. Nothing without a frame, a texture or a segment along either axis.
  void Draw(const TSceneObject& object);
  // The build alone (also for tests): false, with the grid left as it was, when nothing can be built.
  bool BuildMesh(const TSceneObject& object);

 private:
  void ResetGrid();
  // Step A: the flat grid in screen space.
  bool BuildFlat(const TSceneObject& object);
  // Steps B and C: the turn of each segment along the bend, then the grid re-spaced and shifted by it.
  void Bend();

  int32_t meshH_ = 0;
  int32_t meshV_ = 0;
  std::vector<std::vector<T2dVertex>> grid_;
  float depth_ = kDefaultDepth;
  bool xRotate_ = true;
  float angle_ = 0;
};

class TSpaceMeshImageObject : public TImageObject {
 public:
  VEXO_CLASS(TSpaceMeshImageObject, TImageObject)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  void Draw() override;
  TSceneObject* HitTest(const TPoint&, int) override { return nullptr; }

  static TSceneObject* Create() { return new TSpaceMeshImageObject; }

  void SetXRotate(float angle) { mesh_.SetXRotate(angle); }
  void SetYRotate(float angle) { mesh_.SetYRotate(angle); }
  TSpaceMesh& Mesh() { return mesh_; }

 private:
  TSpaceMesh mesh_;
};

class TSpaceMeshTextObject : public TTextObject {
 public:
  VEXO_CLASS(TSpaceMeshTextObject, TTextObject)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  // Draws only while a frame of the image resource gives the text area its size and pivot.
  void Draw() override;
  TSceneObject* HitTest(const TPoint&, int) override { return nullptr; }

  static TSceneObject* Create() { return new TSpaceMeshTextObject; }

  void SetXRotate(float angle) { mesh_.SetXRotate(angle); }
  void SetYRotate(float angle) { mesh_.SetYRotate(angle); }
  TSpaceMesh& Mesh() { return mesh_; }

 private:
  TSpaceMesh mesh_;
};

}  // namespace QB50
