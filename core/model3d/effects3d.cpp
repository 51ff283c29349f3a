// The lit, toon-shading and inking effects.
#include "core/model3d/effects3d.h"

#include <string>

#include "core/model3d/message_conversions.h"
#include "core/model3d/silhouette.h"
#include "core/render/d3d_renderer_impl.h"
#include "core/render/renderer.h"
#include "core/runtime/log.h"
#include "core/runtime/str_format.h"

namespace QB50 {
namespace {

// Hands over up to `limit` lights: the effect's enabled ones first, then the renderer's enabled ones.
void HandOverLights(TRendererImpl& impl, const TRendererData& data, const TLight* own, int ownCount, int limit) {
  // Lights are packed into consecutive slots, whatever their index at the source. With own lights
  // 0 and 2 enabled, one enabled renderer light and a limit of 4, slots 0 and 1 get the effect's
  // lights and slot 2 the renderer's.
  unsigned handed = 0;
  for (int i = 0; i < ownCount && int(handed) < limit; ++i)
    if (own[i].enabled) impl.SetLight(handed++, own[i]);
  for (const TLight& light : data.stateCache.lights) {
    if (int(handed) >= limit) break;
    if (light.enabled) impl.SetLight(handed++, light);
  }
}

// A refused name gives an empty texture and a log line naming the effect class, so the effect
// itself still loads, without that texture.
TTexturePtr TextureByName(const std::string& name, const char* className) {
  str text(name.data(), int(name.size()));
  if (!IsAssetTreeName(text)) {
    LogWrite(StrPrintf("ERROR: %s: the texture name \"%s\" lies outside the game's assets; it is not loaded",
                       className, text.CStr()));
    return TTexturePtr();
  }
  return TTexture::Get(text);
}

}  // namespace

// The pair is not a full inverse: modes 1 and 2 survive a save and load, but any other mode, such
// as 3, is stored as 1 and comes back as -1.
int ShadeModeToMessage(int mode) { return mode == 1 ? 2 : mode == 2 ? 3 : 1; }
int ShadeModeFromMessage(int value) { return value == 2 ? 1 : value == 3 ? 2 : -1; }

// Works on the text alone and touches no file. A colon anywhere refuses the name, which covers
// drive letters as well as prefixes.
bool IsAssetTreeName(const str& name) {
  const std::string s(name.CStr());
  // An empty name counts as inside the tree, so it passes on to whoever asked.
  if (s.empty()) return true;
  if (s[0] == '/' || s.find('\\') != std::string::npos) return false;
  if (s.size() >= 5 && (s.compare(0, 5, "user:") == 0 || s.compare(0, 5, "USER:") == 0)) return false;
  if (s.find(':') != std::string::npos) return false;
  // Checks the name piece by piece between slashes. For "tex/../x" the pieces are "tex" (0 to 3)
  // and ".." (4 to 6), and the second refuses it. A name such as "a..b/c" passes, because a piece
  // must equal ".." exactly.
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find('/', start);
    if (end == std::string::npos) end = s.size();
    if (s.compare(start, end - start, "..") == 0) return false;
    // After the last piece end equals size(), so start becomes size() + 1 and the loop ends.
    start = end + 1;
  }
  return true;
}

// ---- T3dEffect

T3dEffect::T3dEffect() {
  // HandOverLights takes enabled lights only, so a new effect adds none of its own and the
  // renderer's lights fill the slots until a caller enables one through Light().
  for (TLight& light : lights_) light.enabled = false;
  TBasicEffect::Set3dDefaults();
}

std::shared_ptr<T3dEffect> T3dEffect::CreateShared() { return std::make_shared<T3dEffect>(); }
void T3dEffect::GetClassId() {}
const char* T3dEffect::GetClassName() const { return "T3dEffect"; }
bool T3dEffect::IsKindOf(TClassId classId) const {
  return classId == &T3dEffect::GetClassId || TBasicEffect::IsKindOf(classId);
}
bool T3dEffect::IsA(TClassId classId) const { return IsKindOf(classId); }
T3dEffect::~T3dEffect() = default;
// Copies material, lights, ambient colour and shade mode, so later changes to the clone do not
// reach this effect.
TEffectPtr T3dEffect::Clone() const { return std::make_shared<T3dEffect>(*this); }

// Runs the base first and then sets material, shade mode, ambient colour and lights on top, so
// that these values are the last ones written. The base's answer is passed through to the caller.
bool T3dEffect::Apply(TRendererImpl& impl, TRendererData& data) {
  const bool batch = TBasicEffect::Apply(impl, data);
  impl.SetMaterial(material_);
  impl.SetShadeMode(shadeMode_);
  TRenderer* renderer = TRenderer::FindInstance();
  // The effect's own colour is used when it is switched on, and also when no renderer instance
  // exists to ask; otherwise the renderer's colour applies.
  impl.SetAmbientColor(ownAmbient_ || !renderer ? ambientColor_ : renderer->GetAmbientColor());
  // Own lights and renderer lights share four slots: two enabled own lights leave room for two of
  // the renderer's.
  HandOverLights(impl, data, lights_, kLights, kLights);
  return batch;
}

void T3dEffect::SaveToMessage(QbProtoBuf::Effect& message) const {
  TBasicEffect::SaveToMessage(message);
  QbProtoBuf::Effect3d* part = message.mutable_effect3d();
  MaterialToMessage(material_, *part->mutable_material());
  part->set_use_ambient(ownAmbient_);
  part->set_shade_mode(QbProtoBuf::Effect3d_ShadeMode(ShadeModeToMessage(shadeMode_)));
  ColorToMessage(ambientColor_, *part->mutable_ambient());
}

void T3dEffect::LoadFromMessage(const str& containerName, const QbProtoBuf::Effect& message) {
  TBasicEffect::LoadFromMessage(containerName, message);
  // If the message has no such part, protobuf supplies a default one, so the fields below are
  // reset rather than kept.
  const QbProtoBuf::Effect3d& part = message.effect3d();
  MaterialFromMessage(part.material(), material_);
  ownAmbient_ = part.use_ambient();
  shadeMode_ = ShadeModeFromMessage(part.shade_mode());
  ColorFromMessage(part.ambient(), ambientColor_);
}

// ---- TToonShadingEffect

TToonShadingEffect::TToonShadingEffect() {
  for (TLight& light : lights_) light.enabled = false;
  TEffect::Set3dDefaults();
}

std::shared_ptr<TToonShadingEffect> TToonShadingEffect::CreateShared() {
  return std::make_shared<TToonShadingEffect>();
}
void TToonShadingEffect::GetClassId() {}
const char* TToonShadingEffect::GetClassName() const { return "TToonShadingEffect"; }
bool TToonShadingEffect::IsKindOf(TClassId classId) const {
  return classId == &TToonShadingEffect::GetClassId || TEffect::IsKindOf(classId);
}
bool TToonShadingEffect::IsA(TClassId classId) const { return IsKindOf(classId); }
TToonShadingEffect::~TToonShadingEffect() = default;
// The clone has its own lights and material, but shares the two texture objects through their
// pointers.
TEffectPtr TToonShadingEffect::Clone() const { return std::make_shared<TToonShadingEffect>(*this); }

// Unlike T3dEffect::Apply, this sets its own state first and ends with the base, whose answer it
// returns.
bool TToonShadingEffect::Apply(TRendererImpl& impl, TRendererData& data) {
  impl.SetToonRampTexture(shading_);
  impl.SetTexture(data.SetTexture(texture_));
  // The limit here is three, the effect's own light count, so a fourth enabled light is not handed
  // over.
  HandOverLights(impl, data, lights_, kLights, kLights);
  // Without an own ambient colour nothing is set, and the one already held by the renderer
  // implementation stays in force.
  if (ownAmbient_) impl.SetAmbientColor(ambientColor_);
  impl.SetMaterial(material_);
  // Mode 3 is the toon mode and has no counterpart in ShadeModeToMessage; it is fixed here instead
  // of being stored in the effect.
  impl.SetShadeMode(3);
  return TEffect::Apply(impl, data);
}

void TToonShadingEffect::SaveToMessage(QbProtoBuf::Effect& message) const {
  QbProtoBuf::ToonShadingEffect* part = message.mutable_toon_shading_effect();
  // Textures are stored by file name, and an unset one leaves its field absent. On loading, an
  // absent field leaves the current texture untouched, whereas a present but refused name clears
  // it.
  if (texture_) part->set_texture(texture_->GetFileName().CStr());
  if (shading_) part->set_shading_texture(shading_->GetFileName().CStr());
  part->set_use_ambient(ownAmbient_);
  ColorToMessage(ambientColor_, *part->mutable_ambient());
  MaterialToMessage(material_, *part->mutable_material());
  TEffect::SaveToMessage(message);
}

void TToonShadingEffect::LoadFromMessage(const str& containerName, const QbProtoBuf::Effect& message) {
  const QbProtoBuf::ToonShadingEffect& part = message.toon_shading_effect();
  if (part.has_texture()) texture_ = TextureByName(part.texture(), "TToonShadingEffect");
  if (part.has_shading_texture()) shading_ = TextureByName(part.shading_texture(), "TToonShadingEffect");
  ownAmbient_ = part.use_ambient();
  ColorFromMessage(part.ambient(), ambientColor_);
  MaterialFromMessage(part.material(), material_);
  TEffect::LoadFromMessage(containerName, message);
}

// ---- TInkingEffect

TInkingEffect::TInkingEffect() { TBasicEffect::Set3dDefaults(); }

std::shared_ptr<TInkingEffect> TInkingEffect::CreateShared() { return std::make_shared<TInkingEffect>(); }
void TInkingEffect::GetClassId() {}
const char* TInkingEffect::GetClassName() const { return "TInkingEffect"; }
bool TInkingEffect::IsKindOf(TClassId classId) const {
  return classId == &TInkingEffect::GetClassId || T3dEffect::IsKindOf(classId);
}
bool TInkingEffect::IsA(TClassId classId) const { return IsKindOf(classId); }
TInkingEffect::~TInkingEffect() = default;
TEffectPtr TInkingEffect::Clone() const { return std::make_shared<TInkingEffect>(*this); }

// Turns the inherited lit effect into a single flat colour by overwriting its material and ambient
// colour with the ink. Anything set through SetMaterial or SetAmbientColor therefore lasts only
// until the next Apply.
bool TInkingEffect::Apply(TRendererImpl& impl, TRendererData& data) {
  TMaterial ink;
  ink.diffuse = ink.ambient = ink.specular = ink.emissive = inkColor_;
  ink.power = 0;
  // The values are compared first so that MarkChanged is called on a real difference and not on
  // each draw.
  if (!TMaterial::Equals(material_, ink)) {
    material_ = ink;
    MarkChanged();
  }
  if (ambientColor_ != inkColor_) {
    ambientColor_ = inkColor_;
    MarkChanged();
  }
  if (!ownAmbient_) {
    ownAmbient_ = true;
    MarkChanged();
  }
  T3dEffect::Apply(impl, data);
  // Must follow T3dEffect::Apply, which sets the stored shadeMode_ and would otherwise replace the
  // flat mode.
  impl.SetShadeMode(1);
  impl.SetCullMode(1);
  // The base's answer is dropped on purpose of a fixed one: this effect always reports false,
  // whatever T3dEffect::Apply returned.
  return false;
}

// Builds the contour of the mesh as 2D vertices and adds those to the draw cache in place of the
// triangles it was given. Both early returns come before the renderer's matrices are changed, so
// they have nothing to restore.
void TInkingEffect::DrawCustom(TRendererData& data, int, const TVertexSet& set, const uint16_t* indices,
                               unsigned indexCount) {
  // Outlines follow lit meshes only: other vertex kinds have no normals to find the contour with.
  if (set.GetKind() != 0 || !data.drawCache) return;
  // The silhouette object stays in scope until the vertices have been added; nothing here frees
  // the outline it returns.
  TSilhouette silhouette(thickness_, inkColor_);
  unsigned count = 0;
  const T2dVertex* outline = silhouette.Build(static_cast<const TNormalVertex*>(set.GetData()), set.GetCount(),
                                              indices, indexCount, &count);
  if (count == 0) return;
  TRenderer* renderer = TRenderer::GetInstance();
  // The current matrices are kept aside because the outline needs others for a moment and the
  // draws that follow need these again.
  TMat4 world, view, projection;
  renderer->GetWorldMatrix(world);
  renderer->GetViewMatrix(view);
  renderer->GetProjectionMatrix(projection);
  const TRect viewport = renderer->GetViewport();
  TMat4 pixels;
  // Maps viewport pixels to the screen with y running downwards: in an 800 by 600 viewport (0, 0)
  // is the top left corner and (800, 600) the bottom right. The size is taken from the edges, so
  // the viewport's own offset does not enter.
  pixels.SetOrthoOffCenter(0, float(viewport.right - viewport.left), float(viewport.bottom - viewport.top), 0, 0, 1);
  renderer->SetWorldMatrix(TMat4());
  renderer->SetViewMatrix(TMat4());
  renderer->SetProjectionMatrix(pixels);
  // Has to stand between setting the pixel matrices and restoring the old ones, since the
  // outline's coordinates mean something under the former only.
  data.drawCache->AddVertices(4, TVertexSet::From2dVertices(outline, count));
  renderer->SetWorldMatrix(world);
  renderer->SetViewMatrix(view);
  renderer->SetProjectionMatrix(projection);
}

void TInkingEffect::SaveToMessage(QbProtoBuf::Effect& message) const {
  T3dEffect::SaveToMessage(message);
  QbProtoBuf::InkingEffect* part = message.mutable_inking_effect();
  part->set_thickness(thickness_);
  ColorToMessage(inkColor_, *part->mutable_ink_color());
}

void TInkingEffect::LoadFromMessage(const str& containerName, const QbProtoBuf::Effect& message) {
  // The lit part is read first, then the ink. The next Apply derives material and ambient colour
  // from the ink again, so the loaded ink decides the look.
  T3dEffect::LoadFromMessage(containerName, message);
  const QbProtoBuf::InkingEffect& part = message.inking_effect();
  thickness_ = part.thickness();
  ColorFromMessage(part.ink_color(), inkColor_);
}

}  // namespace QB50
