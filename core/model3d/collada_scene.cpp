// The Collada importer: images, effects and materials, visual scenes and their models, skeletons built from
// node trees, and skeletal animations.
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "core/model3d/collada_importer.h"
#include "core/model3d/effects3d.h"
#include "core/model3d/quaternion.h"
#include "core/render/surface_texture.h"

namespace QB50::collada {
namespace {

// Turns picture, effect, node and animation elements into textures, effects, skeletons, models and
// animation channels, keeping what later steps need in id-keyed maps of the Importer.
// ReadVisualScene flattens a node tree into the mesh records of sceneRecords_, and ReadModels
// makes models from them, so geometries must be read before scenes and scenes before models.
// Materials are loaded at the first LookupMaterial call and skeletons built at the first
// SkeletonForRoot call, both reached from ReadModels. ReadAnimations stands apart from that chain
// and splits matrix keys into rotation, translation and scale. An element that breaks a rule is
// reported through Fail while its neighbours are still read.
int FilterOf(const std::string& text) {
  if (text == "NONE" || text == "NEAREST" || text == "NEAREST_MIPMAP_NEAREST") return 0;
  return 1;
}

// Unknown and absent wrap modes fall through to 1, the same value Sampler starts with, so a
// sampler without "wrap_s" and one with "WRAP" come out alike.
int WrapOf(const std::string& text) {
  if (text == "MIRROR") return 2;
  if (text == "CLAMP" || text == "BORDER" || text == "NONE") return 0;
  return 1;
}

// A colour from the element's "color" child: up to four numbers, the missing ones 0.
TColor ColorOf(const TiXmlElement* element) {
  const TiXmlElement* color = element ? element->FirstChildElement("color") : nullptr;
  std::vector<float> v;
  ReadFloats(color ? color->GetText() : nullptr, 4, v);
  // Guarantees the four reads below even when the element or its text is absent. "0.5 0.25"
  // becomes (0.5, 0.25, 0, 0), so a missing alpha is 0, not 1.
  v.resize(4, 0.0f);
  TColor c;
  c.r = v[0], c.g = v[1], c.b = v[2], c.a = v[3];
  return c;
}

template <class F>
void ForEachChild(const TiXmlElement* parent, const char* name, F&& f) {
  for (const TiXmlElement* child = parent ? parent->FirstChildElement(name) : nullptr; child;
       child = child->NextSiblingElement(name))
    f(child);
}

// Visits every node below parent depth first, in document order, each before its children; false (and the
// walk stopped) when the nesting goes deeper than the importer follows.
template <class F>
bool WalkNodes(const TiXmlElement* parent, int depth, F&& visit) {
  // Callers start at depth 1 for the scene's own nodes. The limit is tested per node found, so a
  // leaf at depth 256 passes and its child at 257 ends the walk. Nodes visited before that point
  // have already been handed to visit, so a caller that gets false has to discard what it
  // collected.
  for (const TiXmlElement* node = parent->FirstChildElement("node"); node; node = node->NextSiblingElement("node")) {
    if (depth > kColladaMaxNodeDepth) return false;
    visit(node, parent);
    if (!WalkNodes(node, depth + 1, visit)) return false;
  }
  return true;
}

// The w component is left out because it holds the translation when r is a matrix row.
float Length3(const TVec4& r) { return std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z); }

}  // namespace

// ---- Images, effects, materials

void Importer::ReadImage(const TiXmlElement* image) {
  const TiXmlElement* init = image->FirstChildElement("init_from");
  if (!init) return;
  std::string path = Text(init);
  for (char& c : path)
    if (c == '\\') c = '/';
  // Only the last path component is kept, since the document's folders belong to the machine that
  // wrote it: "C:\art\wood.png" is looked up as "wood.png" in textureFolder_. A path ending in a
  // slash leaves an empty name and is refused below.
  const size_t slash = path.rfind('/');
  const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string id = Attr(image, "id");
  if (file.empty() || file == "." || file == "..") {
    Fail("image \"" + id + "\" names no file");
    return;
  }
  const str name((textureFolder_ + "/" + file).c_str());
  TTexturePtr texture = TTexture::Get(name);
  if (!texture) {
    // A missing picture still gives the effect a texture that carries its name.
    if (auto empty = TSurfaceTexture::CreateEmpty(4, 4, false, 0, true, true)) {
      empty->GetStorage().name = name;
      texture = empty;
    }
  }
  // The entry may hold a null texture if the placeholder could not be made either. A repeated id
  // replaces the earlier picture.
  images_[id] = texture;
}

void Importer::ReadImages(const TiXmlElement* parent) {
  ForEachChild(parent, "image", [this](const TiXmlElement* image) { ReadImage(image); });
}

// A diffuse texture is resolved through a chain of names: the texture attribute names a sampler
// sid in samplers_, the sampler's source names a surface sid in images_, and the surface names an
// image id in images_. The steps below fill that chain from its far end, so each lookup finds its
// target already entered.
void Importer::ReadEffect(const TiXmlElement* effect) {
  ReadImages(effect);
  const TiXmlElement* profile = effect->FirstChildElement("profile_COMMON");
  if (!profile) return;
  ReadImages(profile);
  ForEachChild(profile, "newparam", [this](const TiXmlElement* param) {
    const TiXmlElement* surface = param->FirstChildElement("surface");
    if (!surface) return;
    auto from = images_.find(Text(surface->FirstChildElement("init_from")));
    TTexturePtr texture = from == images_.end() ? TTexturePtr() : from->second;
    // Surface sids share images_ with the image ids, which lets the sampler pass look up either
    // with one find. A surface naming an unknown image enters a null texture.
    images_[Attr(param, "sid")] = texture;
  });
  // A second pass over the same parameters, so a sampler2D may stand before the surface it refers
  // to. In a single pass such a sampler would be left without its texture.
  ForEachChild(profile, "newparam", [this](const TiXmlElement* param) {
    const TiXmlElement* sampler2d = param->FirstChildElement("sampler2D");
    if (!sampler2d) return;
    Sampler sampler;
    auto image = images_.find(Text(sampler2d->FirstChildElement("source")));
    if (image != images_.end()) sampler.texture = image->second;
    sampler.filter = FilterOf(Text(sampler2d->FirstChildElement("magfilter")));
    sampler.addressU = WrapOf(Text(sampler2d->FirstChildElement("wrap_s")));
    sampler.addressV = WrapOf(Text(sampler2d->FirstChildElement("wrap_t")));
    // Sids are kept for the whole import, not per effect, so a later effect that reuses one
    // replaces the entry. Each effect looks up its own sampler before the next effect is read.
    samplers_[Attr(param, "sid")] = sampler;
  });

  const TiXmlElement* technique = profile->FirstChildElement("technique");
  if (!technique) return;
  const TiXmlElement* model = nullptr;
  int shadeMode = 2;
  // The first model found in this order is used, whatever the order in the document. Only
  // "constant" changes the shade mode; the other three are read alike, and a colour the chosen
  // model lacks becomes zero through ColorOf.
  for (const char* name : {"lambert", "constant", "phong", "blinn"}) {
    if ((model = technique->FirstChildElement(name))) {
      if (std::string(name) == "constant") shadeMode = 1;
      break;
    }
  }
  // Without one of the four shading models the effect is not made, and its id stays unknown.
  if (!model) return;
  auto made = T3dEffect::CreateShared();
  made->SetShadeMode(shadeMode);
  made->SetCullMode(1);
  TMaterial material = made->GetMaterial();
  material.emissive = ColorOf(model->FirstChildElement("emission"));
  material.ambient = ColorOf(model->FirstChildElement("ambient"));
  material.specular = ColorOf(model->FirstChildElement("specular"));
  std::vector<float> power;
  const TiXmlElement* shininess = model->FirstChildElement("shininess");
  // A missing "shininess" or "float" passes a null text, which leaves power empty and the exponent
  // at 0.
  ReadFloats(shininess ? shininess->FirstChildElement("float") ? shininess->FirstChildElement("float")->GetText()
                                                               : nullptr
                       : nullptr,
             1, power);
  material.power = power.empty() ? 0.0f : power[0];
  const TiXmlElement* diffuse = model->FirstChildElement("diffuse");
  if (const TiXmlElement* texture = diffuse ? diffuse->FirstChildElement("texture") : nullptr) {
    // With a texture the diffuse colour is full white, and it stays so even when the sampler name
    // is unknown and no texture is set.
    material.diffuse.r = material.diffuse.g = material.diffuse.b = material.diffuse.a = 1.0f;
    auto sampler = samplers_.find(Attr(texture, "texture"));
    if (sampler != samplers_.end()) {
      made->SetTexture(sampler->second.texture);
      made->SetFilter(sampler->second.filter);
      made->SetAddressU(sampler->second.addressU);
      made->SetAddressV(sampler->second.addressV);
    }
  } else {
    material.diffuse = ColorOf(diffuse);
  }
  if (!TMaterial::Equals(material, made->GetMaterial())) made->SetMaterial(material);
  effects_[Attr(effect, "id")] = made;
}

void Importer::LoadMaterials() {
  // Set before the work starts, so the libraries are read once even if they yield nothing. The
  // three passes must keep their order: effects look up images, and materials look up effects.
  materialsLoaded_ = true;
  ForEachChild(root_, "library_images", [this](const TiXmlElement* library) { ReadImages(library); });
  ForEachChild(root_, "library_effects", [this](const TiXmlElement* library) {
    ForEachChild(library, "effect", [this](const TiXmlElement* effect) { ReadEffect(effect); });
  });
  ForEachChild(root_, "library_materials", [this](const TiXmlElement* library) {
    ForEachChild(library, "material", [this](const TiXmlElement* material) {
      const TiXmlElement* instance = material->FirstChildElement("instance_effect");
      if (!instance) return;  // a material without an effect is skipped
      auto effect = effects_.find(Ref(Attr(instance, "url")));
      // Materials go into the same map as effects and share the effect object: material "red" with
      // url "#red-fx" makes effects_["red"] point to what effects_["red-fx"] holds. Materials that
      // name the same effect therefore see each other's changes to it. An unknown effect is
      // entered as null.
      effects_[Attr(material, "id")] = effect == effects_.end() ? TEffectPtr() : effect->second;
    });
  });
}

TEffectPtr Importer::LookupMaterial(const std::string& materialId) {
  if (!materialsLoaded_) LoadMaterials();
  auto it = effects_.find(materialId);
  return it == effects_.end() ? TEffectPtr() : it->second;
}

// ---- Visual scenes and models

void Importer::ReadVisualScenes() {
  ForEachChild(root_, "library_visual_scenes", [this](const TiXmlElement* library) {
    ForEachChild(library, "visual_scene", [this](const TiXmlElement* scene) {
      if (!ReadVisualScene(scene))
        Fail("visual_scene \"" + Attr(scene, "id") + "\" nests its nodes deeper than 256 levels");
    });
  });
}

// Walks the nodes twice: the first walk gathers ids, parents and skeleton names, the second makes
// the records. They cannot be merged, because the skeleton root depends on every controller
// instance in the scene and is stamped on each skinned record. Returns false only for nesting that
// is too deep.
bool Importer::ReadVisualScene(const TiXmlElement* scene) {
  const std::string sceneId = Attr(scene, "id");
  // The node tree by id (the first node of each id) and by parent, and the skeleton elements in order.
  std::unordered_map<const TiXmlElement*, const TiXmlElement*> parentOf;
  std::unordered_map<std::string, const TiXmlElement*> nodeById;
  std::vector<std::string> skeletonIds;
  const bool walked = WalkNodes(scene, 1, [&](const TiXmlElement* node, const TiXmlElement* parent) {
    // Top-level nodes get a null parent instead of the scene element, which is what ends the
    // climbs towards the root below.
    parentOf[node] = parent == scene ? nullptr : parent;
    const std::string id = Attr(node, "id");
    if (!id.empty()) nodeById.emplace(id, node);
    ForEachChild(node, "instance_controller", [&](const TiXmlElement* instance) {
      ForEachChild(instance, "skeleton", [&](const TiXmlElement* skeleton) { skeletonIds.push_back(Ref(Text(skeleton))); });
    });
  });
  // Leaving before sceneRecords_ is touched means ReadModels finds no entry for this scene and
  // makes no model from it.
  if (!walked) return false;

  // The skeleton root: the first skeleton named, then the lowest common ancestor with each further one.
  std::string skeletonRoot;
  for (size_t i = 0; i < skeletonIds.size(); ++i) {
    if (i == 0) {
      skeletonRoot = skeletonIds[0];
      continue;
    }
    if (skeletonIds[i] == skeletonRoot) continue;
    auto a = nodeById.find(skeletonRoot);
    auto b = nodeById.find(skeletonIds[i]);
    // A name that matches no node in this scene cannot be placed in the tree, so the root found so
    // far is kept.
    if (a == nodeById.end() || b == nodeById.end()) continue;
    std::unordered_set<const TiXmlElement*> ancestors;
    // The set includes the starting node itself, so when one skeleton node lies above the other,
    // the upper one is the result. With Spine holding ArmL and ArmR, the names ArmL and ArmR give
    // Spine; a further name Spine changes nothing.
    for (const TiXmlElement* n = a->second; n; n = parentOf[n]) ancestors.insert(n);
    const TiXmlElement* common = b->second;
    while (common && !ancestors.count(common)) common = parentOf[common];
    // Nodes count by their id: the deepest common one that has one.
    while (common && Attr(common, "id").empty()) common = parentOf[common];
    // Nodes in separate top-level trees have no common ancestor, and the root then stays as it
    // was.
    if (common) skeletonRoot = Attr(common, "id");
  }

  MeshRecords& records = sceneRecords_[sceneId];
  bool tooMany = false;
  auto addInstance = [&](const TiXmlElement* instance, bool controller, const std::string& nodeId) {
    if (tooMany) return;
    const std::string url = Ref(Attr(instance, "url"));
    const bool skinned = controller && !skeletonRoot.empty();
    MeshRecords found;
    if (skinned) {
      if (const MeshRecords* built = ControllerRecords(url)) found = *built;
    } else {
      auto it = geometryRecords_.find(url);
      if (it != geometryRecords_.end()) found = it->second;
    }
    // Every instance copies all the records of what it names, so a small document could ask for billions.
    if (records.size() + found.size() > size_t(kColladaMaxSceneEntries)) {
      tooMany = true;
      return;
    }
    const TiXmlElement* bind = instance->FirstChildElement("bind_material");
    const TiXmlElement* common = bind ? bind->FirstChildElement("technique_common") : nullptr;
    // Each record is copied by value, because the node, skeleton and material set here belong to
    // this instance, while the geometry or controller records serve other instances too.
    for (MeshRecord record : found) {
      record.nodeId = nodeId;
      if (skinned) record.skeletonRoot = skeletonRoot;
      for (const TiXmlElement* m = common ? common->FirstChildElement("instance_material") : nullptr; m;
           m = m->NextSiblingElement("instance_material")) {
        if (Attr(m, "symbol") == record.material) {
          record.material = Ref(Attr(m, "target"));
          // Needed for correctness, not just speed: material now holds the target, and going on
          // would compare that with the remaining symbols. With a bound to "#b" and b bound to
          // "#c", a record with symbol a would end up with c. A record without a matching binding
          // keeps its symbol, which LookupMaterial later treats as a material id.
          break;
        }
      }
      records.push_back(record);
    }
  };
  // The result can be ignored, since the first walk already proved the same tree to be within the
  // depth limit.
  WalkNodes(scene, 1, [&](const TiXmlElement* node, const TiXmlElement*) {
    const std::string nodeId = Attr(node, "id");
    ForEachChild(node, "instance_controller", [&](const TiXmlElement* i) { addInstance(i, true, nodeId); });
    ForEachChild(node, "instance_geometry", [&](const TiXmlElement* i) { addInstance(i, false, nodeId); });
  });
  if (tooMany) {
    Fail("visual_scene \"" + sceneId + "\" instances more than 65536 meshes");
    // The scene is dropped as a whole, not cut at the limit: 65530 records plus an instance of 10
    // leaves none. The empty list makes ReadModels skip the scene, and true is still returned
    // because false would add the nesting failure.
    records.clear();
  }
  return true;
}

void Importer::ReadModels() {
  ForEachChild(root_, "scene", [this](const TiXmlElement* scene) {
    const TiXmlElement* instance = scene->FirstChildElement("instance_visual_scene");
    if (!instance) return;
    const std::string sceneId = Ref(Attr(instance, "url"));
    auto records = sceneRecords_.find(sceneId);
    if (records == sceneRecords_.end() || records->second.empty()) return;
    std::string skeletonRoot;
    TModel::TMeshList entries;
    for (const MeshRecord& record : records->second) {
      if (!record.mesh) continue;
      if (!record.skeletonRoot.empty()) {
        if (skeletonRoot.empty()) skeletonRoot = record.skeletonRoot;
        // A model has one skeleton, so the first root met decides, and skinned records with
        // another root are left out. Records without a root are kept beside them.
        if (record.skeletonRoot != skeletonRoot) continue;
      }
      TModel::TModelMeshData entry(record.mesh);
      entry.effect = LookupMaterial(record.material);
      entry.nodeName = str(record.nodeId.c_str());
      entries.push_back(entry);
    }
    TSkeletonPtr skeleton = skeletonRoot.empty() ? TSkeletonPtr() : SkeletonForRoot(skeletonRoot);
    result_.models.push_back(std::make_shared<TSkinnedModel>(str(sceneId.c_str()), skeleton, entries, TMat4()));
  });
}

TSkeletonPtr Importer::SkeletonForRoot(const std::string& rootId) {
  auto cached = skeletons_.find(rootId);
  if (cached != skeletons_.end()) return cached->second;
  // Enters a null skeleton before the work and fills it through the reference at the end. A root
  // that fails is thus remembered as null, and asking again neither repeats the search nor reports
  // it twice.
  TSkeletonPtr& skeleton = skeletons_[rootId];

  const TiXmlElement* rootNode = nullptr;
  ForEachChild(root_, "library_visual_scenes", [&](const TiXmlElement* library) {
    ForEachChild(library, "visual_scene", [&](const TiXmlElement* scene) {
      // All visual scenes are searched, not just the instanced one, and the first node with the id
      // wins.
      if (rootNode) return;
      WalkNodes(scene, 1, [&](const TiXmlElement* node, const TiXmlElement*) {
        if (!rootNode && Attr(node, "id") == rootId) rootNode = node;
      });
    });
  });
  if (!rootNode) {
    Fail("skeleton root \"" + rootId + "\" names no node");
    return skeleton;
  }

  std::vector<TBone> bones;
  std::string failure;
  // Adds bones parent first, so a bone's parent index is always lower than its own. Hips holding
  // Spine (which holds Head) and Leg gives the order Hips, Spine, Head, Leg with parents -1, 0, 1,
  // 0.
  auto build = [&](auto&& self, const TiXmlElement* node, int parent, int depth) -> bool {
    const std::string id = Attr(node, "id");
    if (id.empty()) return true;  // skipped together with its subtree
    if (depth > kColladaMaxNodeDepth) {
      failure = "nests its bones deeper than 256 levels";
      return false;
    }
    TMat4 bind;
    if (const TiXmlElement* matrix = node->FirstChildElement("matrix")) {
      if (!ReadMatrix(matrix->GetText(), bind)) {
        failure = "has the node \"" + id + "\" with a matrix of fewer than 16 values";
        return false;
      }
      // Only the translation, held in w of the first three rows, is a length and takes the
      // document's unit; the rotation and scale part has none. With a unit of 0.01, an offset of
      // 150 becomes 1.5.
      bind[0].w *= unit_;
      bind[1].w *= unit_;
      bind[2].w *= unit_;
    }
    const char* sid = node->Attribute("sid");
    bones.emplace_back(str(sid ? sid : "NOT_A_BONE"), str(id.c_str()), parent, bind);
    // Children are given an index, not a pointer, because adding their bones can reallocate the
    // vector.
    const int index = int(bones.size()) - 1;
    for (const TiXmlElement* child = node->FirstChildElement("node"); child; child = child->NextSiblingElement("node"))
      if (!self(self, child, index, depth + 1)) return false;
    return true;
  };
  if (!build(build, rootNode, -1, 1)) {
    Fail("skeleton \"" + rootId + "\" " + failure);
    return skeleton;
  }
  // bones[0] exists here: ReadModels asks only for non-empty ids, and the root was found by its
  // id, so the empty-id test cannot have skipped it.
  skeleton = std::make_shared<TSkeleton>(bones[0].GetJointName(), bones);
  return skeleton;
}

// ---- Animations

void Importer::ReadAnimations() {
  // All animations of one library add their channels to one list and raise one shared duration. A
  // failed channel has already been reported by ReadAnimation, so its result is not needed, and
  // the channels that could be read still make an animation.
  ForEachChild(root_, "library_animations", [this](const TiXmlElement* library) {
    std::vector<TSkeletalAnimation::Channel> channels;
    float duration = 0;
    ForEachChild(library, "animation", [&](const TiXmlElement* animation) {
      ReadAnimation(animation, channels, duration);
    });
    if (!channels.empty()) result_.animations.push_back(std::make_shared<TSkeletalAnimation>("animation", channels, duration));
  });
}

bool Importer::ReadAnimation(const TiXmlElement* animation, std::vector<TSkeletalAnimation::Channel>& channels,
                             float& duration) {
  // The sources must be entered before the channels are read, as FloatAccessor finds them by id.
  ReadSources(animation);
  bool ok = true;
  ForEachChild(animation, "channel", [&](const TiXmlElement* channel) {
    const std::string samplerId = Ref(Attr(channel, "source"));
    const std::string target = Attr(channel, "target");
    size_t at = target.find("/transform");
    if (at == std::string::npos) at = target.find("/matrix");
    // Only whole-matrix targets are read: "Hips/transform" gives the node name "Hips", while
    // "Hips/transform(3)(0)" addresses a single matrix element and is skipped. This and the other
    // plain returns skip a channel without failing the import.
    if (at == std::string::npos || target.find('(') != std::string::npos) return;
    const std::string nodeName = target.substr(0, at);
    const TiXmlElement* sampler = nullptr;
    ForEachChild(animation, "sampler", [&](const TiXmlElement* s) {
      if (!sampler && Attr(s, "id") == samplerId) sampler = s;
    });
    if (!sampler) return;
    const Accessor<float>* input = nullptr;
    const Accessor<float>* output = nullptr;
    bool hasInput = false, hasOutput = false;
    ForEachChild(sampler, "input", [&](const TiXmlElement* i) {
      const std::string semantic = Attr(i, "semantic");
      if (semantic == "INPUT") hasInput = true, input = FloatAccessor(Ref(Attr(i, "source")));
      if (semantic == "OUTPUT") hasOutput = true, output = FloatAccessor(Ref(Attr(i, "source")));
    });
    if (!hasInput || !hasOutput || !input || !output) return;
    // No named matrix parameter, or more key times than matrices: nothing to read.
    if (output->selection.empty() || input->count > output->count) return;
    const int64_t keys = input->count;
    const std::string where = "animation channel \"" + target + "\"";
    float last = 0;
    // Only the last key time is read, to extend the duration; the other times are not stored in
    // the channel. Channels ending at 1.5 and 2.0 give a duration of 2.0.
    if (!input->Value(keys - 1, 0, last)) {
      Fail(where + " reads its key times past their array");
      ok = false;
      return;
    }
    // Must come before the reserves, since the key count is the document's claim. Three keys with
    // stride 16, offset 0 and component 15 reach index 2 * 16 + 15 = 47, so the array needs 48
    // values. An empty array is refused here, although Value would read zeros from it.
    if (!output->Holds(keys)) {
      Fail(where + " reads its matrices past their array");
      ok = false;
      return;
    }
    if (last > duration) duration = last;
    TSkeletalAnimation::Channel made;
    made.nodeName = str(nodeName.c_str());
    made.rotations.reserve(size_t(keys));
    made.translations.reserve(size_t(keys));
    made.scales.reserve(size_t(keys));
    for (int64_t i = 0; i < keys; ++i) {
      float v[16];
      for (size_t j = 0; j < 16; ++j) {
        // A component the accessor does not name reads as 0, so an output with fewer than 16 named
        // components still fills the matrix.
        if (!output->Value(i, j, v[j])) {
          Fail(where + " reads its matrices past their array");
          ok = false;
          return;
        }
      }
      TMat4 m = MatrixFromValues(v);
      // The translation is taken out first and then cleared, so the matrix handed to
      // QuatFromMatrix has no offset left in it.
      const TVec3 translation(m[0].w * unit_, m[1].w * unit_, m[2].w * unit_);
      m[0].w = m[1].w = m[2].w = 0;
      const TVec3 scale(Length3(m[0]), Length3(m[1]), Length3(m[2]));
      for (int r = 0; r < 3; ++r) {
        const float length = Length3(m[r]);
        // Dividing by its length makes each row a unit vector, with the length kept in scale: the
        // row (0, 2, 0) gives 2 and becomes (0, 1, 0). A zero row is left alone, as dividing by 0
        // would put NaN into the rotation.
        if (length != 0) m[r].x /= length, m[r].y /= length, m[r].z /= length;
      }
      TVec4 rotation = QuatFromMatrix(m);
      const float q = std::sqrt(rotation.x * rotation.x + rotation.y * rotation.y + rotation.z * rotation.z +
                                rotation.w * rotation.w);
      // Brings the quaternion to unit length; one of length 0 has no direction to keep and is
      // stored unchanged.
      if (q != 0) rotation = TVec4(rotation.x / q, rotation.y / q, rotation.z / q, rotation.w / q);
      made.rotations.push_back(rotation);
      made.translations.push_back(translation);
      made.scales.push_back(scale);
    }
    // Reached only after every key was read, so a channel that fails midway adds nothing to the
    // list.
    channels.push_back(std::move(made));
  });
  return ok;
}

}  // namespace QB50::collada
