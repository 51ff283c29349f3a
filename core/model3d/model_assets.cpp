// Start-up installation of the 3D layer.
#include "core/model3d/model_assets.h"

#include "core/model3d/container_file.h"
#include "core/model3d/effects3d.h"
#include "core/resources/asset_manager.h"
#include "core/render/effect.h"

namespace QB50 {
namespace {

// Connects effects and model containers to the asset system. InstallModelAssets registers
// MakeEffect as the effect maker, then one creator under both the q3d and dae extensions. That
// creator's first function loads a container by file name, and its second looks up a named part
// inside a loaded container.
TEffectPtr MakeEffect(TEffectKind kind) {
  switch (kind) {
    case TEffectKind::Inking: return TInkingEffect::CreateShared();
    case TEffectKind::ToonShading: return TToonShadingEffect::CreateShared();
    case TEffectKind::Effect3d: return T3dEffect::CreateShared();
  }
  return TEffectPtr();
}

}  // namespace

void InstallModelAssets() {
  SetEffectMaker(&MakeEffect);
  TAssetCreator creator;
  creator.create = [](const str& fileName) -> TAssetPtr { return TContainerFile::LoadByExtension(fileName, false); };
  creator.itemOf = [](const TAssetPtr& container, const str& part) -> TAssetPtr {
    // The kind check must come before the static cast below, which does not test the type itself.
    if (!container || !container->IsKindOf(&TContainerFile::GetClassId)) return nullptr;
    // The part tail is "<name>" (the closing bracket may be missing).
    str name = part;
    // "<box>" becomes "box>" here and "box" below; "<box" and plain "box" also end as "box".
    if (name.FindChar('<') == 0) name = name.Substr(1);
    const int close = name.FindChar('>');
    if (close >= 0) name = name.Substr(0, close);
    return std::static_pointer_cast<TContainerFile>(container)->GetAsset(name);
  };
  RegisterAssetCreator(str("q3d"), creator);
  RegisterAssetCreator(str("dae"), creator);
}

}  // namespace QB50
