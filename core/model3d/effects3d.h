// The effects that draw 3D models: a lit, textured effect with its own material, shade mode, ambient colour
// and up to four lights; a toon-shading effect (a texture, a shading ramp and up to three lights) that
// switches the renderer into its toon mode; and an inking effect that draws, in place of the mesh, a
// solid outline along its silhouette.
#pragma once

#include <memory>

#include "core/render/effect.h"
#include "core/render/render_state.h"
#include "core/runtime/maths.h"

namespace QB50 {

class T3dEffect : public TBasicEffect {
 public:
  static constexpr int kLights = 4;

  T3dEffect();
  T3dEffect(const T3dEffect& other) = default;
  static std::shared_ptr<T3dEffect> CreateShared();

  static void GetClassId();
  const char* GetClassName() const override;
  bool IsKindOf(TClassId classId) const override;
  bool IsA(TClassId classId) const override;
  ~T3dEffect() override;
  TEffectPtr Clone() const override;
  bool Apply(TRendererImpl& impl, TRendererData& data) override;
  void SaveToMessage(QbProtoBuf::Effect& message) const override;
  void LoadFromMessage(const str& containerName, const QbProtoBuf::Effect& message) override;

  void SetShadeMode(int mode) { shadeMode_ = mode; }
  int GetShadeMode() const { return shadeMode_; }
  void SetMaterial(const TMaterial& material) { material_ = material; }
  const TMaterial& GetMaterial() const { return material_; }
  void SetAmbientColor(const TColor& color, bool own) { ambientColor_ = color, ownAmbient_ = own; }
  const TColor& GetAmbientColor() const { return ambientColor_; }
  bool GetOwnAmbient() const { return ownAmbient_; }
  TLight& Light(int index) { return lights_[index]; }

 protected:
  TMaterial material_;
  TLight lights_[kLights];
  TColor ambientColor_;
  bool ownAmbient_ = false;
  int shadeMode_ = 2;
};

class TToonShadingEffect : public TEffect {
 public:
  static constexpr int kLights = 3;

  TToonShadingEffect();
  TToonShadingEffect(const TToonShadingEffect& other) = default;
  static std::shared_ptr<TToonShadingEffect> CreateShared();

  static void GetClassId();
  const char* GetClassName() const override;
  bool IsKindOf(TClassId classId) const override;
  bool IsA(TClassId classId) const override;
  ~TToonShadingEffect() override;
  TEffectPtr Clone() const override;
  bool Apply(TRendererImpl& impl, TRendererData& data) override;
  TTexturePtr GetTexture() const override { return texture_; }
  void SaveToMessage(QbProtoBuf::Effect& message) const override;
  void LoadFromMessage(const str& containerName, const QbProtoBuf::Effect& message) override;

  void SetTextures(const TTexturePtr& texture, const TTexturePtr& shading) { texture_ = texture, shading_ = shading; }
  const TTexturePtr& GetShadingTexture() const { return shading_; }
  void SetMaterial(const TMaterial& material) { material_ = material; }
  const TMaterial& GetMaterial() const { return material_; }
  void SetAmbientColor(const TColor& color, bool own) { ambientColor_ = color, ownAmbient_ = own; }
  TLight& Light(int index) { return lights_[index]; }

 private:
  TTexturePtr texture_;
  TTexturePtr shading_;
  TLight lights_[kLights];
  TMaterial material_;
  bool ownAmbient_ = false;
  TColor ambientColor_;
};

class TInkingEffect : public T3dEffect {
 public:
  TInkingEffect();
  TInkingEffect(const TInkingEffect& other) = default;
  static std::shared_ptr<TInkingEffect> CreateShared();

  static void GetClassId();
  const char* GetClassName() const override;
  bool IsKindOf(TClassId classId) const override;
  bool IsA(TClassId classId) const override;
  ~TInkingEffect() override;
  TEffectPtr Clone() const override;
  bool Apply(TRendererImpl& impl, TRendererData& data) override;
  void DrawCustom(TRendererData& data, int primitiveType, const TVertexSet& set, const uint16_t* indices,
                  unsigned indexCount) override;
  void SaveToMessage(QbProtoBuf::Effect& message) const override;
  void LoadFromMessage(const str& containerName, const QbProtoBuf::Effect& message) override;

  void SetInk(const TColor& color, float thickness) { inkColor_ = color, thickness_ = thickness; }
  const TColor& GetInkColor() const { return inkColor_; }
  float GetThickness() const { return thickness_; }

 private:
  TColor inkColor_{0, 0, 0, 1};
  float thickness_ = 3.0f;
};

// Shade modes between the engine (1 flat, 2 Gouraud) and the lit effect's message (2 flat, 3 Gouraud,
// 1 unspecified, which reads as -1).
int ShadeModeToMessage(int mode);
int ShadeModeFromMessage(int value);

// True for a texture name inside the asset tree: relative, no "user:" prefix, no backslash, no "..".
bool IsAssetTreeName(const str& name);

}  // namespace QB50
