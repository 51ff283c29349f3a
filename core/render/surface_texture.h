// Surface textures: the textures that own pixels, held in device texture storage. File-backed ones are
// decoded on the loader thread from the image named by the asset name and its option words; empty ones
// (render targets, dynamic textures, pixel buffers) are made at a size.
#pragma once

#include <memory>

#include "core/render/dx_texture_data.h"
#include "core/render/texture.h"

namespace QB50 {

class TSurfaceTexture : public TTexture {
 public:
  static void GetClassId();
  const char* GetClassName() const override;
  bool IsKindOf(TClassId classId) const override;

  TSurfaceTexture();
  ~TSurfaceTexture() override;

  // A new texture, entered in the asset cache under name (or its "%x:tex:r" name when name is empty) unless
  // unregistered.
  static std::shared_ptr<TSurfaceTexture> CreateNamed(const str& name, bool unregistered);
  // kind: 1 render target, 2 dynamic, 3 slow, 4 kept in memory, 5 kept in memory and dynamic. Empty on failure.
  static std::shared_ptr<TSurfaceTexture> CreateEmpty(int width, int height, bool alpha, int kind,
                                                      bool unregistered, bool clear);
  // Empty when no image file answers the name, or when waiting ends in a failed load.
  static TTexturePtr CreateFromFile(const str& name, bool wait);
  // An image whose alpha comes from the red channel of a mask image; cached under image + "?mask=" + mask.
  static TTexturePtr CreateMasked(const str& image, const str& mask, bool wait);

  void ReleaseResources() override;
  void RestoreResources() override;
  bool Load() override;
  void Draw(const TDrawSpec& spec) override;
  void CopyToTexture(int x, int y, const TRect* rect, TTexturePtr target) override;
  bool Lock(void** pixels, int* pitch, int mode) override;
  using TTexture::Lock;
  void Unlock() override;
  bool IsLocked() const override;
  int GetWidth() const override;
  int GetHeight() const override;
  str GetFileName() const override { return storage_->name; }
  bool IsSlow() const override;
  bool IsRenderTarget() const override { return storage_->HasFlag(TDxTextureData::RenderTarget); }
  bool HasAlpha() const override;
  void Clear() override;
  bool Save(str fileName, float quality) override;
  bool IsNoRotate() const override { return (storage_->stateFlags & TDxTextureData::NoRotate) != 0; }
  bool GetUVTransform(float out[4], bool* rotated) const override;
  using TTexture::GetUVTransform;
  void GetStorageSize(uint32_t* width, uint32_t* height) const override;

  bool HasStorage() const override { return true; }
  Gfx::Texture* GetDeviceTexture() const override { return storage_->GetDeviceTexture(); }
  bool HasRenderTargetStorage() const override { return IsRenderTarget(); }

  TDxTextureData& GetStorage() const { return *storage_; }

 private:
  // Loads a texture whose load state is still "not loaded" (a failed load is not tried again).
  void LoadIfNeeded() const;
  void UpdateUVTransform();
  str CacheName() const;

  std::unique_ptr<TDxTextureData> storage_;
};

// Enters the texture creators for "jpg", "png", "jp2" and "pvr", and those of the animation files, in the asset
// manager's table, and lets the preloader make atlases. Runs at start-up from this file's static initialiser.
void RegisterTextureAssetCreators();

}  // namespace QB50
