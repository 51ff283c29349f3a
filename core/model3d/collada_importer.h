// The state of one Collada import, shared by the geometry and skin reader (collada.cpp) and the reader of
// images, effects, materials, scenes and animations (collada_scene.cpp).
#pragma once

#include <tinyxml.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/model3d/collada.h"
#include "core/model3d/skeletal_animation.h"
#include "core/model3d/skeleton.h"
#include "core/render/effect.h"
#include "core/render/texture.h"
#include "core/runtime/maths.h"

namespace QB50::collada {

// Attribute text, "" when absent.
std::string Attr(const TiXmlElement* element, const char* name);
// The element's text, "" when it has none.
std::string Text(const TiXmlElement* element);
// A reference ("#id") without its first character.
std::string Ref(const std::string& text);
// A decimal integer attribute, clamped to the int range; fallback when absent.
int IntAttr(const TiXmlElement* element, const char* name, int fallback);

// Float lists: value by value, moving on after the next space; true when exactly count values were read.
// Never reserves more than the text can hold.
bool ReadFloats(const char* text, int64_t count, std::vector<float>& out);
// Integer lists: every space-separated token, clamped to the int range.
void ReadInts(const char* text, std::vector<int>& out);
// Name lists: whitespace-separated words; false when a word is longer than kColladaMaxNameLength.
bool ReadNames(const char* text, std::vector<str>& out);
// Sixteen values row by row into a matrix; false when the text holds fewer.
bool ReadMatrix(const char* text, TMat4& out);
TMat4 MatrixFromValues(const float v[16]);

// A view of count values of an array: value (i, j) = array[i * stride + selection[j] + offset].
template <class T>
struct Accessor {
  const std::vector<T>* array = nullptr;
  int64_t count = 0;
  int64_t offset = 0;
  int64_t stride = 1;
  std::vector<int> selection;

  bool HasComponent(size_t j) const { return selection.size() > j; }
  // The value into out; false (out untouched) when the read falls outside the array. An empty array
  // yields 0 everywhere, and so does a component the selection does not name.
  bool Value(int64_t i, size_t j, T& out) const {
    if (!array || array->empty() || j >= selection.size()) {
      out = T();
      return true;
    }
    if (i < 0) return false;
    const int64_t index = i * stride + selection[j] + offset;
    if (index < 0 || index >= int64_t(array->size())) return false;
    out = (*array)[size_t(index)];
    return true;
  }
  // True when every named component of the first n values lies inside the array. An accessor that names
  // no component, or reads an empty array, vouches for no value, however many its count promises.
  bool Holds(int64_t n) const {
    if (n <= 0) return true;
    if (!array || array->empty() || selection.empty()) return false;
    for (int s : selection) {
      const int64_t first = s + offset;
      const int64_t last = (n - 1) * stride + s + offset;
      if (first < 0 || last >= int64_t(array->size())) return false;
    }
    return true;
  }
};

// Output vertex numbers made from each source position index.
using PositionMap = std::unordered_map<int, std::vector<uint16_t>>;

struct MeshRecord {
  TMeshPtr mesh;
  std::string material;
  std::string skeletonRoot;
  std::string nodeId;
  std::shared_ptr<const PositionMap> positions;  // geometry meshes only
};
using MeshRecords = std::vector<MeshRecord>;

struct Sampler {
  TTexturePtr texture;
  int filter = 1;
  int addressU = 1;
  int addressV = 1;
};

class Importer {
 public:
  Importer(const str& baseName, const TiXmlElement* root, const str& textureFolder, TColladaResult& result);
  void Run();

  // ---- collada.cpp
  // Marks the import failed; the first failure is kept for the log line.
  void Fail(const std::string& what);
  // Cuts an integer list to count values, or pads it with zeros up to count. Padding goes no further than
  // the values the document's own text could hold (one per character), so a small document cannot ask for
  // a huge list: false, with the list left as read, when count is beyond that.
  bool FitToCount(std::vector<int>& values, int64_t count);
  // The characters of the document's names, attributes and texts: the bound of FitToCount.
  int64_t DocumentSize();
  void ReadSource(const TiXmlElement* source);
  void ReadSources(const TiXmlElement* parent);
  const Accessor<float>* FloatAccessor(const std::string& sourceId) const;
  const Accessor<int>* IntAccessor(const std::string& sourceId) const;
  const Accessor<str>* NameAccessor(const std::string& sourceId) const;
  void ReadGeometries();
  void ReadMesh(const TiXmlElement* mesh, const std::string& geometryId);
  bool ReadPrimitive(const TiXmlElement* primitive, int type, const std::string& geometryId,
                     const Accessor<float>* positions);
  // The mesh records of a skin controller, built on first use; null when the controller makes none.
  const MeshRecords* ControllerRecords(const std::string& controllerId);
  bool BuildSkin(const TiXmlElement* skin, const MeshRecord& base, const std::string& controllerId,
                 MeshRecords& out);
  // Enters the mesh under a free name (see ColladaImport) and appends it to the result.
  TMeshPtr AddMesh(const std::string& name, const std::function<TMeshPtr(const str&)>& make);

  // ---- collada_scene.cpp
  void ReadVisualScenes();
  void ReadModels();
  void ReadAnimations();
  TEffectPtr LookupMaterial(const std::string& materialId);
  TSkeletonPtr SkeletonForRoot(const std::string& rootId);

  const str baseName_;
  const TiXmlElement* root_;
  std::string textureFolder_;
  TColladaResult& result_;
  float unit_ = 1.0f;
  int64_t documentSize_ = -1;  // measured on first use

  std::map<std::string, std::vector<float>> floatArrays_;
  std::map<std::string, std::vector<int>> intArrays_;
  std::map<std::string, std::vector<str>> nameArrays_;
  std::map<std::string, Accessor<float>> floatAccessors_;
  std::map<std::string, Accessor<int>> intAccessors_;
  std::map<std::string, Accessor<str>> nameAccessors_;

  std::map<std::string, TTexturePtr> images_;
  std::map<std::string, TEffectPtr> effects_;
  std::map<std::string, Sampler> samplers_;
  bool materialsLoaded_ = false;

  std::map<std::string, MeshRecords> geometryRecords_;
  std::map<std::string, MeshRecords> controllerRecords_;
  std::map<std::string, bool> controllersTried_;
  std::map<std::string, MeshRecords> sceneRecords_;
  std::map<std::string, TSkeletonPtr> skeletons_;

 private:
  void ReadImage(const TiXmlElement* image);
  void ReadImages(const TiXmlElement* parent);
  void ReadEffect(const TiXmlElement* effect);
  void LoadMaterials();
  bool ReadVisualScene(const TiXmlElement* scene);
  bool ReadAnimation(const TiXmlElement* animation, std::vector<TSkeletalAnimation::Channel>& channels,
                     float& duration);
};

}  // namespace QB50::collada
