// Drawing-state records and their unknown values.
#include "core/render/render_state.h"

namespace QB50 {

// Every field takes part, enabled included, so a field added to TLight must be added here too, or
// a change in that field alone would compare as equal.
bool TLight::operator==(const TLight& o) const {
  return type == o.type && diffuse == o.diffuse && specular == o.specular && ambient == o.ambient &&
         position == o.position && direction == o.direction && range == o.range &&
         attenuation0 == o.attenuation0 && attenuation1 == o.attenuation1 && attenuation2 == o.attenuation2 &&
         theta == o.theta && phi == o.phi && enabled == o.enabled;
}

bool TMaterial::Equals(const TMaterial& a, const TMaterial& b) {
  return a.diffuse == b.diffuse && a.ambient == b.ambient && a.specular == b.specular &&
         a.emissive == b.emissive && a.power == b.power;
}

TRenderStateCache::TRenderStateCache() {
  ambientColor = TColor();
  material = TMaterial();
  Reset();
}

// The flags take 2 because it differs from both 0 and 1, so comparing one with false or true
// always finds a change.
void TRenderStateCache::Reset() {
  lightingMode = -1;
  blendMode = -1;
  filter = -1;
  // The address arrays have no initialiser in the struct, so this loop is what first gives them a
  // value in a new object.
  for (int i = 0; i < kStages; ++i) addressU[i] = addressV[i] = -1;
  cullMode = -1;
  texture = TNullTexture::GetInstance();
  boundTexture = TNullTexture::GetInstance();
  depthWrite = 2;
  depthTest = 2;
  blendAlpha = 2;
  writeAlpha = 2;
  alphaRef = -1;
  toonRampTexture = TNullTexture::GetInstance();
  lights.clear();
  ambientColor = TColor(0, 0, 0, -1.0f);
  // Ambient alpha -100 can never be asked for, so the first material is always sent.
  material = TMaterial();
  material.ambient.a = -100.0f;
}

}  // namespace QB50
