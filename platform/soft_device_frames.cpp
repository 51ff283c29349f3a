// The back buffer's frame log: commands copied as they come, compared with the last frame's.
#include "platform/soft_device_frames.h"

#include <algorithm>
#include <cstring>

#include "platform/soft_device.h"

namespace Gfx {

namespace {

// T may be a whole array, so comparing vsConst takes in all 256 * 4 floats. Bytes are stricter
// than ==: 0.0f and -0.0f differ, while a NaN equals the same NaN.
template <class T>
bool SameBytes(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Maps iterate in key order, so equal maps match entry by entry; the size check keeps j from
// running past the end of b.
template <class K, class V>
bool SameMaps(const std::map<K, V>& a, const std::map<K, V>& b) {
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
    if (i->first != j->first || !SameBytes(i->second, j->second)) return false;
  return true;
}

}  // namespace

bool SoftLighting::operator==(const SoftLighting& o) const {
  return SameMaps(lights, o.lights) && SameMaps(lightOn, o.lightOn) && SameBytes(vsConst, o.vsConst) &&
         SameBytes(psConst, o.psConst);
}

// Declarations and shaders are compared by object, not by content. The lighting comes last because
// it can be the largest compare, though copies that still share it are settled by the pointer.
bool SameStatesButTextures(const SoftStates& a, const SoftStates& b) {
  if (&a == &b) return true;
  return a.fvf == b.fvf && a.declaration.Get() == b.declaration.Get() && a.vertexShader.Get() == b.vertexShader.Get() &&
         a.pixelShader.Get() == b.pixelShader.Get() && SameBytes(a.render, b.render) && SameBytes(a.stage, b.stage) &&
         SameBytes(a.sampler, b.sampler) && SameBytes(a.world, b.world) && SameBytes(a.view, b.view) &&
         SameBytes(a.projection, b.projection) && SameBytes(a.viewport, b.viewport) && SameBytes(a.scissor, b.scissor) &&
         SameBytes(a.material, b.material) && a.SameLighting(b);
}

// The scissor rectangle counts even while the scissor test is off, so such a change reads as a
// difference.
bool SameClearStates(const SoftStates& a, const SoftStates& b) {
  return SameBytes(a.viewport, b.viewport) && a.render[RS_SCISSORTESTENABLE] == b.render[RS_SCISSORTESTENABLE] &&
         SameBytes(a.scissor, b.scissor);
}

// Textures are compared by identity only; a change of their texels shows in the versions that
// SoftCommand::SameAs compares.
bool SoftStateRecord::SameAs(SoftStateRecord& o) {
  for (uint32_t i = 0; i < kMaxTextureStages; ++i)
    if (texture[i].Get() != o.texture[i].Get()) return false;
  if (rest == o.rest) return true;
  if (!SameStatesButTextures(*rest, *o.rest)) return false;
  rest = o.rest;
  return true;
}

void SoftStateRecord::Apply(SoftStates& states) const {
  // The whole assignment must come first: the texture slots of rest are empty and would wipe the
  // bound ones.
  states = *rest;
  for (uint32_t i = 0; i < kMaxTextureStages; ++i) states.texture[i] = texture[i];
}

// Only the last record is looked at, so states going A, B, A give three records.
uint32_t SoftFrameLog::StatesFor(const SoftStates& now, uint64_t changes) {
  bool sameRest = false;
  if (!states.empty()) {
    SoftStateRecord& last = states.back();
    // Changes that set what was there already leave the last record's rest good.
    sameRest = last.changes == changes || SameStatesButTextures(now, *last.rest);
    // Taking over the count saves the next compare: a record made at count 5 and found equal at 7
    // is matched by number alone for the next command at 7.
    if (sameRest) last.changes = changes;
    bool sameTextures = true;
    for (uint32_t i = 0; i < kMaxTextureStages && sameTextures; ++i)
      sameTextures = last.texture[i].Get() == now.texture[i].Get();
    if (sameRest && sameTextures) return uint32_t(states.size() - 1);
  }
  SoftStateRecord r;
  for (uint32_t i = 0; i < kMaxTextureStages; ++i) r.texture[i] = now.texture[i];
  if (sameRest) {
    r.rest = states.back().rest;
  } else {
    auto rest = std::make_shared<SoftStates>(now);
    // Without this the shared copy would keep a reference to textures bound when it was made, long
    // after other records had replaced them.
    for (Ref<BaseTexture>& t : rest->texture) t.Reset();
    r.rest = std::move(rest);
  }
  r.changes = changes;
  states.push_back(std::move(r));
  return uint32_t(states.size() - 1);
}

uint64_t TexelVersionOf(BaseTexture* texture) {
  if (!texture) return 0;
  if (auto* t = dynamic_cast<SoftTexture*>(texture)) return t->Level(0)->version;
  // Starting at 1 keeps a bound texture of neither kind apart from no texture, which is 0.
  uint64_t newest = 1;
  // Versions only ever grow: the newest face's stands for the cube.
  if (auto* cube = dynamic_cast<SoftCubeTexture*>(texture))
    for (uint32_t f = 0; f < 6; ++f) newest = std::max<uint64_t>(newest, cube->Face(f)->version);
  return newest;
}

// The states index, result and bounds are left out, so equality here says nothing of the states
// the commands were drawn in.
bool SoftCommand::SameAs(const SoftCommand& o) const {
  if (kind != o.kind || std::memcmp(args, o.args, sizeof args) != 0 || std::memcmp(&z, &o.z, sizeof z) != 0 ||
      std::memcmp(versions, o.versions, sizeof versions) != 0 || rects.size() != o.rects.size() ||
      images.size() != o.images.size() || bytes != o.bytes)
    return false;
  for (size_t i = 0; i < rects.size(); ++i)
    if (!SameBytes(rects[i], o.rects[i])) return false;
  // Rows and palettes were already compared within bytes. The sizes still matter: 2 by 6 and 3 by
  // 4 both pack into 12 bytes.
  for (size_t i = 0; i < images.size(); ++i) {
    const CoverageImage &a = images[i], &b = o.images[i];
    if (a.x != b.x || a.y != b.y || a.width != b.width || a.height != b.height) return false;
  }
  return true;
}

namespace {

uint64_t AreaOf(const Rect& r) { return Empty(r) ? 0 : uint64_t(r.right - r.left) * uint64_t(r.bottom - r.top); }

}  // namespace

// Keeps the rectangles free of shared pixels, which Replay needs of its clips and Area needs for
// its sum.
void SoftDamage::Add(Rect r, const Rect& within) {
  r = Intersect(r, within);
  if (Empty(r)) return;
  // Joining may make the bound touch others: until none does.
  for (size_t i = 0; i < rects_.size();) {
    if (Touching(rects_[i], r)) {
      r = Bound(r, rects_[i]);
      rects_[i] = rects_.back();
      rects_.pop_back();
      i = 0;
    } else {
      ++i;
    }
  }
  rects_.push_back(r);
  while (rects_.size() > kMaxRects) {
    size_t bi = 0, bj = 1;
    uint64_t best = UINT64_MAX;
    for (size_t i = 0; i < rects_.size(); ++i)
      for (size_t j = i + 1; j < rects_.size(); ++j) {
        // The rectangles do not overlap, so the unsigned difference cannot wrap. Two 10 by 10
        // squares with a gap of 10 between them in a row have a bound of 300 pixels and waste 100.
        const uint64_t waste = AreaOf(Bound(rects_[i], rects_[j])) - AreaOf(rects_[i]) - AreaOf(rects_[j]);
        if (waste < best) best = waste, bi = i, bj = j;
      }
    const Rect joined = Bound(rects_[bi], rects_[bj]);
    // bj is always above bi, so erasing it first leaves bi's index valid.
    rects_.erase(rects_.begin() + ptrdiff_t(bj));
    rects_.erase(rects_.begin() + ptrdiff_t(bi));
    // The joined bound may now touch others, so it goes through Add again; two were removed, so
    // the list does not grow back past the limit.
    Add(joined, within);
  }
}

uint64_t SoftDamage::Area() const {
  uint64_t a = 0;
  for (const Rect& r : rects_) a += AreaOf(r);
  return a;
}

void RecordDraw(SoftCommand& c, PrimitiveType type, uint32_t primitiveCount, const void* vertices,
                uint32_t vertexCount, uint32_t stride, const void* indices, bool index32) {
  c.kind = SoftCommand::kDraw;
  const uint32_t indexSize = indices ? (index32 ? 4 : 2) : 0;
  c.args[0] = uint32_t(type), c.args[1] = primitiveCount, c.args[2] = vertexCount, c.args[3] = stride;
  c.args[4] = indexSize;
  // Widened before multiplying, so that a large count times stride does not wrap at 32 bits.
  const size_t vertexBytes = size_t(vertexCount) * stride;
  const size_t indexBytes = indices ? size_t(VerticesForPrimitives(type, primitiveCount)) * indexSize : 0;
  c.bytes.resize(vertexBytes + indexBytes);
  std::memcpy(c.bytes.data(), vertices, vertexBytes);
  if (indexBytes) std::memcpy(c.bytes.data() + vertexBytes, indices, indexBytes);
}

// The first pass only checks and measures. On false the command is left half filled, its images
// still pointing at the caller's memory, so it must not be logged.
bool RecordCoverage(SoftCommand& c, const CoverageImage* images, uint32_t count) {
  c.kind = SoftCommand::kCoverage;
  c.args[0] = count;
  c.images.assign(images, images + count);
  // The palettes first, where their words are aligned, then the rows.
  size_t total = size_t(count) * kCoveragePaletteSize * 4;
  for (const CoverageImage& im : c.images) {
    if (!im.palette) return false;
    if (im.width > 0 && im.height > 0) {
      if (!im.coverage) return false;
      total += size_t(im.width) * size_t(im.height);
    }
  }
  // Sized once, before out is taken, since a later resize could move the buffer.
  c.bytes.resize(total);
  uint8_t* out = c.bytes.data();
  for (const CoverageImage& im : c.images) {
    std::memcpy(out, im.palette, kCoveragePaletteSize * 4);
    out += kCoveragePaletteSize * 4;
  }
  for (CoverageImage& im : c.images) {
    if (im.width > 0 && im.height > 0) {
      // Rows are packed without the caller's pitch, so padding between them neither takes room nor
      // makes equal images differ.
      for (int32_t y = 0; y < im.height; ++y, out += im.width)
        std::memcpy(out, im.coverage + ptrdiff_t(y) * im.pitch, size_t(im.width));
    } else {
      // Both become 0 because CoverageImagesOf multiplies them as size_t: a width of -1 would move
      // its pointer wildly.
      im.width = im.height = 0;
    }
    im.pitch = im.width;
    // The caller's memory may be gone by the time of a replay; the places in bytes follow from the
    // order and sizes alone.
    im.coverage = nullptr, im.palette = nullptr;
  }
  return true;
}

// Must walk bytes in the order RecordCoverage wrote them. The pointers returned last only while
// the command's bytes are neither resized nor freed.
std::vector<CoverageImage> CoverageImagesOf(const SoftCommand& c) {
  std::vector<CoverageImage> images = c.images;
  const uint8_t* at = c.bytes.data();
  for (CoverageImage& im : images) {
    im.palette = reinterpret_cast<const uint32_t*>(at);
    at += kCoveragePaletteSize * 4;
  }
  // A 3 by 2 image moves the next one's rows on by 6 bytes; an empty one moves them by none.
  for (CoverageImage& im : images) im.coverage = at, at += size_t(im.width) * size_t(im.height);
  return images;
}

}  // namespace Gfx
