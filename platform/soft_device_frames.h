// What the software device drew into its back buffer in a frame, kept so that a frame drawing exactly what the
// last one drew (the same clears and draws, in the same states, from the same vertices and texels) leaves the
// picture as it is instead of drawing it again, and a frame that differs in some commands is drawn only where
// those commands wrote in either frame (every pixel elsewhere sees the same commands in the same order).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gfx_device.h"
#include "platform/soft_resources.h"

namespace Gfx {

struct SoftStates;

// One clear, draw or coverage draw of the back buffer, with a copy of everything it reads from the caller.
struct SoftCommand {
  enum Kind : uint8_t { kClear, kDraw, kCoverage };
  Kind kind = kDraw;
  Result result = D3D_OK;  // what the call answered
  uint32_t states = 0;     // index of its states in the frame's list
  // Clear: flags, colour and rectangles. Draw: primitive type and count, vertex count and stride, index size
  // (0: not indexed, 2 or 4 bytes). Coverage: image count.
  uint32_t args[5] = {};
  float z = 0;
  std::vector<Rect> rects;
  // The vertices and then the indices of a draw; the coverage rows (each image's width by height) and then
  // their palettes.
  std::vector<uint8_t> bytes;
  std::vector<CoverageImage> images;  // pointers are offsets into bytes
  // The content versions of the textures bound to the stages (0: none).
  uint64_t versions[kMaxTextureStages] = {};
  // The pixels of the back buffer it may write (inside its clip rectangle; empty when none).
  Rect bounds{};
  // A draw of pieces apart: each piece's part of bounds (empty: bounds stands alone).
  std::vector<Rect> pieces;
  // It is the last frame's command at its place, in the same states.
  bool same = false;

  bool SameAs(const SoftCommand& o) const;
};

// The states of commands: the bound textures, and the rest shared by every record made while it stayed the same
// (draws mostly change textures only).
struct SoftStateRecord {
  Ref<BaseTexture> texture[kMaxTextureStages];
  std::shared_ptr<const SoftStates> rest;  // its textures are not kept
  uint64_t changes = 0;                    // the device's count of changes when rest was copied

  // The same states; an equal rest of the other's is shared from then on, so that it is compared once.
  bool SameAs(SoftStateRecord& o);
  void Apply(SoftStates& states) const;
};

// The commands of one frame and the distinct states they were drawn in.
struct SoftFrameLog {
  std::vector<SoftStateRecord> states;
  std::vector<SoftCommand> commands;

  void Clear() {
    states.clear();
    for (SoftCommand& c : commands) spare.push_back(std::move(c));
    commands.clear();
  }
  // A command to fill, with the room of one cleared before: a warm frame's log allocates nothing.
  SoftCommand Fresh() {
    if (spare.empty()) return SoftCommand();
    SoftCommand c = std::move(spare.back());
    spare.pop_back();
    c.bytes.clear();
    c.rects.clear();
    c.images.clear();
    c.pieces.clear();
    c.z = 0;
    for (uint32_t& a : c.args) a = 0;
    return c;
  }

 private:
  std::vector<SoftCommand> spare;

 public:
  // Index of a state record of `now`: the last one when it still holds, else a new one. `changes`: the device's
  // count of changes of the states but the textures.
  uint32_t StatesFor(const SoftStates& now, uint64_t changes);
};

// The parts of the back buffer a frame draws differently from the last one: a few rectangles, each the bound of
// some of the commands' old and new places.
class SoftDamage {
 public:
  static constexpr size_t kMaxRects = 8;
  void Clear() { rects_.clear(); }
  // Adds r (clipped to `within`); rectangles that overlap or touch become their bound, and beyond kMaxRects the
  // two whose bound wastes least are joined.
  void Add(Rect r, const Rect& within);
  const std::vector<Rect>& Rects() const { return rects_; }
  uint64_t Area() const;

 private:
  std::vector<Rect> rects_;
};

// Every state of the device but the textures compared.
bool SameStatesButTextures(const SoftStates& a, const SoftStates& b);
// The states a clear reads compared: the viewport and the scissor rectangle.
bool SameClearStates(const SoftStates& a, const SoftStates& b);

// The content version of a texture's sampled texels (0 for none): it changes whenever they may have.
uint64_t TexelVersionOf(BaseTexture* texture);

// Copies of what a draw or coverage call reads from the caller.
void RecordDraw(SoftCommand& c, PrimitiveType type, uint32_t primitiveCount, const void* vertices,
                uint32_t vertexCount, uint32_t stride, const void* indices, bool index32);
// False when an image lacks its palette or rows (such a call is drawn as it comes).
bool RecordCoverage(SoftCommand& c, const CoverageImage* images, uint32_t count);
// The recorded coverage images with their pointers into the command's bytes.
std::vector<CoverageImage> CoverageImagesOf(const SoftCommand& c);

}  // namespace Gfx
