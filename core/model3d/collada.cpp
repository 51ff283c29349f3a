// The Collada importer: the document, number lists, sources and accessors, geometries and skin controllers;
// and the loading of ".dae" container files.
#include "core/model3d/collada.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>

#include "core/model3d/collada_importer.h"
#include "core/model3d/container_file.h"
#include "core/resources/asset_manager.h"
#include "core/resources/file.h"
#include "core/resources/xml.h"
#include "core/runtime/log.h"
#include "core/runtime/str_format.h"

namespace QB50 {
namespace collada {

// ---- Text helpers

std::string Attr(const TiXmlElement* element, const char* name) {
  // A null element, a missing attribute and an empty attribute all give an empty string, so
  // callers can chain lookups without testing each step.
  const char* value = element ? element->Attribute(name) : nullptr;
  return value ? std::string(value) : std::string();
}

std::string Text(const TiXmlElement* element) {
  const char* text = element ? element->GetText() : nullptr;
  return text ? std::string(text) : std::string();
}

// Drops the first character whatever it is, so "#mesh1" becomes "mesh1". Empty text is returned as
// it stands, and a lone "#" gives an empty id.
std::string Ref(const std::string& text) { return text.empty() ? text : text.substr(1); }

namespace {

// strtoll saturates at the limits of long long, and this narrows the result to int the same way:
// "99999999999" becomes INT_MAX instead of wrapping to an unrelated number.
int ClampToInt(long long v) { return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : int(v); }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

int IntAttr(const TiXmlElement* element, const char* name, int fallback) {
  const char* value = element ? element->Attribute(name) : nullptr;
  // The fallback covers a missing attribute only. One that is present but holds no number reads as
  // 0, because strtoll then converts nothing.
  if (!value) return fallback;
  return ClampToInt(strtoll(value, nullptr, 10));
}

// Reads up to count values and reports whether that many were found. A count of 0 succeeds with an
// empty list, a negative one fails, and text beyond the count is ignored. On a short text, out
// keeps the values read so far.
bool ReadFloats(const char* text, int64_t count, std::vector<float>& out) {
  out.clear();
  if (count <= 0) return count == 0;
  const char* p = text ? text : "";
  const size_t length = strlen(p);
  const char* const end = p + length;
  // Every value takes at least two characters but the last, so the text bounds what is worth reserving.
  out.reserve(size_t(std::min<int64_t>(count, int64_t(length / 2 + 1))));
  while (int64_t(out.size()) < count) {
    while (p < end && IsBlank(*p)) ++p;
    if (p >= end) break;
    char* stop = nullptr;
    // Where no number can be parsed, strtof returns 0 and leaves stop at p. The 0 is still stored,
    // so the values after it keep their positions in the array.
    const float value = strtof(p, &stop);
    out.push_back(value);
    // Values are separated by spaces: the next one starts after the next space.
    const char* from = stop && stop > p ? stop : p;
    const char* space = static_cast<const char*>(memchr(from, ' ', size_t(end - from)));
    p = space ? space + 1 : end;
  }
  return int64_t(out.size()) == count;
}

// Takes no count and cannot fail: the list is as long as the text makes it. Callers that need a
// certain length pass it through FitToCount afterwards.
void ReadInts(const char* text, std::vector<int>& out) {
  out.clear();
  const char* p = text ? text : "";
  const char* const end = p + strlen(p);
  while (p < end) {
    while (p < end && *p == ' ') ++p;
    if (p >= end) break;
    const char* tokenEnd = static_cast<const char*>(memchr(p, ' ', size_t(end - p)));
    if (!tokenEnd) tokenEnd = end;
    const char* digits = p;
    while (digits < tokenEnd && IsBlank(*digits)) ++digits;
    // A token of line breaks or tabs alone is no value.
    if (digits < tokenEnd) {
      // The token is copied so that strtoll meets a terminating zero at the token's end and cannot
      // read on into the next one.
      std::string token(digits, size_t(tokenEnd - digits));
      out.push_back(ClampToInt(strtoll(token.c_str(), nullptr, 10)));
    }
    p = tokenEnd;
  }
}

bool ReadNames(const char* text, std::vector<str>& out) {
  out.clear();
  const char* p = text ? text : "";
  const char* const end = p + strlen(p);
  while (p < end) {
    while (p < end && IsBlank(*p)) ++p;
    const char* start = p;
    while (p < end && !IsBlank(*p)) ++p;
    // Reached when only blanks were left after the last name; without this an empty name would be
    // added.
    if (p == start) break;
    // On a name that is too long, the names before it stay in out, so the caller has to discard
    // the list when this returns false.
    if (p - start > kColladaMaxNameLength) return false;
    out.push_back(str(start, int(p - start)));
  }
  return true;
}

TMat4 MatrixFromValues(const float v[16]) {
  return TMat4(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13], v[14],
               v[15]);
}

bool ReadMatrix(const char* text, TMat4& out) {
  std::vector<float> values;
  // On failure out is left untouched. Values after the sixteenth are ignored.
  if (!ReadFloats(text, 16, values)) return false;
  out = MatrixFromValues(values.data());
  return true;
}

namespace {

// Components of each "param" type; any other type counts 1.
int ParamComponents(const std::string& type) {
  static const std::map<std::string, int> table = {
      {"bool2", 2},    {"bool3", 3},    {"bool4", 4},    {"float2", 2},    {"float3", 3},    {"float4", 4},
      {"float2x2", 4}, {"float2x3", 6}, {"float2x4", 8}, {"float3x2", 6},  {"float3x3", 9},  {"float3x4", 12},
      {"float4x2", 8}, {"float4x3", 12}, {"float4x4", 16}, {"float7", 7}, {"int2", 2},      {"int3", 3},
      {"int4", 4},     {"int2x2", 4},   {"int3x3", 9},   {"int4x4", 16}};
  auto it = table.find(type);
  return it == table.end() ? 1 : it->second;
}

// The unit-scaled translation of a matrix read from the document.
void ScaleTranslation(TMat4& m, float unit) {
  // Relies on the translation sitting in the w of the first three rows. The rest of the matrix is
  // free of length units and must not be scaled.
  m[0].w *= unit;
  m[1].w *= unit;
  m[2].w *= unit;
}

// Fills an accessor from its element. The selection lists the positions inside one stride that are
// read as components: a param without a name advances the position but is not selected, so float
// params "X", unnamed, "Z" give the selection {0, 2}. When this returns false the caller stores no
// accessor, and lookups of that source then give null.
template <class T>
bool MakeAccessor(const TiXmlElement* accessor, const std::vector<T>* array, Accessor<T>& out) {
  // The accessor points at the array and does not copy it, so the array must stay in its map for
  // as long as the accessor is used.
  out.array = array;
  out.count = IntAttr(accessor, "count", 0);
  out.offset = IntAttr(accessor, "offset", 0);
  out.stride = IntAttr(accessor, "stride", 0);
  // A missing stride reads as 0 and is taken as 1, meaning densely packed single values.
  if (out.stride == 0) out.stride = 1;
  if (out.count <= 0 || out.stride < 0) return false;
  // With no data behind it, the accessor is accepted with an empty selection, and its params are
  // not looked at.
  if (array->empty()) return true;
  int position = 0;
  for (const TiXmlElement* param = accessor->FirstChildElement("param"); param;
       param = param->NextSiblingElement("param")) {
    const int components = ParamComponents(Attr(param, "type"));
    if (Attr(param, "name").empty()) {
      position += components;
      continue;
    }
    for (int c = 0; c < components; ++c) out.selection.push_back(position++);
    // No accessor of a real document comes near this; a longer selection only grows memory.
    if (position > 4096) return false;
  }
  return true;
}

uint8_t ColorByte(float c) {
  // Written as a negated test so that NaN also ends up as 0. Converting a NaN or an out of range
  // float to uint8_t would be undefined.
  if (!(c > 0)) return 0;
  if (c >= 1) return 255;
  // The fraction is cut off, not rounded: 0.5 gives 127.5 and is stored as 127.
  return uint8_t(c * 255.0f);
}

// Hashes the index triple that identifies a vertex in ReadPrimitive. Going through uint32_t keeps
// negative indices and the INT_MIN marker from being sign-extended, and a different multiplier for
// each part makes the order of the three matter.
struct TripleHash {
  size_t operator()(const std::tuple<int, int, int>& t) const {
    const uint64_t a = uint32_t(std::get<0>(t)), b = uint32_t(std::get<1>(t)), c = uint32_t(std::get<2>(t));
    return size_t((a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full) ^ (c * 0x165667B19E3779F9ull));
  }
};

}  // namespace

// ---- The importer

Importer::Importer(const str& baseName, const TiXmlElement* root, const str& textureFolder, TColladaResult& result)
    : baseName_(baseName), root_(root), textureFolder_(textureFolder.CStr()), result_(result) {}

// Records the first failure only; later ones leave its text alone. Failing does not stop the
// import by itself, so the remaining geometries and controllers are still read.
void Importer::Fail(const std::string& what) {
  if (result_.success) result_.failure = str(what.c_str());
  result_.success = false;
}

// Adds up the lengths of the names, texts and attributes in the document as a rough limit on how
// many values it could have written out. A negative documentSize_ means not yet computed, so the
// walk is done once, when first needed.
int64_t Importer::DocumentSize() {
  if (documentSize_ >= 0) return documentSize_;
  int64_t size = 0;
  // Depth first without recursion: the document may nest deeper than the stack would like.
  const TiXmlNode* node = root_;
  while (node) {
    size += int64_t(strlen(node->Value()));
    if (const TiXmlElement* element = node->ToElement())
      for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next())
        size += int64_t(strlen(a->Name()) + strlen(a->Value()));
    // Goes down to the first child while there is one. At a leaf it climbs until a node has a next
    // sibling, and arriving back at the root ends the walk. The root's own siblings are thus not
    // counted.
    if (node->FirstChild()) {
      node = node->FirstChild();
      continue;
    }
    while (node != root_ && !node->NextSibling()) node = node->Parent();
    node = node == root_ ? nullptr : node->NextSibling();
  }
  documentSize_ = size;
  return size;
}

// Makes the list exactly count long: with a count of 6, four values gain two zeros and eight lose
// the last two. A count above the document's size is refused when the list is short, so a tiny
// file with a huge count cannot force a huge allocation.
bool Importer::FitToCount(std::vector<int>& values, int64_t count) {
  if (count < 0) return false;
  if (int64_t(values.size()) < count && count > DocumentSize()) return false;
  values.resize(size_t(count), 0);
  return true;
}

// The order matters. The unit has to be known before the geometries, because positions are scaled
// while they are read, and the geometries have to be recorded before any controller is resolved,
// because ControllerRecords looks them up.
void Importer::Run() {
  if (textureFolder_.empty()) {
    const std::string base(baseName_.CStr());
    const size_t slash = base.rfind('/');
    // With no folder given, textures are expected beside the document: the base name "models/ship"
    // gives "models/textures", and a name without a slash gives "textures".
    textureFolder_ = (slash == std::string::npos ? std::string() : base.substr(0, slash + 1)) + "textures";
  }
  if (!textureFolder_.empty() && textureFolder_.back() == '/') textureFolder_.pop_back();

  if (const TiXmlElement* asset = root_->FirstChildElement("asset")) {
    if (const TiXmlElement* unit = asset->FirstChildElement("unit")) {
      const char* meter = unit->Attribute("meter");
      char* stop = nullptr;
      const float value = meter ? strtof(meter, &stop) : 0.0f;
      // Without a readable number unit_ keeps the value it had. With meter="0.01", a coordinate of
      // 250 becomes 2.5.
      if (meter && stop != meter) unit_ = value;
    }
  }
  // The up axis is not applied: coordinates are taken as they stand.
  ReadGeometries();
  ReadVisualScenes();
  ReadModels();
  ReadAnimations();
}

// ---- Sources

void Importer::ReadSource(const TiXmlElement* source) {
  // Works in two steps: the arrays are stored under their own ids, then the accessor is resolved
  // against all arrays stored so far and saved under the source's id. An accessor can therefore
  // use an array from an earlier source, but not from a later one.
  const std::string sourceId = Attr(source, "id");
  // The arrays read by this source, for an accessor that names the source itself.
  const std::vector<float>* ownFloats = nullptr;
  const std::vector<int>* ownInts = nullptr;
  const std::vector<str>* ownNames = nullptr;

  if (const TiXmlElement* array = source->FirstChildElement("float_array")) {
    const std::string id = Attr(array, "id");
    // The first array with a given id wins. This also lets BuildSkin read the sources of one skin
    // again for each base mesh without replacing arrays that accessors already point to.
    if (!floatArrays_.count(id)) {
      std::vector<float> values;
      const bool complete = ReadFloats(array->GetText(), IntAttr(array, "count", 0), values);
      // A value that is not finite is reported as a fault, but it is kept in the array and does
      // not make the import fail. Only the first one of each array is named.
      const auto bad = std::find_if(values.begin(), values.end(), [](float v) { return !std::isfinite(v); });
      if (bad != values.end())
        result_.faults.push_back(str(("float_array \"" + id + "\" holds the value " + (std::isnan(*bad) ? "nan" : "inf") +
                                      " at " + std::to_string(bad - values.begin())).c_str()));
      // An incomplete array is not stored, so accessors naming it find nothing. Taking the address
      // of the map's element is sound because later insertions do not move it.
      if (complete)
        ownFloats = &(floatArrays_[id] = std::move(values));
      else
        Fail("float_array \"" + id + "\" holds fewer values than its count");
    }
  }
  if (const TiXmlElement* array = source->FirstChildElement("int_array")) {
    const std::string id = Attr(array, "id");
    if (!intArrays_.count(id)) {
      std::vector<int> values;
      // Unlike a float_array, an int_array is not compared with its count attribute.
      ReadInts(array->GetText(), values);
      ownInts = &(intArrays_[id] = std::move(values));
    }
  }
  for (const char* kind : {"Name_array", "IDREF_array"}) {
    if (const TiXmlElement* array = source->FirstChildElement(kind)) {
      const std::string id = Attr(array, "id");
      if (nameArrays_.count(id)) continue;
      std::vector<str> names;
      if (ReadNames(array->GetText(), names))
        ownNames = &(nameArrays_[id] = std::move(names));
      else
        Fail(std::string(kind) + " \"" + id + "\" holds a name longer than 35 characters");
    }
  }

  // One accessor per source id, whatever its value type; the first one stored wins.
  if (floatAccessors_.count(sourceId) || intAccessors_.count(sourceId) || nameAccessors_.count(sourceId)) return;
  const TiXmlElement* common = source->FirstChildElement("technique_common");
  const TiXmlElement* accessor = common ? common->FirstChildElement("accessor") : nullptr;
  if (!accessor) return;
  const std::string arrayId = Ref(Attr(accessor, "source"));
  if (arrayId.empty()) return;
  // The id is looked up in all three maps, and floats come before ints, and ints before names, if
  // more than one of them holds it.
  auto floats = floatArrays_.find(arrayId);
  auto ints = intArrays_.find(arrayId);
  auto names = nameArrays_.find(arrayId);
  if (floats != floatArrays_.end()) {
    Accessor<float> a;
    if (MakeAccessor(accessor, &floats->second, a)) floatAccessors_[sourceId] = std::move(a);
  } else if (ints != intArrays_.end()) {
    Accessor<int> a;
    if (MakeAccessor(accessor, &ints->second, a)) intAccessors_[sourceId] = std::move(a);
  } else if (names != nameArrays_.end()) {
    Accessor<str> a;
    if (MakeAccessor(accessor, &names->second, a)) nameAccessors_[sourceId] = std::move(a);
  } else if (arrayId == sourceId && (ownFloats != nullptr) + (ownInts != nullptr) + (ownNames != nullptr) == 1) {
    // Here the accessor names its own source instead of an array. That is accepted only when
    // exactly one array was newly stored by this call, since otherwise there would be no telling
    // which one is meant.
    if (ownFloats) {
      Accessor<float> a;
      if (MakeAccessor(accessor, ownFloats, a)) floatAccessors_[sourceId] = std::move(a);
    } else if (ownInts) {
      Accessor<int> a;
      if (MakeAccessor(accessor, ownInts, a)) intAccessors_[sourceId] = std::move(a);
    } else {
      Accessor<str> a;
      if (MakeAccessor(accessor, ownNames, a)) nameAccessors_[sourceId] = std::move(a);
    }
  }
}

void Importer::ReadSources(const TiXmlElement* parent) {
  for (const TiXmlElement* source = parent->FirstChildElement("source"); source;
       source = source->NextSiblingElement("source"))
    ReadSource(source);
}

const Accessor<float>* Importer::FloatAccessor(const std::string& sourceId) const {
  // Null covers several cases: an unknown id, an accessor that was refused, and a source whose
  // array holds another type. Callers have to test for it.
  auto it = floatAccessors_.find(sourceId);
  return it == floatAccessors_.end() ? nullptr : &it->second;
}
const Accessor<int>* Importer::IntAccessor(const std::string& sourceId) const {
  auto it = intAccessors_.find(sourceId);
  return it == intAccessors_.end() ? nullptr : &it->second;
}
const Accessor<str>* Importer::NameAccessor(const std::string& sourceId) const {
  auto it = nameAccessors_.find(sourceId);
  return it == nameAccessors_.end() ? nullptr : &it->second;
}

// Creates a mesh through the callback and lists it in the result. With an asset manager the
// callback receives the unique name the manager settled on, which can differ from the one asked
// for; without a manager the name is used as it is, so duplicates are possible.
TMeshPtr Importer::AddMesh(const std::string& name, const std::function<TMeshPtr(const str&)>& make) {
  TMeshPtr mesh;
  if (TAssetManager* manager = GetAssetManager()) {
    TAssetPtr made = manager->AddAssetUnique(str(name.c_str()), str("_"), [&make](const str& unique) -> TAssetPtr {
      return make(unique);
    });
    mesh = std::static_pointer_cast<TMesh>(made);
  } else {
    mesh = make(str(name.c_str()));
  }
  // A null mesh is not listed but is still returned. ReadPrimitive then records it as it is, and
  // BuildSkin checks for that before skinning.
  if (mesh) result_.meshes.push_back(mesh);
  return mesh;
}

// ---- Geometries

void Importer::ReadGeometries() {
  const TiXmlElement* library = root_->FirstChildElement("library_geometries");
  if (!library) return;
  for (const TiXmlElement* geometry = library->FirstChildElement("geometry"); geometry;
       geometry = geometry->NextSiblingElement("geometry")) {
    const std::string id = Attr(geometry, "id");
    // All meshes of a geometry add their records under the same geometry id, so a reference to it
    // yields every primitive.
    for (const TiXmlElement* mesh = geometry->FirstChildElement("mesh"); mesh; mesh = mesh->NextSiblingElement("mesh"))
      ReadMesh(mesh, id);
  }
}

// The sources have to be read first, since the position lookup and ReadPrimitive both go through
// the stored accessors. If several POSITION inputs are present, the last one is used for every
// primitive of the mesh.
void Importer::ReadMesh(const TiXmlElement* mesh, const std::string& geometryId) {
  ReadSources(mesh);
  std::string positionSource;
  bool hasPosition = false;
  for (const TiXmlElement* vertices = mesh->FirstChildElement("vertices"); vertices;
       vertices = vertices->NextSiblingElement("vertices")) {
    for (const TiXmlElement* input = vertices->FirstChildElement("input"); input;
         input = input->NextSiblingElement("input")) {
      if (Attr(input, "semantic") != "POSITION") continue;
      positionSource = Ref(Attr(input, "source"));
      hasPosition = true;
    }
  }
  const Accessor<float>* positions = hasPosition ? FloatAccessor(positionSource) : nullptr;
  // Pairs each element with the primitive type number that ReadPrimitive switches on and passes to
  // the mesh. Meshes are created in the order of this table, not of the document, and elements not
  // listed here are passed over.
  static const struct {
    const char* element;
    int type;
  } kinds[] = {{"triangles", 4}, {"trifans", 6}, {"tristrips", 5}, {"lines", 2}, {"linestrip", 3}};
  for (const auto& kind : kinds) {
    for (const TiXmlElement* primitive = mesh->FirstChildElement(kind.element); primitive;
         primitive = primitive->NextSiblingElement(kind.element)) {
      // Each primitive is reported and skipped, and the loop goes on, so the failure text kept is
      // that of the first one met.
      if (!positions) {
        Fail("geometry \"" + geometryId + "\": " + kind.element + " without a POSITION input of its vertices");
        continue;
      }
      ReadPrimitive(primitive, kind.type, geometryId, positions);
    }
  }
}

// Turns one primitive element into an indexed mesh. The document gives each corner separate
// indices for position, normal or colour, and texture coordinate, while a mesh has one index per
// vertex, so every distinct combination becomes one vertex. Which vertices came from which
// position is kept for BuildSkin. On any failure no mesh and no record are added.
bool Importer::ReadPrimitive(const TiXmlElement* primitive, int type, const std::string& geometryId,
                             const Accessor<float>* positions) {
  const std::string where = "geometry \"" + geometryId + "\": " + primitive->Value();
  auto fail = [&](const std::string& why) {
    Fail(where + " " + why);
    return false;
  };

  struct Input {
    const Accessor<float>* accessor = nullptr;
    int offset = 0;
    bool present = false;
  };
  Input position, normal, color;
  std::map<int, Input> texcoords;
  int inputs = 0;
  for (const TiXmlElement* input = primitive->FirstChildElement("input"); input;
       input = input->NextSiblingElement("input")) {
    if (!input->Attribute("offset")) return fail("has an input without an offset");
    const std::string semantic = Attr(input, "semantic");
    const int offset = IntAttr(input, "offset", 0);
    const int set = IntAttr(input, "set", 0);
    if (semantic == "VERTEX") {
      // VERTEX has no accessor of its own: its values come from the positions that ReadMesh
      // resolved.
      position.present = true;
      position.offset = offset;
    } else if (semantic == "TEXCOORD") {
      Input& slot = texcoords[set];
      slot.accessor = FloatAccessor(Ref(Attr(input, "source")));
      slot.offset = offset;
      slot.present = true;
    } else if (semantic == "NORMAL" || semantic == "COLOR") {
      if (set > 0) continue;  // only the first set is read, and the others do not count
      Input& target = semantic == "NORMAL" ? normal : color;
      target.accessor = FloatAccessor(Ref(Attr(input, "source")));
      target.offset = offset;
      // An input whose source cannot be resolved counts as absent, but it still occupies its place
      // in the index list and so is counted below.
      target.present = target.accessor != nullptr;
    }
    // This count is used as the number of indices per corner when the list is sized and stepped
    // through.
    ++inputs;
  }
  Input texcoord;
  // The map is ordered by set number, so the lowest set with a resolved source is taken and the
  // others are ignored.
  for (const auto& [set, slot] : texcoords) {
    if (slot.accessor) {
      texcoord = slot;
      break;
    }
  }
  // A vertex carries either a normal or a colour, not both, and normals take precedence.
  const bool withColors = color.present && !normal.present;
  const Input& second = withColors ? color : normal;

  // The count is the number of primitives, not of corners. Two triangles with three inputs need 3
  // * 2 * 3 = 18 indices; a strip of four triangles with two inputs needs (4 + 2) * 2 = 12. The
  // 64-bit type keeps these products from overflowing.
  const int64_t count = IntAttr(primitive, "count", 0);
  int64_t expected = 0;
  switch (type) {
    case 4: expected = 3 * count * inputs; break;
    case 2: expected = 2 * count * inputs; break;
    case 5:
    case 6: expected = (count + 2) * inputs; break;
    default: expected = (count + 1) * inputs; break;
  }
  const TiXmlElement* p = primitive->FirstChildElement("p");
  if (!p) return fail("has no \"p\" indices");
  // This also catches an element without inputs, which would otherwise lead to a division by zero
  // when the corners are counted.
  if (expected <= 0) return fail("holds no index");
  std::vector<int> indices;
  ReadInts(p->GetText(), indices);
  // A short list is padded with zeros, as far as the document could have written the indices out.
  if (!FitToCount(indices, expected))
    return fail(StrPrintf("has %d indices where its count asks for %lld, more than the document holds",
                          int(indices.size()), (long long)expected).CStr());

  auto indexOf = [&](const Input& input, int64_t k, int& out) {
    if (!input.present) {
      // An absent input gives the same marker at every corner, so it does not split vertices that
      // are otherwise equal.
      out = INT_MIN;
      return true;
    }
    // With three inputs, corner 2 at offset 1 reads index 2 * 3 + 1 = 7.
    const int64_t at = k * inputs + input.offset;
    if (at < 0 || at >= expected) return false;
    out = indices[size_t(at)];
    return true;
  };

  std::unordered_map<std::tuple<int, int, int>, uint16_t, TripleHash> seen;
  auto positionMap = std::make_shared<PositionMap>();
  std::vector<TNormalVertex> normalVertices;
  std::vector<TMeshColorVertex> colorVertices;
  std::vector<uint16_t> meshIndices;
  const int64_t vertexCount = expected / inputs;
  meshIndices.reserve(size_t(vertexCount));
  for (int64_t k = 0; k < vertexCount; ++k) {
    int pi = 0, si = 0, ti = 0;
    if (!indexOf(position, k, pi) || !indexOf(second, k, si) || !indexOf(texcoord, k, ti))
      return fail("has an input offset outside its vertex");
    const auto triple = std::make_tuple(pi, si, ti);
    auto found = seen.find(triple);
    if (found == seen.end()) {
      const size_t number = withColors ? colorVertices.size() : normalVertices.size();
      // Indices are 16 bits wide, so 65535 is the last number a vertex can have. The check comes
      // before the vertex is added.
      if (number >= 65536) return fail("has more than 65536 distinct vertices");
      // A component the accessor does not have stays 0, so positions given as X and Y alone lie in
      // the plane z = 0.
      float xyz[3] = {0, 0, 0};
      for (size_t c = 0; c < 3; ++c)
        if (positions->HasComponent(c) && !positions->Value(pi, c, xyz[c]))
          return fail(StrPrintf("reads the position %d past its array", pi).CStr());
      const TVec3 at(xyz[0] * unit_, xyz[1] * unit_, xyz[2] * unit_);
      // Unlike positions and texture coordinates, these are read without asking HasComponent, so
      // all three components must be readable.
      float second3[3] = {0, 0, 0};
      if (second.present)
        for (size_t c = 0; c < 3; ++c)
          if (!second.accessor->Value(si, c, second3[c]))
            return fail(StrPrintf("reads the %s %d past its array", withColors ? "colour" : "normal", si).CStr());
      float uv[2] = {0, 0};
      if (texcoord.present)
        for (size_t c = 0; c < 2; ++c)
          if (texcoord.accessor->HasComponent(c) && !texcoord.accessor->Value(ti, c, uv[c]))
            return fail(StrPrintf("reads the texture coordinate %d past its array", ti).CStr());
      const float u = uv[0];
      // The vertical coordinate is flipped, 0.25 becoming 0.75. If the accessor has no second
      // component v stays 0 and is not flipped to 1.
      const float v = texcoord.present && texcoord.accessor->HasComponent(1) ? 1.0f - uv[1] : 0.0f;
      if (withColors) {
        TMeshColorVertex vertex;
        vertex.position = at;
        // The first component goes to bits 16 to 23, the second to bits 8 to 15 and the third to
        // the lowest byte: 1, 0.5, 0 gives 0xFF7F00.
        vertex.color = uint32_t(ColorByte(second3[0])) << 16 | uint32_t(ColorByte(second3[1])) << 8 |
                       uint32_t(ColorByte(second3[2]));
        vertex.u = u;
        vertex.v = v;
        colorVertices.push_back(vertex);
      } else {
        TNormalVertex vertex;
        vertex.position = at;
        vertex.normal = TVec3(second3[0], second3[1], second3[2]);
        vertex.u = u;
        vertex.v = v;
        normalVertices.push_back(vertex);
      }
      // One position can end up in several vertices, for instance at a hard edge with two normals,
      // which is why the position map holds a list for each position.
      found = seen.emplace(triple, uint16_t(number)).first;
      (*positionMap)[pi].push_back(uint16_t(number));
    }
    meshIndices.push_back(found->second);
  }

  TMeshPtr mesh = AddMesh(geometryId, [&](const str& name) -> TMeshPtr {
    if (withColors) {
      auto* vertices = new TMeshColorVertex[colorVertices.size()];
      std::copy(colorVertices.begin(), colorVertices.end(), vertices);
      return std::make_shared<TMeshImpl>(name, vertices, int(colorVertices.size()), meshIndices, type);
    }
    auto* vertices = new TNormalVertex[normalVertices.size()];
    std::copy(normalVertices.begin(), normalVertices.end(), vertices);
    return std::make_shared<TMeshImpl>(name, vertices, int(normalVertices.size()), meshIndices, type);
  });
  MeshRecord record;
  record.mesh = mesh;
  record.material = Attr(primitive, "material");
  // BuildSkin needs this map because skin weights are given per position of the document, not per
  // vertex of the mesh.
  record.positions = positionMap;
  geometryRecords_[geometryId].push_back(record);
  return true;
}

// ---- Skin controllers

const MeshRecords* Importer::ControllerRecords(const std::string& controllerId) {
  // Builds the skins of a controller on the first request and answers later ones from the stored
  // records. The flag is set before any work, so a controller that failed is not tried again and
  // its failure is not repeated.
  if (controllersTried_[controllerId]) {
    auto it = controllerRecords_.find(controllerId);
    return it == controllerRecords_.end() ? nullptr : &it->second;
  }
  controllersTried_[controllerId] = true;
  const TiXmlElement* controller = nullptr;
  for (const TiXmlElement* library = root_->FirstChildElement("library_controllers"); library && !controller;
       library = library->NextSiblingElement("library_controllers")) {
    for (const TiXmlElement* c = library->FirstChildElement("controller"); c; c = c->NextSiblingElement("controller"))
      if (Attr(c, "id") == controllerId) {
        controller = c;
        break;
      }
  }
  // An unknown id gives null without recording a failure, unlike a controller that exists but
  // cannot be used.
  if (!controller) return nullptr;
  const TiXmlElement* skin = controller->FirstChildElement("skin");
  if (!skin) {
    Fail("controller \"" + controllerId + "\" has no skin");
    return nullptr;
  }
  auto geometry = geometryRecords_.find(Ref(Attr(skin, "source")));
  if (geometry == geometryRecords_.end() || geometry->second.empty()) {
    Fail("controller \"" + controllerId + "\" names a geometry without meshes");
    return nullptr;
  }
  // From here on the controller has an entry, so callers receive a list that may be empty if every
  // skin failed, and not null.
  MeshRecords& records = controllerRecords_[controllerId];
  const MeshRecords bases = geometry->second;
  // Each failed skin reports itself.
  for (const MeshRecord& base : bases) BuildSkin(skin, base, controllerId, records);
  return &records;
}

// Builds one skinned mesh from one base mesh: first a matrix per joint, then up to four influences
// per position, copied to every vertex made from that position. A record is appended only at the
// very end, so a failure leaves out unchanged.
bool Importer::BuildSkin(const TiXmlElement* skin, const MeshRecord& base, const std::string& controllerId,
                         MeshRecords& out) {
  const std::string where = "controller \"" + controllerId + "\"";
  auto fail = [&](const std::string& why) {
    Fail(where + " " + why);
    return false;
  };
  auto baseMesh = std::dynamic_pointer_cast<TMeshImpl>(base.mesh);
  if (!baseMesh || !base.positions) return fail("skins no mesh");
  ReadSources(skin);

  TMat4 bindShape;
  if (const TiXmlElement* shape = skin->FirstChildElement("bind_shape_matrix")) {
    if (!ReadMatrix(shape->GetText(), bindShape)) return fail("has a bind shape matrix of fewer than 16 values");
    // The vertices were already scaled when the geometry was read, so the bind shape's translation
    // has to be brought to the same unit.
    ScaleTranslation(bindShape, unit_);
  }

  const TiXmlElement* weightsElement = skin->FirstChildElement("vertex_weights");
  const TiXmlElement* jointsElement = skin->FirstChildElement("joints");
  if (!weightsElement) return fail("has no vertex_weights");
  if (!jointsElement) return fail("has no joints");
  // Slots follow the order of the inputs: JOINT followed by WEIGHT gives slots 0 and 1 and a
  // stride of 2.
  int jointSlot = -1, weightSlot = -1, stride = 0;
  const Accessor<float>* weights = nullptr;
  for (const TiXmlElement* input = weightsElement->FirstChildElement("input"); input;
       input = input->NextSiblingElement("input")) {
    const std::string semantic = Attr(input, "semantic");
    if (semantic == "JOINT") jointSlot = stride;
    if (semantic == "WEIGHT") {
      weightSlot = stride;
      weights = FloatAccessor(Ref(Attr(input, "source")));
    }
    ++stride;
  }
  const TiXmlElement* vcountElement = weightsElement->FirstChildElement("vcount");
  const TiXmlElement* vElement = weightsElement->FirstChildElement("v");
  if (!vcountElement || !vElement) return fail("has vertex_weights without vcount or v");
  const Accessor<str>* jointNames = nullptr;
  const Accessor<float>* inverseBinds = nullptr;
  for (const TiXmlElement* input = jointsElement->FirstChildElement("input"); input;
       input = input->NextSiblingElement("input")) {
    const std::string semantic = Attr(input, "semantic");
    if (semantic == "JOINT") jointNames = NameAccessor(Ref(Attr(input, "source")));
    if (semantic == "INV_BIND_MATRIX") inverseBinds = FloatAccessor(Ref(Attr(input, "source")));
  }
  // Joint names are not required here; without them the skin gets an empty name list.
  if (!inverseBinds || !weights) return fail("has no inverse bind matrices or no weights");
  if (jointSlot < 0 || weightSlot < 0) return fail("has vertex_weights without JOINT or WEIGHT input");

  // Inverse bind matrices: all sixteen components of every value must lie in the array.
  if (inverseBinds->selection.size() < 16 || !inverseBinds->Holds(inverseBinds->count))
    return fail("reads its inverse bind matrices past their array");
  std::vector<TMat4> binds;
  binds.reserve(size_t(inverseBinds->count));
  for (int64_t i = 0; i < inverseBinds->count; ++i) {
    float v[16];
    for (size_t j = 0; j < 16; ++j)
      if (!inverseBinds->Value(i, j, v[j])) return fail("reads its inverse bind matrices past their array");
    TMat4 m = MatrixFromValues(v);
    if (unit_ != 1.0f) {
      // The unit belongs to the translation of the bind matrix itself, so the inverse is turned
      // back, scaled and inverted again. A unit of 1 skips this and with it the rounding of two
      // inversions.
      TMat4 inverse = m.Inverse();
      ScaleTranslation(inverse, unit_);
      m = inverse.Inverse();
    }
    // The bind shape is folded in here, so one matrix per joint takes a vertex from the mesh into
    // the space of that joint.
    binds.push_back(m * bindShape);
  }

  std::vector<int> vcount, v;
  ReadInts(vcountElement->GetText(), vcount);
  const int64_t vertices = IntAttr(weightsElement, "count", 0);
  if (vertices < 0) return fail(StrPrintf("has vertex_weights of count %lld", (long long)vertices).CStr());
  // Missing entries become 0, which leaves the positions concerned without influences.
  if (!FitToCount(vcount, vertices))
    return fail(StrPrintf("has %d vcount entries where its count asks for %lld, more than the document holds",
                          int(vcount.size()), (long long)vertices).CStr());
  ReadInts(vElement->GetText(), v);

  // There is one entry per mesh vertex. Vertices whose position is given no weights keep the
  // default influence.
  std::vector<TVertexInfluence> influences(size_t(baseMesh->GetVertexCount()));
  struct Pair {
    float weight;
    int16_t joint;
  };
  std::vector<Pair> pairs;
  int64_t k = 0;
  for (int64_t i = 0; i < vertices; ++i) {
    // The v list is read in runs of varying length with k at the start of the current one. With a
    // stride of 2 and vcount 2, 1, position 0 uses v[0] to v[3] and position 1 uses v[4] and v[5].
    const int64_t m = vcount[size_t(i)];
    if (m < 0 || k + m * stride > int64_t(v.size()))
      return fail(StrPrintf("reads the weights of vertex %lld past its v list", (long long)i).CStr());
    // Here i is a position index of the document. One that no primitive used has no vertices, and
    // its weights are passed over.
    auto outputs = base.positions->find(int(i));
    if (outputs != base.positions->end() && m > 0) {
      pairs.clear();
      for (int64_t e = 0; e < m; ++e) {
        const int weightIndex = v[size_t(k + e * stride + weightSlot)];
        const int joint = v[size_t(k + e * stride + jointSlot)];
        float weight = 0;
        if (!weights->Value(weightIndex, 0, weight))
          return fail(StrPrintf("reads the weight %d past its array", weightIndex).CStr());
        // A joint of -1 is allowed and refers to none of the matrices; any other value must index
        // one of them.
        if (joint < -1 || joint >= int64_t(binds.size()))
          return fail(StrPrintf("names the joint %d of %d", joint, int(binds.size())).CStr());
        pairs.push_back({weight, int16_t(joint)});
      }
      // The strongest weights come first. Equal weights are ordered by the higher unsigned joint
      // number, which puts -1 (65535) in front, so the choice of the four kept does not depend on
      // the order in the document.
      std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
        if (a.weight != b.weight) return a.weight > b.weight;
        return uint16_t(a.joint) > uint16_t(b.joint);
      });
      const size_t kept = std::min<size_t>(pairs.size(), 4);
      TVertexInfluence influence;
      float sum = 0;
      for (size_t q = 0; q < kept; ++q) {
        // A joint of -1 turns into 0xFFFF, the same number that marks an unused slot below, but it
        // keeps its weight and its share of the sum.
        influence.boneSlots[q] = uint16_t(pairs[q].joint);
        influence.weights[q] = pairs[q].weight;
        sum += pairs[q].weight;
      }
      for (size_t q = kept; q < 4; ++q) {
        influence.boneSlots[q] = 0xFFFF;
        influence.weights[q] = 0;
      }
      // Dropping the weaker influences would leave a sum below the original, so the kept ones are
      // scaled to add up to 1: from 0.4, 0.2, 0.1, 0.1, 0.1 the first four sum to 0.8 and become
      // 0.5, 0.25, 0.125, 0.125. A sum of 0 is left alone to avoid dividing by it.
      if (sum != 0)
        for (size_t q = 0; q < kept; ++q) influence.weights[q] /= sum;
      for (uint16_t vertex : outputs->second) influences[vertex] = influence;
    }
    // Must also run for positions that were passed over, or all later ones would read the wrong
    // weights.
    k += m * stride;
  }

  std::vector<str> names;
  if (jointNames) {
    if (!jointNames->Holds(jointNames->count)) return fail("reads its joint names past their array");
    for (int64_t i = 0; i < jointNames->count; ++i) {
      str name;
      if (!jointNames->Value(i, 0, name)) return fail("reads its joint names past their array");
      names.push_back(name);
    }
  }

  // Every base mesh of the controller asks for the same name, so telling the skins apart by name
  // relies on the manager making it unique.
  TMeshPtr skinMesh = AddMesh(controllerId, [&](const str& name) -> TMeshPtr {
    return std::make_shared<TSkinMesh>(name, baseMesh, influences, binds, names);
  });
  MeshRecord record;
  record.mesh = skinMesh;
  // The skin takes over the material of its base primitive. Its positions stay unset, as the
  // influences have already been spread to the vertices.
  record.material = base.material;
  out.push_back(record);
  return true;
}

}  // namespace collada

void ColladaImport(const str& baseName, const TiXmlElement* root, const str& textureFolder, TColladaResult& result) {
  // Without a root the result is left exactly as the caller passed it in.
  if (!root) return;
  collada::Importer importer(baseName, root, textureFolder, result);
  importer.Run();
}

// ---- ".dae" container files

bool TDaeFile::Load() {
  // The lock is held for the whole load, so a second thread waits and then gets the outcome from
  // loadState instead of importing again.
  std::lock_guard<std::mutex> guard(loadMutex_);
  if (loadState != NotLoaded) return loadState == Loaded;
  if (fileName_.IsEmpty()) return false;
  TiXmlDocument document(fileName_.CStr());
  {
    TFileHandle handle;
    // A file that cannot be opened leaves loadState at NotLoaded, so a later call tries again.
    // Exceeding the size limit, in contrast, is remembered as a failure.
    if (!handle.Open(fileName_, 0)) return false;
    if (handle.GetSize() > kColladaMaxBytes) {
      LogWrite(StrPrintf("ERROR: Collada File %s is larger than 64 MB.", fileName_.CStr()));
      loadState = LoadFailed;
      return false;
    }
    XmlLoadFileHandle(document, &handle, TIXML_ENCODING_UTF8);
    handle.Close();
  }
  // Parse errors surface here through the document, which is why the result of the read above is
  // not looked at.
  const TiXmlElement* root = document.Error() ? nullptr : document.RootElement();
  if (!root) {
    LogWrite(StrPrintf("ERROR: Collada File %s has no root element.", fileName_.CStr()));
    return false;
  }
  if (strcmp(root->Value(), "COLLADA") != 0) {
    LogWrite(StrPrintf("ERROR: Collada File %s missing 'COLLADA' element.", fileName_.CStr()));
    return false;
  }
  TColladaResult result;
  ColladaImport(GetBaseName(), root, str(), result);
  // The contents are taken over and registered even if part of the import failed, so whatever
  // could be read remains available although Load returns false.
  cameras_ = result.cameras;
  meshes_ = result.meshes;
  models_ = result.models;
  animations_ = result.animations;
  RegisterContents();
  // Faults are logged in either case and have no bearing on success, while a failure decides the
  // final state.
  for (const str& fault : result.faults)
    LogWrite(StrPrintf("ERROR: Collada File %s: %s.", fileName_.CStr(), fault.CStr()));
  if (!result.success)
    LogWrite(StrPrintf("ERROR: Collada File %s was not fully imported: %s.", fileName_.CStr(), result.failure.CStr()));
  // Set last, after the contents are in place and registered.
  loadState = result.success ? Loaded : LoadFailed;
  return result.success;
}

}  // namespace QB50
