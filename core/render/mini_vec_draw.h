// The vector shape rasteriser: scan-converts glyph outlines and bars with 4 x 4 samples per pixel into spans
// of constant coverage, draws them as screen-space lines through the renderer or writes them into a locked
// texture, and remembers the spans of every shape so repeated glyphs are replayed. On a device that draws
// coverage images, a remembered shape's spans become such images (one per colour class), drawn in batches:
// the same pixels as its lines, without a primitive per span.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "core/render/texture.h"
#include "core/runtime/maths.h"
#include "platform/gfx_types.h"

namespace QB50 {

class TZnMiniVecDraw {
 public:
  static constexpr int kCells = 3200;
  static constexpr int kCacheBuckets = 2039;

  // What a drawing on the screen sent out, in order: origins, spans and coverage images. Its owner keeps it and
  // has it sent again while nothing the drawing depended on changed; the renderer then gets the same calls
  // without a shape being looked up.
  class TCapture {
   public:
    // Empties the capture, keeping its room for the next one.
    void Reset() {
      segments_.clear(), spans_.clear(), images_.clear(), palettes_.clear();
      generation_ = 0, shapes_ = 0, screenImages_ = false, valid_ = false;
    }

   private:
    friend class TZnMiniVecDraw;
    enum class Kind : uint8_t { kOrigin, kSpans, kImages };
    struct Segment {
      Kind kind;
      uint32_t count;
    };
    struct SpanOut {
      float x0, x1, y;
      uint32_t color;
    };
    std::vector<Segment> segments_;
    std::vector<SpanOut> spans_;
    std::vector<Gfx::CoverageImage> images_;
    // The images' palettes: a deque, so that their addresses stay as more are added.
    std::deque<std::array<uint32_t, Gfx::kCoveragePaletteSize>> palettes_;
    uint64_t generation_ = 0;
    int shapes_ = 0;
    bool screenImages_ = false;
    bool valid_ = false;
  };

  // Made on first use; the constructor measures the adapter (CalibrateText).
  static TZnMiniVecDraw* GetInstance();
  // The drawer when one exists, without making it.
  static TZnMiniVecDraw* PeekInstance();
  static void DestroyInstance();
  virtual ~TZnMiniVecDraw();
  TZnMiniVecDraw(const TZnMiniVecDraw&) = delete;
  TZnMiniVecDraw& operator=(const TZnMiniVecDraw&) = delete;

  void SetStyle(int style, const TColor& color, float alpha);
  // Places the next shapes at (x, y) pixels on the screen (empty target) or in the texture, whose pixels stay
  // locked until Flush or an origin on another target.
  bool SetOrigin(float x, float y, const TTexturePtr& target);
  // x and y in quarter pixels from the origin.
  void DrawShape(const uint8_t* shape, int x, int y);
  void Flush();
  void CalibrateText();
  // Forgets every recorded shape: their addresses may be reused once the fonts that held them are gone.
  void ClearSpanCache();

  // Between these, what is drawn on the screen is also written into the capture. Drawing into a texture is
  // not captured: the capture is then left invalid.
  void BeginCapture(TCapture* capture);
  void EndCapture();
  // Sends a valid capture again; false, with nothing drawn, when it no longer holds (the span cache was
  // cleared, the calibration changed, or the screen no longer takes images as it did when it was made).
  bool Replay(const TCapture& capture);

  // ---- What tests and statistics read.
  float GetFirstXOffset() const { return firstXOffset_; }
  float GetLastXOffset() const { return lastXOffset_; }
  float GetYOffset() const { return yOffset_; }
  int GetBatchSize() const { return batchSize_; }
  int GetScanConversions() const { return scanConversions_; }
  // Sample rows walked by scan conversion since the drawer was made (rows outside the target are not walked).
  int64_t GetScannedRows() const { return scannedRows_; }
  int GetReplays() const { return replays_; }
  // Offsets set by hand are not known to suit the adapter: spans are then drawn as lines only.
  void SetSpanOffsets(float firstX, float lastX, float y);
  // Whether shapes on the screen are drawn as coverage images (decided at each SetOrigin).
  bool DrawsImages() const { return useImages_; }

  // Shape state, set by callers before DrawShape.
  float shapeScaleX = 1, shapeScaleY = 1;
  float rotationCos = 1, rotationSin = 0;
  float strokeWidth[2] = {0, 0};  // pixels
  bool italic = false;
  // How spans are written into a texture target: at most one is set.
  bool replaceAlpha = false, blendAlpha = false;

 private:
  friend void DrawShapeRect(int y0, int y1, int x0, int x1, int x, int y);

  struct Edge {
    float x0, y0, x1, y1;
    int nextInBucket;
    int bucket;
    float x, slope;
    uint8_t style, layer;
  };
  struct SpanRecord {
    int16_t x0, x1, row;
    int8_t level;
    uint8_t cls;
  };
  // The shape's address, its quarter-pixel place, scales, strokes, slant and turn, packed in whole words (the
  // floats by their bits), so that keys are made and compared without reading back narrower stores.
  struct CacheKey {
    uint64_t words[5];
    bool operator==(const CacheKey& o) const {
      return ((words[0] ^ o.words[0]) | (words[1] ^ o.words[1]) | (words[2] ^ o.words[2]) |
              (words[3] ^ o.words[3]) | (words[4] ^ o.words[4])) == 0;
    }
  };
  // A remembered shape's spans as coverage images, one plane per class it uses (in class order), each byte the
  // ramp entry + 1 of its pixel (0 where no span lies). Positions are relative to the shape's cell and row.
  struct ShapeImages {
    enum : int8_t { kNotMade = -1, kLinesOnly = -2, kMade = 1 };
    int8_t state;
    uint8_t planes;
    uint8_t cls[4];
    int16_t x, row, width, height;
    const uint8_t* bytes;
  };
  struct CacheEntry {
    CacheKey key;
    size_t start;
    ShapeImages images;
  };
  struct Vertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
  };

  TZnMiniVecDraw();
  void DrawShapeImpl(const uint8_t* shape, int x, int y, bool cache);
  void Interpret(const uint8_t* shape);
  void AddEdge(float x0, float y0, float x1, float y1, int style, int layer);
  void AddStroke(float sx, float sy, float ex, float ey, int index);
  // Walks the sample rows first..last of the shape's bucket range.
  void ScanConvert(int x, int y, int first, int last);
  void AddCoverage(int a, int b);
  void EmitRow(int row);
  void Span(float x0, float x1, float y, uint32_t color);
  void FlushVertices();
  void WriteTargetSpans();
  void ReplaySpans(size_t start);
  bool DrawCachedImages(CacheEntry& entry);
  void MakeImages(size_t start, ShapeImages* images);
  uint8_t* ImageBytes(size_t n);
  void AddImage(int cls, const uint8_t* bytes, int x, int y, int width, int height);
  void PushImage(const Gfx::CoverageImage& image);
  void FlushImages();
  // Vertices, images or a target's spans wait to be drawn.
  bool OutputWaits() const { return vertexCount_ > 0 || !images_.empty() || target_; }
  bool ScreenTakesImages() const;
  void ClearTexture() const;
  void Captured(TCapture::Kind kind);
  static int ClassOf(int style) { return style == 255 ? 0 : style == 254 ? 1 : style == 1 ? 3 : 2; }

  // Vertex block.
  std::unique_ptr<Vertex[]> vertices_;
  int vertexCount_ = 0;
  int batchSize_ = 256;

  // Styles and classes.
  uint32_t edgeColors_[256][4] = {};
  uint32_t ramps_[4][32] = {};
  std::vector<int16_t> cells_[4];
  bool dirty_[4] = {};
  int minCell_ = kCells - 1, maxCell_ = 0;
  int runClass_ = 0;
  int runStyle_ = 0;

  // Edges of the shape being drawn.
  std::vector<Edge> edges_;
  std::vector<int> buckets_;
  int half_ = 0;
  int minBucket_ = 99999, maxBucket_ = -99999;
  std::vector<int> active_;

  // Origin.
  int originX_ = 0, originY_ = 0;
  int remainderX_ = 0, remainderY_ = 0;
  int shapeCellX_ = 0;
  int shapeY_ = 0;  // the shape's y in quarter pixels, remainder included

  float firstXOffset_ = 0.25f, lastXOffset_ = 0.25f, yOffset_ = 0.25f;

  // Span cache, by shape: a glyph's variants share a bucket, which the next drawing of the glyph mostly finds in
  // the processor's cache.
  std::vector<CacheEntry> cache_[kCacheBuckets];
  std::vector<SpanRecord> store_;
  bool recording_ = false;
  bool emitting_ = true;  // spans of a scan conversion go out as they are found

  // Coverage images of remembered shapes; their bytes live in blocks that never move.
  std::vector<std::unique_ptr<uint8_t[]>> imageBlocks_;
  size_t blockSize_ = 0, blockUsed_ = 0;
  // Images waiting to be drawn, and the ramps they use (a copy per distinct ramp; paletteOf_ is each class's).
  static constexpr size_t kMaxImages = 1024, kMaxPalettes = 64;
  std::vector<Gfx::CoverageImage> images_;
  std::vector<std::array<uint32_t, Gfx::kCoveragePaletteSize>> palettes_;
  int paletteOf_[4] = {-1, -1, -1, -1};
  bool useImages_ = false;
  bool calibrated_ = false;  // the calibration found offsets that light exactly a span's own pixels

  // Target.
  TTexturePtr target_;
  uint32_t* pixels_ = nullptr;
  int targetWidth_ = 0, targetHeight_ = 0, targetPitch_ = 0;  // pitch in pixels

  bool calibrating_ = false;
  int scanConversions_ = 0, replays_ = 0;
  int64_t scannedRows_ = 0;
  // The pixel rows the target shows, top included and bottom not: the texture's, or the screen viewport's.
  int clipTop_ = INT32_MIN, clipBottom_ = INT32_MAX;

  // The capture being written, and the palette each class's images take in it (-1 until one is chosen).
  TCapture* capture_ = nullptr;
  bool captureFailed_ = false;
  int capturedPaletteOf_[4] = {-1, -1, -1, -1};
};

// Called after glyph pixels were written into a texture, so that the window tree draws the new content; the
// window layer above installs it.
using TVectorTargetChanged = void (*)();
void SetVectorTargetChangedHook(TVectorTargetChanged hook);

// A filled rectangle in the caller's shape units (each value within -256..255), drawn with fill style 1 at
// (x, y) quarter pixels from the origin; never cached, since its bytes change from call to call.
void DrawShapeRect(int y0, int y1, int x0, int x1, int x, int y);

}  // namespace QB50
