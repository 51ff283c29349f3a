// Image-resource files and their cache.
#include "game/scene/image_resource.h"

#include <tinyxml.h>

#include "core/resources/xml.h"
#include "core/runtime/log.h"
#include "core/runtime/str_format.h"
#include "game/scene/save_buffer.h"
#include "game/scene/xml_attributes.h"

namespace QB50 {

namespace {

struct ResourceCache {
  std::map<str, VexoImageResource*> byPath;
  std::map<const VexoImageResource*, str> pathOf;
};

ResourceCache& Cache() {
  static ResourceCache cache;
  return cache;
}

}  // namespace

void VexoTexture::LoadXml(const TiXmlElement* e) {
  id = ReadXmlString(e, "id");
  file = ReadXmlString(e, "file");
}

void VexoTexture::SaveState(TSaveBuffer& buffer) const {
  buffer.WriteString(id);
  buffer.WriteString(file);
}

bool VexoTexture::LoadState(TSaveBuffer& buffer) {
  return buffer.ReadString(id) > 0 && buffer.ReadString(file) > 0;
}

void VexoImage::LoadXml(const TiXmlElement* e) {
  x = ReadXmlFloat(e, "x", 0);
  y = ReadXmlFloat(e, "y", 0);
  w = ReadXmlFloat(e, "w", 0);
  h = ReadXmlFloat(e, "h", 0);
  px = ReadXmlFloat(e, "px", 0);
  py = ReadXmlFloat(e, "py", 0);
  id = ReadXmlString(e, "id");
  texture = -1;
}

void VexoImage::SaveState(TSaveBuffer& buffer) const {
  buffer.WriteString(id);
  for (float v : {x, y, px, py, w, h}) buffer.WriteFloat(v);
  buffer.WriteInt(texture);
}

bool VexoImage::LoadState(TSaveBuffer& buffer) {
  if (buffer.ReadString(id) == 0) return false;
  for (float* v : {&x, &y, &px, &py, &w, &h})
    if (!buffer.ReadFloat(*v)) return false;
  return buffer.ReadInt(texture);
}

VexoImageResource::~VexoImageResource() { Reset(); }

void VexoImageResource::Reset() {
  for (VexoTexture* t : textures) delete t;
  for (VexoImage* i : images) delete i;
  textures.clear();
  images.clear();
  names.clear();
}

void VexoImageResource::LoadXml(const TiXmlElement* resources) {
  if (!resources) return;
  for (const TiXmlElement* child = resources->FirstChildElement(); child; child = child->NextSiblingElement()) {
    const std::string name = child->ValueStr();
    if (name == "textures") {
      for (const TiXmlElement* e = child->FirstChildElement("texture"); e; e = e->NextSiblingElement("texture")) {
        auto* texture = new VexoTexture(this);
        texture->LoadXml(e);
        textures.push_back(texture);
      }
    } else if (name == "images" || name == "empties") {
      for (const TiXmlElement* e = child->FirstChildElement("image"); e; e = e->NextSiblingElement("image")) {
        auto* image = new VexoImage(this);
        image->LoadXml(e);
        // Such a frame is kept as it stands; the maker learns of it here, not from a picture that looks wrong.
        if (!(image->w >= 0 && image->h >= 0 && image->w < 2147483648.0f && image->h < 2147483648.0f))
          LogWrite(StrPrintf("ERROR: Image resource '%s': image '%s' has the size %g x %g, negative or past 2^31",
                             XmlFileName(e), image->id.CStr(), double(image->w), double(image->h)));
        images.push_back(image);
        names.emplace(image->id, int(images.size()) - 1);
        const str textureId = ReadXmlString(e, "texture");
        if (textureId.IsEmpty()) continue;
        for (size_t t = 0; t < textures.size(); ++t) {
          if (textures[t]->id == textureId) {
            image->texture = int32_t(t);
            break;
          }
        }
      }
    }
  }
}

void VexoImageResource::SaveState(TSaveBuffer& buffer) const {
  buffer.WriteInt(int32_t(textures.size()));
  for (const VexoTexture* t : textures) t->SaveState(buffer);
  buffer.WriteInt(int32_t(images.size()));
  for (const VexoImage* i : images) i->SaveState(buffer);
}

bool VexoImageResource::LoadState(TSaveBuffer& buffer) {
  Reset();
  int32_t count = 0;
  // Each texture takes at least 8 bytes and each frame at least 32, so a count beyond what is left is a lie.
  if (!buffer.ReadInt(count) || count < 0 || count > buffer.Remaining() / 8) return false;
  for (int32_t i = 0; i < count; ++i) {
    auto* texture = new VexoTexture(this);
    textures.push_back(texture);
    if (!texture->LoadState(buffer)) return false;
  }
  if (!buffer.ReadInt(count) || count < 0 || count > buffer.Remaining() / 32) return false;
  for (int32_t i = 0; i < count; ++i) {
    auto* image = new VexoImage(this);
    images.push_back(image);
    if (!image->LoadState(buffer)) return false;
    names.emplace(image->id, i);
  }
  return true;
}

int VexoImageResource::FrameIndex(const str& name) const {
  auto it = names.find(name);
  return it == names.end() ? -1 : it->second;
}

VexoImageResourceRef::VexoImageResourceRef(VexoImageResource* p) : p_(p) {
  if (p_) ++p_->refs;
}

VexoImageResourceRef::VexoImageResourceRef(const VexoImageResourceRef& other) : p_(other.p_) {
  if (p_) ++p_->refs;
}

VexoImageResourceRef& VexoImageResourceRef::operator=(const VexoImageResourceRef& other) {
  if (other.p_) ++other.p_->refs;
  Reset();
  p_ = other.p_;
  return *this;
}

VexoImageResourceRef& VexoImageResourceRef::operator=(VexoImageResourceRef&& other) noexcept {
  if (this != &other) {
    Reset();
    p_ = other.p_;
    other.p_ = nullptr;
  }
  return *this;
}

void VexoImageResourceRef::Reset() {
  VexoImageResource* p = p_;
  p_ = nullptr;
  if (!p || --p->refs > 0) return;
  ResourceCache& cache = Cache();
  auto it = cache.pathOf.find(p);
  if (it != cache.pathOf.end()) {
    cache.byPath.erase(it->second);
    cache.pathOf.erase(it);
  }
  delete p;
}

str VexoImageResourceRef::Path() const {
  if (!p_) return str();
  const ResourceCache& cache = Cache();
  auto it = cache.pathOf.find(p_);
  return it == cache.pathOf.end() ? str() : it->second;
}

VexoImageResourceRef VexoImageResourceRef::Acquire(const str& path) {
  if (path.IsEmpty()) return VexoImageResourceRef();
  ResourceCache& cache = Cache();
  auto it = cache.byPath.find(path);
  if (it != cache.byPath.end()) return VexoImageResourceRef(it->second);
  auto* resource = new VexoImageResource;
  cache.byPath[path] = resource;
  cache.pathOf[resource] = path;
  TiXmlDocument doc;
  if (LoadXmlContent(doc, path)) resource->LoadXml(doc.FirstChildElement("resources"));
  return VexoImageResourceRef(resource);
}

int ImageResourceCacheSize() { return int(Cache().byPath.size()); }

}  // namespace QB50
