// Image resources: XML files that cut named frames (rectangles with pivots) out of textures, shared through a
// process-wide cache by path and held by counted references.
#pragma once

#include <map>
#include <vector>

#include "core/runtime/str.h"

class TiXmlElement;

namespace QB50 {

class TSaveBuffer;
class VexoImageResource;

class VexoTexture {
 public:
  explicit VexoTexture(VexoImageResource* owner) : owner(owner) {}
  virtual ~VexoTexture() = default;
  virtual void LoadXml(const TiXmlElement* e);
  virtual void SaveState(TSaveBuffer& buffer) const;
  virtual bool LoadState(TSaveBuffer& buffer);

  VexoImageResource* owner;
  str file;
  str id;
};

class VexoImage {
 public:
  explicit VexoImage(VexoImageResource* owner) : owner(owner) {}
  virtual ~VexoImage() = default;
  virtual void LoadXml(const TiXmlElement* e);
  virtual void SaveState(TSaveBuffer& buffer) const;
  virtual bool LoadState(TSaveBuffer& buffer);

  VexoImageResource* owner;
  int32_t texture = -1;
  float x = 0, y = 0, px = 0, py = 0, w = 0, h = 0;
  str id;
};

class VexoImageResource {
 public:
  VexoImageResource() = default;
  virtual ~VexoImageResource();
  VexoImageResource(const VexoImageResource&) = delete;
  VexoImageResource& operator=(const VexoImageResource&) = delete;

  virtual void LoadXml(const TiXmlElement* resources);
  virtual void SaveState(TSaveBuffer& buffer) const;
  virtual bool LoadState(TSaveBuffer& buffer);

  // -1 when no frame has that name; the first frame of a name wins.
  int FrameIndex(const str& name) const;
  const VexoImage* Image(int index) const {
    return index >= 0 && index < int(images.size()) ? images[size_t(index)] : nullptr;
  }
  // The texture of a frame, or null when it has none.
  const VexoTexture* TextureOf(const VexoImage* image) const {
    return image && image->texture >= 0 && image->texture < int(textures.size()) ? textures[size_t(image->texture)]
                                                                                 : nullptr;
  }

  std::vector<VexoTexture*> textures;
  std::vector<VexoImage*> images;
  std::map<str, int> names;
  int32_t refs = 0;

 private:
  void Reset();
};

// A counted reference; the last one takes the resource out of the cache and deletes it.
class VexoImageResourceRef {
 public:
  VexoImageResourceRef() = default;
  VexoImageResourceRef(const VexoImageResourceRef& other);
  VexoImageResourceRef(VexoImageResourceRef&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  VexoImageResourceRef& operator=(const VexoImageResourceRef& other);
  VexoImageResourceRef& operator=(VexoImageResourceRef&& other) noexcept;
  ~VexoImageResourceRef() { Reset(); }

  // The cached resource of that path, or one loaded from the file (without frames when the file cannot be read
  // or has no "resources" element); empty for an empty path.
  static VexoImageResourceRef Acquire(const str& path);

  void Reset();
  VexoImageResource* Get() const { return p_; }
  VexoImageResource* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  bool operator==(const VexoImageResourceRef& other) const { return p_ == other.p_; }
  // The path the resource was loaded from; empty for an empty reference.
  str Path() const;

 private:
  explicit VexoImageResourceRef(VexoImageResource* p);
  VexoImageResource* p_ = nullptr;
};

// Number of resources in the cache (for tests and the memory report).
int ImageResourceCacheSize();

}  // namespace QB50
