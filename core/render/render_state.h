// One complete set of drawing states (blend, filter, addressing, culling, depth, texture, lights,
// material), with "unknown" reset values that never equal a real request, so that the first use after a
// reset always sends every state. The back end keeps two (requested and sent), the front end one.
#pragma once

#include <cstdint>
#include <vector>

#include "core/render/texture.h"
#include "core/runtime/maths.h"

namespace QB50 {

// A light as the 3D effects describe it.
struct TLight {
  int type = 0;  // 0 directional, 1 point, 2 spot
  TColor diffuse{1, 1, 1, 0};
  TColor specular{0, 0, 0, 0};
  TColor ambient{0, 0, 0, 0};
  TVec3 position{0, 0, 0};
  TVec3 direction{0, 0, 1};
  float range = 1.8446743e19f;  // the square root of the largest finite float
  float attenuation0 = 0, attenuation1 = 0, attenuation2 = 0;
  float theta = 0, phi = 0;
  bool enabled = true;

  bool operator==(const TLight& o) const;
  bool operator!=(const TLight& o) const { return !(*this == o); }
};

// The fixed-function material, in the device's layout.
struct TMaterial {
  TColor diffuse, ambient, specular, emissive;
  float power = 0;

  static bool Equals(const TMaterial& a, const TMaterial& b);
};

struct TRenderStateCache {
  static constexpr int kStages = 8;

  int lightingMode = -1;  // 1 flat, 2 Gouraud, 3 toon shading, 4 wireframe
  int blendMode = -1;
  int filter = -1;
  int addressU[kStages];
  int addressV[kStages];
  int cullMode = -1;
  TTexturePtr texture;       // requested for stage 0
  TTexturePtr boundTexture;  // whose pixels are bound to stage 0 (a proxy's base)
  int depthWrite = 2;
  int depthTest = 2;
  int blendAlpha = 2;
  int writeAlpha = 2;
  int alphaRef = -1;
  TTexturePtr toonRampTexture;
  std::vector<TLight> lights;
  TColor ambientColor;
  TMaterial material;

  TRenderStateCache();
  // Every state becomes unknown; the null texture stands for an unknown texture.
  void Reset();
};

}  // namespace QB50
