// Scan conversion of vector shapes into coverage spans, the span cache, span output to the screen or a locked
// texture, and the calibration that finds where the adapter's line primitives put their pixels.
#include "core/render/mini_vec_draw.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/render/d3d_renderer_impl.h"
#include "core/render/renderer.h"
#include "core/runtime/log.h"
#include "core/runtime/settings.h"
#include "core/runtime/str_format.h"

namespace QB50 {

namespace {

// Owned here: GetInstance creates it and DestroyInstance deletes it, so a pointer a caller has
// kept is dead after that.
TZnMiniVecDraw* g_drawer = nullptr;
TVectorTargetChanged g_targetChanged = nullptr;
// Changes whenever captures stop holding: remembered images go, or spans would be placed otherwise. Shared by
// every drawer made, so that a capture never outlives the drawer whose images it points at.
uint64_t g_generation = 1;

constexpr float kPi = 3.14159265358979f;

int RoundHalfAway(float v) {
  // Far-away coordinates are pulled in: nothing that far can light a pixel, and the conversion must not overflow.
  v = std::clamp(v, -1.0e6f, 1.0e6f);
  // The conversion cuts toward zero, so the half is added away from it: 2.5 gives 3 and -2.5 gives
  // -3.
  return int(v < 0 ? v - 0.5f : v + 0.5f);
}

// Rows of a sample y: trunc toward zero, one further down for negative values.
int SampleRow(double y, int limit) {
  // Two rows past the limit is enough for AddEdge to see that the point lies outside, and it keeps
  // the conversion to int in range.
  y = std::clamp(y, double(-limit - 2), double(limit + 2));
  // 0.5 gives row 0, while -0.5 becomes -1.5 and gives row -1, so the two sides of zero do not
  // share a row.
  return y < 0 ? int(y - 1) : int(y);
}

// Low byte first, then signed: the bytes 0x80 0xFF give -128, which Interpret divides by 128 to
// get -1.0.
int16_t ReadCoord(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }

// The index of the palette that holds the ramp, or -1.
template <typename Palettes>
int FindPalette(const Palettes& palettes, const uint32_t (&ramp)[Gfx::kCoveragePaletteSize]) {
  for (size_t i = 0; i < palettes.size(); ++i)
    if (std::memcmp(palettes[i].data(), ramp, sizeof ramp) == 0) return int(i);
  return -1;
}

}  // namespace

void SetVectorTargetChangedHook(TVectorTargetChanged hook) { g_targetChanged = hook; }

TZnMiniVecDraw* TZnMiniVecDraw::GetInstance() {
  if (!g_drawer) {
    // The pointer is set before calibration starts, so a nested GetInstance call gets this drawer
    // instead of making a second one.
    g_drawer = new TZnMiniVecDraw();
    g_drawer->CalibrateText();
  }
  return g_drawer;
}

// Gives null when no drawer exists; unlike GetInstance it never triggers a calibration.
TZnMiniVecDraw* TZnMiniVecDraw::PeekInstance() { return g_drawer; }

void TZnMiniVecDraw::DestroyInstance() {
  delete g_drawer;
  g_drawer = nullptr;
}

TZnMiniVecDraw::TZnMiniVecDraw() : vertices_(std::make_unique<Vertex[]>(256)) {
  ++g_generation;
  for (int i = 0; i < 256; ++i) vertices_[i] = Vertex{0, 0, 0.1f, 0.5f, 0, 0, 0};
  // AddCoverage writes one cell past the last pixel and EmitRow may read one further, hence the
  // two extra cells.
  for (auto& row : cells_) row.assign(kCells + 2, 0);
  // -1 marks an empty edge list. Every bucket must hold it when a shape begins; DrawShapeImpl puts
  // it back afterwards.
  buckets_.assign(4096, -1);
  images_.reserve(kMaxImages);
  // Waiting images point at entries of this list, so it must not grow past the room reserved here.
  // AddImage flushes when kMaxPalettes is reached.
  palettes_.reserve(kMaxPalettes);
}

// Only the lock is given back. Spans still waiting are dropped, so call Flush first if they
// matter.
TZnMiniVecDraw::~TZnMiniVecDraw() {
  if (target_ && pixels_) target_->Unlock();
  ++g_generation;
}

// Captured spans have the old offsets added in, so the generation moves on. The offsets also count
// as uncalibrated until CalibrateText says otherwise, which keeps shapes drawn as lines.
void TZnMiniVecDraw::SetSpanOffsets(float firstX, float lastX, float y) {
  firstXOffset_ = firstX, lastXOffset_ = lastX, yOffset_ = y;
  calibrated_ = false;
  ++g_generation;
}

void TZnMiniVecDraw::ClearSpanCache() {
  FlushImages();  // waiting images point into the bytes that go
  // Cache entries hold indexes into store_ and pointers into imageBlocks_, so all three have to be
  // emptied together.
  for (auto& bucket : cache_) bucket.clear();
  store_.clear();
  imageBlocks_.clear();
  blockSize_ = blockUsed_ = 0;
  ++g_generation;
}

void TZnMiniVecDraw::BeginCapture(TCapture* capture) {
  capture->Reset();
  capture_ = capture;
  // What waits to be drawn would share batches with the captured output, which a replay could not repeat.
  captureFailed_ = OutputWaits();
  // These indexes refer to the palette list of an earlier capture and would pick wrong entries in
  // the new one.
  for (int& p : capturedPaletteOf_) p = -1;
  capture->generation_ = g_generation;
  capture->screenImages_ = ScreenTakesImages();
}

// The capture becomes valid only if nothing failed and the generation is still the one noted at
// the start. Otherwise it is emptied, and Replay will refuse it.
void TZnMiniVecDraw::EndCapture() {
  if (!capture_) return;
  if (captureFailed_ || capture_->generation_ != g_generation)
    capture_->Reset();
  else
    capture_->valid_ = true;
  capture_ = nullptr;
}

// False means nothing was drawn and the caller has to draw the shapes itself. All tests come
// before the first output, so a refusal leaves no half-drawn result.
bool TZnMiniVecDraw::Replay(const TCapture& capture) {
  if (!capture.valid_ || capture.generation_ != g_generation || capture_ || OutputWaits()) return false;
  if (capture.screenImages_ != ScreenTakesImages()) return false;
  // Spans and images lie in two flat lists, while the segments give only their order and counts.
  // Segments of 3 images, 2 spans and 1 image read images 0 to 2, spans 0 and 1, then image 3.
  const TCapture::SpanOut* span = capture.spans_.data();
  const Gfx::CoverageImage* image = capture.images_.data();
  for (const TCapture::Segment& segment : capture.segments_) {
    switch (segment.kind) {
      // Captured positions are absolute, so the origin itself is not restored: originX_ and
      // originY_ keep their earlier values.
      case TCapture::Kind::kOrigin:
        ClearTexture();
        useImages_ = capture.screenImages_;
        break;
      case TCapture::Kind::kSpans:
        for (uint32_t i = 0; i < segment.count; ++i, ++span) Span(span->x0, span->x1, span->y, span->color);
        break;
      case TCapture::Kind::kImages:
        for (uint32_t i = 0; i < segment.count; ++i, ++image) PushImage(*image);
        break;
    }
  }
  replays_ += capture.shapes_;
  return true;
}

// Neighbouring output of one kind shares a segment, which keeps the list short. An origin always
// gets its own, as Replay does not read its count.
void TZnMiniVecDraw::Captured(TCapture::Kind kind) {
  std::vector<TCapture::Segment>& segments = capture_->segments_;
  if (kind != TCapture::Kind::kOrigin && !segments.empty() && segments.back().kind == kind)
    ++segments.back().count;
  else
    segments.push_back(TCapture::Segment{kind, 1});
}

// Images are placed on whole pixels without the span offsets, so they are used only once
// calibration has succeeded. While it runs the answer must be no, because it measures lines.
bool TZnMiniVecDraw::ScreenTakesImages() const {
  TRenderer* renderer = TRenderer::FindInstance();
  return renderer && calibrated_ && !calibrating_ && renderer->CanDrawCoverage();
}

void TZnMiniVecDraw::ClearTexture() const {
  if (TRenderer* renderer = TRenderer::GetInstance()) renderer->GetDefault2dEffect()->SetTexture(TTexturePtr());
}

void TZnMiniVecDraw::SetStyle(int style, const TColor& color, float alpha) {
  style &= 255;
  const TColor32 c(color);
  const int a = std::clamp(int(float(c.GetAlpha()) * alpha), 0, 255);
  const int r = int(c.GetRed()), g = int(c.GetGreen()), b = int(c.GetBlue());
  static const int kWeights[4] = {17, 40, 73, 128};
  for (int k = 0; k < 4; ++k) edgeColors_[style][k] = TColor32(r, g, b, (kWeights[k] * a) >> 8).value;
  // The ramp below is about to change, so the palette remembered for this class no longer matches.
  // AddImage looks it up again when it finds -1.
  paletteOf_[ClassOf(style)] = -1;
  capturedPaletteOf_[ClassOf(style)] = -1;
  uint32_t* ramp = ramps_[ClassOf(style)];
  for (int i = 0; i < 32; ++i) {
    // Entry i stands for i + 1 covered samples of a pixel's 16. Entry 7 gives level 128, about
    // half the alpha; entry 15 gives 256, the full alpha. Entries from 16 up serve sums above 16,
    // which arise when runs of one class overlap.
    const int level = i <= 15 ? 16 * (i + 1) : 255;
    ramp[i] = TColor32(r, g, b, (level * a) >> 8).value;
  }
}

bool TZnMiniVecDraw::SetOrigin(float x, float y, const TTexturePtr& target) {
  if (!target) ClearTexture();
  if (capture_) {
    if (target)
      captureFailed_ = true;
    else
      Captured(TCapture::Kind::kOrigin);
  }
  originX_ = int(x);
  originY_ = int(y);
  // The fraction of the origin is kept in quarter pixels and added to each shape's position. For x
  // = 10.75 the origin is 10 and the remainder is 43 % 4 = 3. For -0.5 the remainder is -2, which
  // the floor shift in DrawShapeImpl turns into cell -1 and fraction 2.
  remainderX_ = int(4 * x) % 4;
  remainderY_ = int(4 * y) % 4;
  if (target != target_) {
    // Spans waiting for the old destination must not land in the new one.
    if (target_)
      Flush();
    else
      FlushVertices();
    target_ = target;
    if (target_) {
      targetWidth_ = target_->GetWidth();
      targetHeight_ = target_->GetHeight();
      void* pixels = nullptr;
      int pitch = 0;
      // After a failed lock pixels_ is null, and WriteTargetSpans then discards the spans.
      pixels_ = target_->Lock(&pixels, &pitch, 0) ? static_cast<uint32_t*>(pixels) : nullptr;
      targetPitch_ = pitch;
    }
  }
  useImages_ = !target_ && ScreenTakesImages();
  // The visible rows are read here only. A viewport changed later takes effect at the next
  // SetOrigin.
  if (target_) {
    clipTop_ = 0, clipBottom_ = targetHeight_;
  } else if (TRenderer* renderer = TRenderer::FindInstance()) {
    const TRect viewport = renderer->GetViewport();
    clipTop_ = viewport.top, clipBottom_ = viewport.bottom;
  } else {
    clipTop_ = INT32_MIN, clipBottom_ = INT32_MAX;
  }
  return true;
}

void TZnMiniVecDraw::DrawShape(const uint8_t* shape, int x, int y) { DrawShapeImpl(shape, x, y, true); }

// Coordinates are in quarter pixels. A cached shape is replayed from its record; otherwise
// Interpret turns the commands into edges, ScanConvert turns those into spans, and the spans are
// drawn, recorded or both. The record is tied to the shape's address, so the bytes there must stay
// the same until ClearSpanCache.
void TZnMiniVecDraw::DrawShapeImpl(const uint8_t* shape, int x, int y, bool cache) {
  if (!shape) return;
  x += remainderX_;
  y += remainderY_;
  // The shift rounds down, so x = -1 is cell -1 with fraction 3, and cell * 4 + fraction always
  // gives x back.
  shapeCellX_ = x >> 2;
  shapeY_ = y;
  if (cache) {
    auto bits = [](float f) { return uint64_t(std::bit_cast<uint32_t>(f)); };
    // Only the fraction of the position enters the key: a shape at x = 5 and at x = 9 has fraction
    // 1 both times and shares one record. Whatever else changes the spans' form has to be in the
    // key as well; colours are not, since spans store a class and a level.
    const CacheKey key{{uint64_t(reinterpret_cast<uintptr_t>(shape)),
                        uint64_t(x & 3) | uint64_t(y & 3) << 8 | bits(shapeScaleX) << 32,
                        bits(shapeScaleY) | bits(strokeWidth[0]) << 32,
                        bits(strokeWidth[1]) | uint64_t(italic ? 1 : 0) << 32,
                        bits(rotationCos) | bits(rotationSin) << 32}};
    if (capture_) ++capture_->shapes_;
    auto& bucket = cache_[reinterpret_cast<uintptr_t>(shape) % kCacheBuckets];
    for (CacheEntry& entry : bucket) {
      if (!(entry.key == key)) continue;
      ++replays_;
      if (!useImages_ || !DrawCachedImages(entry)) ReplaySpans(entry.start);
      return;
    }
    // The record begins at the present end of store_ and runs to a terminator. The entry goes in
    // last, and the code below finds it again with back(), so nothing else may be added to this
    // bucket before then.
    CacheEntry entry{key, store_.size(), {}};
    entry.images.state = ShapeImages::kNotMade;
    bucket.push_back(entry);
    recording_ = true;
  }
  // A shape seen for the first time is drawn from its record, as images when it can be.
  const bool imagesAfter = recording_ && useImages_;
  // When images will be drawn from the record, the scan only records; emitting too would blend the
  // shape twice.
  emitting_ = !imagesAfter;
  ++scanConversions_;
  float reach = shapeScaleY;
  if (rotationSin != 0) reach = std::max(reach, shapeScaleX);
  // Sample rows to provide, half of them for negative y. A scale of 1.5 gives 2 * 1024 rows, 1024
  // on each side. Coordinates reach 256 units, or 384 rows at that scale, which leaves room for
  // strokes and rotation.
  const int needed = std::clamp(int(std::fabs(reach) + 1), 1, 2048) * 1024;
  if (int(buckets_.size()) < needed) buckets_.assign(size_t(needed), -1);
  half_ = needed / 2;
  edges_.clear();
  active_.clear();
  minBucket_ = 99999, maxBucket_ = -99999;
  Interpret(shape);
  // Only the sample rows of pixel rows the target shows are walked. A shape cut by the target's edge is not
  // remembered, nor captured: its spans hold only what this target showed.
  const int64_t top = 4 * (int64_t(clipTop_) - originY_) - y + half_;
  // The last sample row of the last visible pixel row: with clipBottom_ 100 and no offsets that is
  // 399 + half_. The 64-bit type matters because the clip may be INT32_MIN or INT32_MAX, which
  // times four overflows an int.
  const int64_t bottom = 4 * (int64_t(clipBottom_) - originY_) - y + half_ - 1;
  const int64_t from = std::max<int64_t>(minBucket_, top), to = std::min<int64_t>(maxBucket_, bottom);
  const int first = from <= to ? int(from) : 0, last = from <= to ? int(to) : -1;
  // This has to happen before the scan, while the entry has no spans in store_ yet, so that
  // removing it leaves no stray records behind.
  if (minBucket_ <= maxBucket_ && (from > minBucket_ || to < maxBucket_)) {
    if (recording_) {
      cache_[reinterpret_cast<uintptr_t>(shape) % kCacheBuckets].pop_back();
      recording_ = false;
    }
    if (capture_) captureFailed_ = true;
    emitting_ = true;
  }
  const bool imagesNow = recording_ && imagesAfter;
  ScanConvert(x, y, first, last);
  // Only the buckets this shape used are reset, which is cheaper than refilling the whole array.
  for (const Edge& edge : edges_) buckets_[size_t(edge.bucket)] = -1;
  emitting_ = true;
  if (recording_) {
    // Level -1 ends the record. A shape without spans gets one too, so its replay stops at once.
    store_.push_back(SpanRecord{0, 0, 0, -1, 0});
    recording_ = false;
  }
  if (imagesNow) {
    CacheEntry& entry = cache_[reinterpret_cast<uintptr_t>(shape) % kCacheBuckets].back();
    if (!DrawCachedImages(entry)) ReplaySpans(entry.start);
  }
}

void TZnMiniVecDraw::ReplaySpans(size_t start) {
  const int baseX = originX_ + shapeCellX_, baseY = originY_ + (shapeY_ >> 2);
  for (size_t i = start; store_[i].level != -1; ++i) {
    const SpanRecord& s = store_[i];
    const float row = float(baseY + s.row) + yOffset_;
    // The record keeps class and level rather than a colour, so the ramps in force now decide how
    // it looks.
    Span(float(baseX + s.x0) + firstXOffset_, float(baseX + s.x1) + lastXOffset_, row, ramps_[s.cls][s.level]);
  }
}

// Images are made at the first need and the outcome is remembered, so a shape that must stay lines
// is not tried again. False means nothing was added and the caller must replay the spans.
bool TZnMiniVecDraw::DrawCachedImages(CacheEntry& entry) {
  if (entry.images.state == ShapeImages::kNotMade) MakeImages(entry.start, &entry.images);
  if (entry.images.state != ShapeImages::kMade) return false;
  const ShapeImages& m = entry.images;
  const int x = originX_ + shapeCellX_ + m.x, y = originY_ + (shapeY_ >> 2) + m.row;
  const size_t plane = size_t(m.width) * size_t(m.height);
  // Each class has its own byte plane, one after the other. A shape with no spans has no planes:
  // nothing is added, yet it counts as drawn.
  for (int p = 0; p < m.planes; ++p) AddImage(m.cls[p], m.bytes + plane * size_t(p), x, y, m.width, m.height);
  return true;
}

// The first pass over the record finds the bounds and the classes in use; the second fills one
// byte per pixel and class.
void TZnMiniVecDraw::MakeImages(size_t start, ShapeImages* images) {
  // Shapes this large stay lines: their images would cost more memory than their spans.
  constexpr int kMaxSide = 512;
  constexpr size_t kMaxBytes = 256 * 1024;
  int x0 = INT32_MAX, x1 = INT32_MIN, row0 = INT32_MAX, row1 = INT32_MIN;
  unsigned classes = 0;
  size_t end = start;
  for (; store_[end].level != -1; ++end) {
    const SpanRecord& s = store_[end];
    x0 = std::min(x0, int(s.x0)), x1 = std::max(x1, int(s.x1));
    row0 = std::min(row0, int(s.row)), row1 = std::max(row1, int(s.row));
    classes |= 1u << s.cls;
  }
  ShapeImages& m = *images;
  m = ShapeImages{};
  // Set first so that each early return below leaves the shape as lines. Only reaching the end
  // changes it to made.
  m.state = ShapeImages::kLinesOnly;
  if (end > start) {
    // Rows are whole groups of eight pixels, which the device takes at once.
    const int width = (x1 - x0 + 7) & ~7, height = row1 - row0 + 1;
    if (width > kMaxSide || height > kMaxSide) return;
    for (int c = 0; c < 4; ++c)
      if (classes & (1u << c)) m.cls[m.planes++] = uint8_t(c);
    const size_t plane = size_t(width) * size_t(height);
    // One class at 512 by 512 is 262144 bytes and just fits; a second class at that size does not.
    if (plane * m.planes > kMaxBytes) return;
    uint8_t* bytes = ImageBytes(plane * m.planes);
    m.x = int16_t(x0), m.row = int16_t(row0), m.width = int16_t(width), m.height = int16_t(height);
    m.bytes = bytes;
    for (size_t i = start; i < end; ++i) {
      const SpanRecord& s = store_[i];
      int p = 0;
      while (m.cls[p] != s.cls) ++p;
      uint8_t* row = bytes + plane * size_t(p) + size_t(s.row - row0) * size_t(width);
      for (int x = s.x0 - x0; x < s.x1 - x0; ++x) {
        // Spans of one class that meet in a pixel would both be blended there: only lines draw that.
        if (row[x] != 0) return;
        // Stored one higher than the level so that 0 can mean uncovered. FlushImages subtracts the
        // one again.
        row[x] = uint8_t(s.level + 1);
      }
    }
  }
  m.state = ShapeImages::kMade;
}

// Hands out pieces of large blocks that never move, as ShapeImages and waiting images keep the
// pointers. Pieces are not freed singly; ClearSpanCache drops all blocks.
uint8_t* TZnMiniVecDraw::ImageBytes(size_t n) {
  constexpr size_t kBlock = 256 * 1024;
  if (imageBlocks_.empty() || blockUsed_ + n > blockSize_) {
    blockSize_ = std::max(kBlock, n);
    imageBlocks_.push_back(std::make_unique<uint8_t[]>(blockSize_));
    blockUsed_ = 0;
  }
  uint8_t* p = imageBlocks_.back().get() + blockUsed_;
  blockUsed_ += n;
  // MakeImages takes a non-zero byte for an overlap, so the piece has to start out zero.
  std::memset(p, 0, n);
  return p;
}

void TZnMiniVecDraw::AddImage(int cls, const uint8_t* bytes, int x, int y, int width, int height) {
  if (vertexCount_ > 0) FlushVertices();  // lines drawn before stay before
  // This comes before the palette is looked up, because FlushImages empties the palettes and
  // resets paletteOf_.
  if (images_.size() == kMaxImages) FlushImages();
  const auto& ramp = ramps_[cls];
  int& palette = paletteOf_[cls];
  if (palette < 0) palette = FindPalette(palettes_, ramp);
  if (palette < 0) {
    if (palettes_.size() == kMaxPalettes) FlushImages();
    std::memcpy(palettes_.emplace_back().data(), ramp, sizeof ramp);
    palette = int(palettes_.size() - 1);
  }
  // Filled in place: a copy of a freshly written image stalls on reading back its narrower stores.
  Gfx::CoverageImage& image = images_.emplace_back();
  image.coverage = bytes;
  image.pitch = width;
  image.x = x, image.y = y;
  image.width = width, image.height = height;
  image.palette = palettes_[size_t(palette)].data();
  if (capture_) {
    // The capture's own palettes, which live as long as it does.
    int& kept = capturedPaletteOf_[cls];
    auto& palettes = capture_->palettes_;
    if (kept < 0) kept = FindPalette(palettes, ramp);
    if (kept < 0) {
      std::memcpy(palettes.emplace_back().data(), ramp, sizeof ramp);
      kept = int(palettes.size() - 1);
    }
    // The copy's palette pointer is turned to the capture's own list on the next line, since
    // palettes_ is emptied at each flush.
    capture_->images_.push_back(image);
    capture_->images_.back().palette = palettes[size_t(kept)].data();
    Captured(TCapture::Kind::kImages);
  }
}

// Used by Replay. The image still points at the capture's palettes, so the capture must stay
// unchanged until the images are flushed.
void TZnMiniVecDraw::PushImage(const Gfx::CoverageImage& image) {
  if (vertexCount_ > 0) FlushVertices();
  if (images_.size() == kMaxImages) FlushImages();
  images_.push_back(image);
}

void TZnMiniVecDraw::FlushImages() {
  if (images_.empty()) return;
  std::vector<Gfx::CoverageImage> images;
  // The list is emptied before anything is drawn. The fallback below calls Span, which flushes
  // waiting images first and would otherwise come back here.
  images.swap(images_);
  TRenderer* renderer = TRenderer::FindInstance();
  if (!renderer || !renderer->DrawCoverage(images.data(), unsigned(images.size()))) {
    // A capture holds the images: their lines here are not output of their own.
    TCapture* const capture = capture_;
    capture_ = nullptr;
    // Not drawable as images now (another effect, other states): the same spans as lines.
    for (const Gfx::CoverageImage& im : images) {
      for (int row = 0; row < im.height; ++row) {
        const uint8_t* c = im.coverage + size_t(row) * size_t(im.pitch);
        const float y = float(im.y + row) + yOffset_;
        // Equal bytes become one span: for 0 0 5 5 5 0 that is a span from 2 to 5 with palette
        // entry 4.
        for (int x = 0; x < im.width;) {
          const uint8_t k = c[x];
          int end = x + 1;
          while (end < im.width && c[end] == k) ++end;
          if (k) Span(float(im.x + x) + firstXOffset_, float(im.x + end) + lastXOffset_, y, im.palette[k - 1]);
          x = end;
        }
      }
    }
    capture_ = capture;
  }
  images.clear();
  images_.swap(images);  // keeps the reserved room
  // Only now, as the images above read their colours through pointers into this list.
  palettes_.clear();
  for (int& p : paletteOf_) p = -1;
}

// Runs the shape's commands and passes every line to AddStroke and AddEdge. No length is given, so
// the data must end with a byte outside 1 to 7.
void TZnMiniVecDraw::Interpret(const uint8_t* p) {
  int colours = 0, layer = 2, base = 0, fillA = 0, fillB = 0;
  float penX = 0, penY = 0;
  SetStyle(0, TColor(0, 0, 0, 0), 1);
  // Draws from the pen to the given point and moves the pen there. Strokes use layers 0 and 1,
  // fills layer 2 or 3. A zero first width also turns off the second stroke, and fillB counts only
  // while fillA is 0.
  auto segment = [&](float ex, float ey) {
    for (int i = 0; i < 2 && strokeWidth[i] != 0; ++i) AddStroke(penX, penY, ex, ey, i);
    AddEdge(penX, penY, ex, ey, fillA ? fillA : fillB, layer);
    penX = ex, penY = ey;
  };
  for (;;) {
    switch (*p) {
      case 1:
        // A third fill layer shares the top one: the coverage rows know two fill layers.
        layer = std::min(layer + 1, 3);
        // Style numbers after this command count from the colours defined so far: with two colours
        // defined, style byte 1 means style 3.
        base = colours;
        fillA = fillB = 0;
        p += 1;
        break;
      // Style byte 0 means no fill. The cap at 253 keeps 254 and 255 free, which ScanConvert uses
      // for the two strokes.
      case 2:
      case 3: {
        const int style = p[1] ? std::min(p[1] + base, 253) : 0;
        (*p == 2 ? fillA : fillB) = style;
        p += 2;
        break;
      }
      case 4:
        penX = ReadCoord(p + 1) / 128.0f, penY = ReadCoord(p + 3) / 128.0f;
        p += 5;
        break;
      case 5:
        segment(ReadCoord(p + 1) / 128.0f, ReadCoord(p + 3) / 128.0f);
        p += 5;
        break;
      case 6: {
        const float sx = penX, sy = penY;
        const float cx = ReadCoord(p + 1) / 128.0f, cy = ReadCoord(p + 3) / 128.0f;
        const float ex = ReadCoord(p + 5) / 128.0f, ey = ReadCoord(p + 7) / 128.0f;
        // The quadratic curve becomes three straight pieces, at t = 1/3, 2/3 and 1. With x going
        // from 0 over control point 3 to 6, they end at 2, 4 and 6. The start was saved because
        // segment moves the pen.
        for (int k = 1; k <= 3; ++k) {
          const float t = float(k) / 3, u = 1 - t;
          segment(u * u * sx + 2 * t * u * cx + t * t * ex, u * u * sy + 2 * t * u * cy + t * t * ey);
        }
        p += 9;
        break;
      }
      case 7:
        colours = std::min(colours + 1, 253);
        SetStyle(colours, TColor(p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f, 1), 1);
        p += 4;
        break;
      default:  // 8 ends the shape; anything else cannot be read further
        return;
    }
  }
}

// Takes a line in shape units through slant, scale and rotation into sample units, then files it
// under the row where it starts. The order matters: the slant has to act on unscaled coordinates.
void TZnMiniVecDraw::AddEdge(float x0, float y0, float x1, float y1, int style, int layer) {
  if (italic) {
    x0 -= y0 / 3;
    x1 -= y1 / 3;
  }
  x0 *= shapeScaleX, x1 *= shapeScaleX;
  y0 *= shapeScaleY, y1 *= shapeScaleY;
  if (rotationSin != 0) {
    const float c = rotationCos, s = rotationSin;
    const float rx0 = x0 * c - y0 * s, ry0 = x0 * s + y0 * c;
    const float rx1 = x1 * c - y1 * s, ry1 = x1 * s + y1 * c;
    x0 = rx0, y0 = ry0, x1 = rx1, y1 = ry1;
  }
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
  bool up = false;
  if (y1 < y0) {
    std::swap(x0, x1);
    std::swap(y0, y1);
    up = true;
  }
  // On stroke layers the style only tells the direction: non-zero for an edge that ran toward
  // smaller y, 0 for the other way. ScanConvert counts windings from it.
  if (layer < 2) style = up ? style : 0;
  int r0 = SampleRow(y0, half_), r1 = SampleRow(y1, half_);
  // Rows beyond the bucket range are cut off: the edge keeps its slope over the rows that remain.
  r0 = std::max(r0, -half_);
  r1 = std::min(r1, half_ - 1);
  // Drops edges that stay within one sample row, level ones included. What remains has y1 above
  // y0, so the slope's division has a non-zero divisor.
  if (r0 >= r1) return;
  Edge e{x0, y0, x1, y1, buckets_[size_t(r0 + half_)], r0 + half_, 0, 0, uint8_t(style), uint8_t(layer)};
  buckets_[size_t(r0 + half_)] = int(edges_.size());
  edges_.push_back(e);
  minBucket_ = std::min(minBucket_, r0 + half_);
  maxBucket_ = std::max(maxBucket_, r1 + half_);
}

// Builds a closed outline around the line, with a rounded cap at each end, and adds its sides as
// edges of the stroke's layer. Where the outlines of successive lines overlap they merge, because
// strokes fill by winding.
void TZnMiniVecDraw::AddStroke(float sx, float sy, float ex, float ey, int index) {
  const float w = strokeWidth[index];
  const float len = std::sqrt((ex - sx) * (ex - sx) + (ey - sy) * (ey - sy));
  if (len == 0 || shapeScaleX == 0 || shapeScaleY == 0) return;
  const float dx = (ex - sx) / len, dy = (ey - sy) / len;
  // The width is the distance from the line to the rim. It is divided by the scale because AddEdge
  // multiplies it back: width 1.5 at scale 4 is 1.5 units here and 6 samples, or 1.5 pixels, in
  // the end.
  const float kx = w * 4 / shapeScaleX, ky = w * 4 / shapeScaleY;
  // Angles are relative to the line's direction: the first list goes round behind the start, the
  // second round the front of the end. Wider strokes get more points, at most 7 per cap, which the
  // 14-entry arrays below rely on.
  static const int kWide[2][7] = {{90, 120, 150, 180, -150, -120, -90}, {-90, -60, -30, 0, 30, 60, 90}};
  static const int kMedium[2][5] = {{90, 135, 180, -135, -90}, {-90, -45, 0, 45, 90}};
  static const int kNarrow[2][3] = {{90, 180, -90}, {-90, 0, 90}};
  const int* angles[2];
  int n;
  if (w > 4) {
    angles[0] = kWide[0], angles[1] = kWide[1], n = 7;
  } else if (w > 2) {
    angles[0] = kMedium[0], angles[1] = kMedium[1], n = 5;
  } else {
    angles[0] = kNarrow[0], angles[1] = kNarrow[1], n = 3;
  }
  float px[14], py[14];
  int count = 0;
  for (int cap = 0; cap < 2; ++cap) {
    const float cx = cap ? ex : sx, cy = cap ? ey : sy;
    for (int i = 0; i < n; ++i) {
      const float a = float(angles[cap][i]) * kPi / 180.0f;
      const float ux = std::cos(a), uy = std::sin(a);
      px[count] = cx + kx * dx * ux + ky * dy * uy;
      py[count] = cy + ky * dy * ux - kx * dx * uy;
      ++count;
    }
  }
  for (int i = 0; i < count; ++i) {
    const int j = (i + 1) % count;
    AddEdge(px[i], py[i], px[j], py[j], 1, index);
  }
}

// Walks the sample rows, four to a pixel row, with the crossing edges kept sorted by x. Stretches
// between edges go to AddCoverage, and EmitRow turns the sums into spans after every fourth row.
// An empty range does nothing.
void TZnMiniVecDraw::ScanConvert(int x, int y, int first, int last) {
  const int xFraction = x & 3;
  int pixelRow = 0;
  bool any = false;
  auto activate = [&](int e, int fy) {
    Edge& edge = edges_[size_t(e)];
    edge.slope = (edge.x1 - edge.x0) / (edge.y1 - edge.y0);
    // The crossing is computed for the row where the edge joins; from then on the loop only adds
    // the slope. The shape's fraction of a pixel is added here, whole cells in EmitRow.
    edge.x = edge.slope * (float(fy) - edge.y0) + edge.x0 + float(xFraction);
    auto at = std::find_if(active_.begin(), active_.end(),
                           [&](int other) { return !(edges_[size_t(other)].x < edge.x); });
    active_.insert(at, e);
  };
  if (first <= last) {
    // Edges that began on rows above the first one walked join there, unless they ended before it.
    const int fy = first - half_;
    for (int r = minBucket_; r < first; ++r)
      for (int e = buckets_[size_t(r)]; e >= 0; e = edges_[size_t(e)].nextInBucket)
        if (!(edges_[size_t(e)].y1 < float(fy))) activate(e, fy);
    scannedRows_ += last - first + 1;
  }
  for (int r = first; r <= last; ++r) {
    const int fy = r - half_;
    pixelRow = ((fy + y) >> 2) + originY_;
    any = true;
    // Edges that ended leave; the others step down one sample row.
    if (r > first) {
      size_t kept = 0;
      for (int e : active_) {
        Edge& edge = edges_[size_t(e)];
        if (edge.y1 < float(fy)) continue;
        edge.x += edge.slope;
        active_[kept++] = e;
      }
      active_.resize(kept);
    }
    // Insertion sort suits this list: one step down swaps only edges that cross, so it is nearly
    // in order already.
    for (size_t i = 1; i < active_.size(); ++i)
      for (size_t j = i; j > 0 && edges_[size_t(active_[j])].x < edges_[size_t(active_[j - 1])].x; --j)
        std::swap(active_[j], active_[j - 1]);
    for (int e = buckets_[size_t(r)]; e >= 0; e = edges_[size_t(e)].nextInBucket) activate(e, fy);

    int start = 0, end = 0;
    runStyle_ = 0;
    // Fill and winding start from nothing on each sample row, as every row is crossed from the
    // left.
    int fill[4] = {0, 0, 0, 0}, winding[2] = {0, 0};
    for (int e : active_) {
      const Edge& edge = edges_[size_t(e)];
      // An edge counts for y0 < row <= y1. Of two edges meeting at y = 5, the upper one counts on
      // row 5 and the lower from row 6, so no row sees both.
      if (!(edge.y0 < float(fy))) continue;
      // The style left of this edge, top layer first: fills cover strokes.
      const int style = fill[3] ? fill[3] : fill[2] ? fill[2] : fill[1] ? fill[1] : fill[0];
      const int xr = RoundHalfAway(edge.x);
      if (style == 0) {
        if (start != end) AddCoverage(start, end);
        start = end = xr;
      } else {
        // With fill 5 from 4 to 30 and a higher fill 6 from 12 to 20, the edges at 20 and 30 close
        // the runs 4 to 12 and 12 to 20, and the last run is closed after the loop. The old run
        // must be added before runClass_ changes.
        if (style != runStyle_) {
          if (start != end) AddCoverage(start, end);
          start = end;
          runStyle_ = style;
          runClass_ = ClassOf(style);
        }
        end = xr;
      }
      if (edge.layer < 2) {
        winding[edge.layer] += edge.style ? 1 : -1;
        // Any non-zero winding is inside, so overlapping outlines of one stroke do not cancel each
        // other.
        fill[edge.layer] = winding[edge.layer] ? 255 - edge.layer : 0;
      } else {
        // A fill works as a switch: meeting its own style turns it off, another style replaces it.
        fill[edge.layer] = fill[edge.layer] == edge.style ? 0 : edge.style;
      }
    }
    if (start != end) AddCoverage(start, end);
    if (((fy + y) & 3) == 3) EmitRow(pixelRow);
  }
  // Emits a pixel row that ended before its fourth sample row. If the loop has just emitted one,
  // the cell range is empty and this does nothing.
  if (any) EmitRow(pixelRow);
}

void TZnMiniVecDraw::AddCoverage(int a, int b) {
  // Both ends are included, hence the one more for b. The 6400 samples shift the range by 1600
  // cells, so pixels left of the shape's cell still have an index.
  int c0 = (a + 6400) >> 2, c1 = (b + 6401) >> 2;
  if (c1 < 0 || c0 >= kCells) return;
  c0 = std::max(c0, 0);
  c1 = std::min(c1, kCells - 1);
  int16_t* row = cells_[runClass_].data();
  // Cells hold changes, not totals; EmitRow sums them up. For a = 2 and b = 8 the changes are +2,
  // +2, -3, -1, and the sums 2, 4, 1, 0 are the samples covered in each pixel.
  row[c0] += int16_t(4 - (a & 3));
  row[c0 + 1] += int16_t(a & 3);
  row[c1] += int16_t(((b + 1) & 3) - 4);
  row[c1 + 1] -= int16_t((b + 1) & 3);
  minCell_ = std::min(minCell_, c0);
  maxCell_ = std::max(maxCell_, c1 + 1);
  dirty_[runClass_] = true;
}

void TZnMiniVecDraw::EmitRow(int row) {
  if (minCell_ <= maxCell_) {
    // One cell past the last change, to make sure the sum is seen returning to zero and the final
    // run is closed.
    const int last = std::min(maxCell_ + 1, kCells + 1);
    const int baseX = originX_ + shapeCellX_ - 1600;
    for (int cls = 0; cls < 4; ++cls) {
      if (!dirty_[cls]) continue;
      int16_t* cells = cells_[cls].data();
      int sum = 0, previous = 0, runStart = minCell_;
      for (int c = minCell_; c <= last; ++c) {
        sum += cells[c];
        // Cleared while reading, so the next pixel row starts from zeros.
        cells[c] = 0;
        if (sum == previous) continue;
        if (previous > 0) {
          // Sums of 8, 16, 16, 0 give a one-pixel span of level 7 and a two-pixel span of level
          // 15.
          const int level = std::min(previous, 32) - 1;
          if (emitting_)
            Span(float(baseX + runStart) + firstXOffset_, float(baseX + c) + lastXOffset_, float(row) + yOffset_,
                 ramps_[cls][level]);
          if (recording_)
            store_.push_back(SpanRecord{int16_t(runStart - 1600), int16_t(c - 1600),
                                        int16_t(row - originY_ - (shapeY_ >> 2)), int8_t(level), uint8_t(cls)});
        }
        runStart = c;
        previous = sum;
      }
      dirty_[cls] = false;
    }
  }
  // An empty range, with the minimum above the maximum, tells the next call that nothing was
  // covered.
  minCell_ = kCells - 1;
  maxCell_ = 0;
}

void TZnMiniVecDraw::Span(float x0, float x1, float y, uint32_t color) {
  if (!images_.empty()) FlushImages();  // images found before stay before
  if (capture_) {
    capture_->spans_.push_back(TCapture::SpanOut{x0, x1, y, color});
    Captured(TCapture::Kind::kSpans);
  }
  // Two vertices make one line. The offsets are already added, which WriteTargetSpans has to undo.
  Vertex* v = &vertices_[size_t(vertexCount_)];
  v[0].x = x0, v[0].y = y, v[0].color = color;
  v[1].x = x1, v[1].y = y, v[1].color = color;
  vertexCount_ += 2;
  if (vertexCount_ >= batchSize_) FlushVertices();
}

void TZnMiniVecDraw::FlushVertices() {
  if (vertexCount_ == 0) return;
  if (target_) {
    WriteTargetSpans();
  } else if (TRenderer* renderer = TRenderer::GetInstance()) {
    TVertexSet set = TVertexSet::FromScreenVertices(vertices_.get(), unsigned(vertexCount_));
    renderer->DrawVertices(2, set);
  }
  vertexCount_ = 0;
}

void TZnMiniVecDraw::WriteTargetSpans() {
  if (!pixels_) return;
  for (int i = 0; i + 1 < vertexCount_; i += 2) {
    const Vertex& a = vertices_[size_t(i)];
    const Vertex& b = vertices_[size_t(i + 1)];
    // Takes the calibration offsets off again: they are meant for the adapter's lines, while here
    // whole pixel indexes are needed.
    const float fy = a.y - yOffset_, fx0 = a.x - firstXOffset_, fx1 = b.x - lastXOffset_;
    if (!(fy >= 0 && fy < float(targetHeight_))) continue;
    const int row = int(fy);
    // Clamped before the conversion, so that a far-away end cannot overflow the int.
    int x0 = int(std::clamp(fx0, -1.0f, float(targetWidth_)));
    int x1 = int(std::clamp(fx1, -1.0f, float(targetWidth_)));
    if (x0 >= targetWidth_) continue;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, targetWidth_);
    const TColor32 c(a.color);
    const uint32_t A = c.GetAlpha(), R = c.GetRed(), G = c.GetGreen(), B = c.GetBlue();
    uint32_t* line = pixels_ + size_t(row) * size_t(targetPitch_);
    for (int x = x0; x < x1; ++x) {
      const TColor32 d(line[x]);
      if (replaceAlpha) {
        line[x] = a.color;
      } else if (blendAlpha) {
        // Skipping here also keeps the sum above zero, as both alphas may be 0 and mix divides by
        // it.
        if (A == 0) continue;
        const uint32_t D = d.GetAlpha(), sum = A + D;
        auto mix = [&](uint32_t s, uint32_t t) { return (s * A + t * D) / sum; };
        line[x] = TColor32(int(mix(R, d.GetRed())), int(mix(G, d.GetGreen())), int(mix(B, d.GetBlue())),
                           int(std::min(255u, sum)))
                      .value;
      } else {
        // The usual blend, with the destination's alpha kept: 255 over 0 at alpha 127 gives 127.
        auto mix = [&](uint32_t s, uint32_t t) { return (s * A + t * (255 - A)) / 255; };
        line[x] = TColor32(int(mix(R, d.GetRed())), int(mix(G, d.GetGreen())), int(mix(B, d.GetBlue())),
                           int(d.GetAlpha()))
                      .value;
      }
    }
  }
}

void TZnMiniVecDraw::Flush() {
  // Images go first because their fallback may add lines, which the next call then sends out.
  FlushImages();
  FlushVertices();
  if (target_) {
    if (pixels_) target_->Unlock();
    pixels_ = nullptr;
    // The target is let go, so the caller must name it again in SetOrigin before drawing more into
    // it.
    target_.reset();
    if (g_targetChanged) g_targetChanged();
  }
}

// Draws 128 test patterns, each with other offsets, into a texture and reads back which pixels
// were lit. The offsets that light just the wanted pixels are kept.
void TZnMiniVecDraw::CalibrateText() {
  const bool debug = GetSettingBool("debugtextcalibration");
  for (;;) {
    calibrating_ = true;
    TTexturePtr texture = CreateSurfaceTexture(800, 512, true, 1);
    if (!texture) {
      calibrating_ = false;
      return;
    }
    TRenderer* renderer = TRenderer::GetInstance();
    int blank = 0;
    bool found = false;
    float kept[3] = {0, 0, 0};
    uint64_t bestSum = 0;
    if (renderer->BeginRenderTarget(texture)) {
      renderer->FillRect(TRect(0, 0, 800, 4), TColor(0, 0, 0, 1));
      const bool began = renderer->Begin2d();
      SetStyle(0, TColor(1, 1, 1, 1), 1);
      SetOrigin(0, 0, TTexturePtr());
      for (int n = 0; n < 128; ++n) {
        // The number splits into three offsets in steps of a quarter. Pattern 45 has fx = -0.75,
        // lx = 0.25 and fy = 0.25. The same formula is used when reading back and must stay equal
        // to this one.
        const float fx = float((n >> 3) & 3) * 0.25f - 1, lx = float(n & 7) * 0.25f - 1, fy = float(n / 32) * 0.25f;
        // Two spans of one pixel each, set diagonally, show errors in both directions. Each
        // pattern has a column four pixels wide to itself.
        for (int k = 0; k < 2; ++k) {
          const float x = float(1 + k + 4 * n);
          Span(x + fx, x + 1 + lx, float(1 + k) + fy, edgeColors_[0][3]);
        }
      }
      Flush();
      if (began) renderer->End2d();
      renderer->EndRenderTarget();
      if (debug) LogWrite("TEXT CALIBRATION pass 1");
      int pitch = 0;
      if (uint32_t* pixels = texture->Lock(false, &pitch)) {
        for (int n = 0; n < 128; ++n) {
          const float fx = float((n >> 3) & 3) * 0.25f - 1, lx = float(n & 7) * 0.25f - 1, fy = float(n / 32) * 0.25f;
          const int p = 1 + 4 * n;
          // Entries 1 and 5 are the two wanted pixels; the other six are neighbours that must stay
          // dark.
          const int at[8][2] = {{p - 1, 1}, {p, 1}, {p + 1, 1}, {p, 0}, {p, 2}, {p + 1, 2}, {p + 2, 2}, {p + 1, 3}};
          uint32_t v[8];
          int lit = 0;
          for (int i = 0; i < 8; ++i) {
            v[i] = pixels[at[i][1] * pitch + at[i][0]] & 0x00FFFFFFu;
            lit += v[i] != 0;
          }
          if (debug)
            LogWrite(StrPrintf("TEXT CALIBRATION PIXELS x1: %f x2: %f y: %f: %08x %08x %08x %08x %08x %08x %08x %08x",
                               double(fx), double(lx), double(fy), v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]));
          if (lit == 0) ++blank;
          if (lit == 2 && v[1] && v[5]) {
            if (debug) LogWrite(StrPrintf("TEXT CALIBRATION SUCCESS: %f %f %f", double(fx), double(lx), double(fy)));
            const uint64_t sum = uint64_t(v[1]) + v[5];
            // The brightest match wins, and on a tie the earlier pattern stays.
            if (sum > bestSum) {
              bestSum = sum;
              kept[0] = fx, kept[1] = lx, kept[2] = fy;
              found = true;
            }
          }
        }
        texture->Unlock();
      }
    }
    if (found) {
      SetSpanOffsets(kept[0], kept[1], kept[2]);
      // Has to follow SetSpanOffsets, which clears the flag.
      calibrated_ = true;
      break;
    }
    SetSpanOffsets(-0.75f, -0.75f, 0.25f);
    // Many blank patterns lead to one more try with smaller batches. The test for 64 ends the loop
    // after that, and calibrated_ stays false if the retry finds nothing either.
    if (blank > 75 && batchSize_ != 64) {
      batchSize_ = 64;
      calibrating_ = false;
      continue;
    }
    break;
  }
  calibrating_ = false;
  const auto& root = TRendererImpl::GetPlatform().rootScreenRect;
  if (root) TRenderer::GetInstance()->FillRect(root(), TColor(0, 0, 0, 0));
}

void DrawShapeRect(int y0, int y1, int x0, int x1, int x, int y) {
  uint8_t shape[2 + 5 * 5 + 1];
  uint8_t* p = shape;
  *p++ = 2;
  *p++ = 1;
  auto point = [&](uint8_t cmd, int px, int py) {
    // The limits keep the product within 16 bits: -256 * 128 is -32768 and 255 * 128 is 32640.
    const int16_t vx = int16_t(std::clamp(px, -256, 255) * 128), vy = int16_t(std::clamp(py, -256, 255) * 128);
    *p++ = cmd;
    *p++ = uint8_t(vx & 0xFF), *p++ = uint8_t((vx >> 8) & 0xFF);
    *p++ = uint8_t(vy & 0xFF), *p++ = uint8_t((vy >> 8) & 0xFF);
  };
  point(4, x0, y1);
  point(5, x1, y1);
  point(5, x1, y0);
  point(5, x0, y0);
  point(5, x0, y1);
  *p = 8;
  // Not cached, since the shape lives on the stack and its address would soon stand for other
  // bytes. It defines no colour and is filled with the ramp that style 1 has at that moment.
  TZnMiniVecDraw::GetInstance()->DrawShapeImpl(shape, x, y, false);
}

}  // namespace QB50
