// Animated textures: sprite sheets whose frames are rectangles of one image (or of atlas pages, once packed),
// described by an animation XML file or an old binary ".anm" file, with named key-frame timelines.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/render/key_frame_animation.h"
#include "core/render/texture.h"

class TiXmlElement;

namespace QB50 {

class TFileHandle;
class TSurfaceTexture;

struct TAnimationAnchor {
  str name;
  int32_t x = 0, y = 0;
};

struct TAnimationFrame {
  // The value of a that marks a frame without a transform.
  static constexpr float kNoTransform = -10000000.0f;

  str name;
  int32_t x = 0, y = 0, w = 0, h = 0;  // rectangle in the image
  int32_t regX = 0, regY = 0;          // origin when drawn, in frame pixels
  int32_t anchorCount = 0;
  std::vector<TAnimationAnchor> anchors;
  float a = kNoTransform, b = 0, c = 0, d = 0, tx = 0, ty = 0;
  float alpha = 1.0f;

  bool HasTransform() const { return a != kNoTransform; }
};

// The description of an animated texture (read from its file) and its run-time state.
struct TAnimatedTextureData {
  str fileName;  // the texture's name, options included
  str folder;
  str sequenceName, sequenceSource;
  str imageName, maskName;
  str scriptText;
  int32_t imageRegX = 0, imageRegY = 0, imageWidth = 0, imageHeight = 0;
  int32_t maxFrameWidth = 0, maxFrameHeight = 0;
  int32_t frameCount = 0;
  std::vector<TAnimationFrame> frames;
  std::map<str, TKeyFramedAnimationPtr> timelines;

  int32_t currentFrame = 0;  // -1 draws nothing
  std::vector<TTexturePtr> frameTextures;
  std::shared_ptr<TSurfaceTexture> imageTexture;
  bool hasAlpha = false;
  bool noRotate = false;
  bool keepSurface = false;
};

class TAnimatedTexture : public TTexture {
 public:
  explicit TAnimatedTexture(const str& name);
  ~TAnimatedTexture() override;
  static void GetClassId();
  const char* GetClassName() const override;
  bool IsKindOf(TClassId classId) const override;
  bool IsA(TClassId classId) const override { return IsKindOf(classId); }

  void ReleaseResources() override;
  void RestoreResources() override;
  bool Load() override;
  void Draw(const TDrawSpec& spec) override;
  void DrawAt(float x, float y, float alpha, float scale, float angle, int flags) override;
  void CopyToTexture(int x, int y, const TRect* rect, TTexturePtr target) override;
  bool Lock(void** pixels, int* pitch, int mode) override;
  using TTexture::Lock;
  void Unlock() override;
  int GetWidth() const override;
  int GetHeight() const override;
  str GetFileName() const override { return data_->fileName; }
  bool IsSlow() const override;
  bool IsRenderTarget() const override;
  bool HasAlpha() const override;
  void Clear() override;
  bool Save(str fileName, float quality) override;
  bool IsRotated() const override;
  bool IsNoRotate() const override { return data_->noRotate; }
  bool GetUVTransform(float out[4], bool* rotated) const override {
    (void)out, (void)rotated;
    return false;
  }
  using TTexture::GetUVTransform;
  bool IsAnimated() const override { return true; }
  TTexturePtr GetCurrentFrame() const override { return GetFrameTexture(); }

  // The loader for animation names: empty when the description or a named mask image is missing.
  static TTexturePtr GetFromFile(const str& name, bool wait);
  // Makes, registers and (unless "proxyload") queues a new animated texture.
  static std::shared_ptr<TAnimatedTexture> Create(const str& name, bool wait);

  void EnsureLoaded() const;
  TTexturePtr GetFrameTexture() const;
  int GetFrameCount() const;
  void SetFrame(int index);
  int GetFrame() const { return data_->currentFrame; }
  TRect GetFrameRect(int index) const;
  void MakeFrameProxies();
  // Takes the frame proxies an atlas registered under this texture's frame names.
  void AttachAtlasFrames();

  // ---- Reading the description
  bool ReadAnimationFile(const str& imageOverride, const str& maskOverride);
  bool ReadXml(const str& path);
  bool ReadOldScript(const str& path);
  TKeyFramedAnimationPtr ReadTimeline(const TiXmlElement* element);
  void MakeDefaultTimeline();

  TAnimatedTextureData& GetData() const { return *data_; }

 private:
  bool LoadFrames();
  // Frames that reach outside the loaded image are logged and cut to it.
  void FitFramesToImage();
  // The texture Lock, Clear and Save go to: the image, else the current frame's texture.
  TTexturePtr PixelTarget() const;
  std::shared_ptr<TAnimatedTexture> Self();

  std::unique_ptr<TAnimatedTextureData> data_;
};

// The name whose description must exist for GetFromFile (lower case, ".xml" added, options kept); empty when
// there is no such file.
str ResolveAnimationName(const str& name);
// The path without options, cut after its last '/' or '\'; empty without either.
str GetPathFolder(const str& path);

// Values of the ".anm" format (little-endian); a short read leaves the missing bytes 0.
int32_t ReadBinaryInt(TFileHandle* file);
float ReadBinaryFloat(TFileHandle* file);
str ReadBinaryString(TFileHandle* file);
bool IsChunkTag(const char* a, const char* b);

// Enters the animated-texture creator for "xml" and "anm" in the asset manager's table.
void RegisterAnimationAssetCreators();

}  // namespace QB50
