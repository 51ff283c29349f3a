// Start-up installation of the 3D layer.
#include "core/model3d/model_assets.h"

#include "core/model3d/effects3d.h"
#include "core/render/effect.h"

namespace QB50 {
namespace {

TEffectPtr MakeEffect(TEffectKind kind) {
  switch (kind) {
    case TEffectKind::Inking: return TInkingEffect::CreateShared();
    case TEffectKind::ToonShading: return TToonShadingEffect::CreateShared();
    case TEffectKind::Effect3d: return T3dEffect::CreateShared();
  }
  return TEffectPtr();
}

}  // namespace

void InstallModelAssets() { SetEffectMaker(&MakeEffect); }

}  // namespace QB50
