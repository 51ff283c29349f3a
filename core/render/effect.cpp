// Render effects: setters with the changed flag, application to the back end, cloning, and the stored
// effect messages.
#include "core/render/effect.h"

#include <google/protobuf/io/coded_stream.h>

#include "core/render/d3d_renderer_impl.h"
#include "core/runtime/log.h"

namespace QB50 {

namespace {

// Stays null until SetEffectMaker runs, so CreateFromMessage tests it before each call.
TEffectMaker g_effectMaker = nullptr;

// One table per enumeration: engine value i is stored as table[i]; every other engine value as 1, and
// every message value without a row (1 included) reads as -1.
constexpr int kBlendTable[] = {2, 3, 4, 5, 6};
// The -1 row keeps the other rows at their engine index: cull 2 is found at table[2] and stored as
// 3.
constexpr int kCullTable[] = {-1, 2, 3, 4};  // cull 0 has no row
constexpr int kFilterTable[] = {2, 3};
constexpr int kAddressTable[] = {2, 3, 4};

template <size_t N>
int ToMessage(const int (&table)[N], int value) {
  // The range is tested before the table is indexed. Blend 4 gives 6, while blend 5 lies past the
  // last row and gives 1, as does cull 0 through its negative row.
  if (value < 0 || value >= int(N) || table[value] < 0) return 1;
  return table[value];
}

template <size_t N>
int FromMessage(const int (&table)[N], int value) {
  // Linear search for the row holding the value: cull value 3 gives 2. The value > 1 test keeps an
  // incoming -1 from matching the empty cull row and returning 0.
  for (size_t i = 0; i < N; ++i)
    if (table[i] == value && value > 1) return int(i);
  // LoadFromMessage stores this -1 as the engine value unfiltered. Saving turns it into 1 again,
  // so it survives a round trip as -1.
  return -1;
}

}  // namespace

int BlendModeToMessage(int mode) { return ToMessage(kBlendTable, mode); }
int BlendModeFromMessage(int value) { return FromMessage(kBlendTable, value); }
int CullModeToMessage(int mode) { return ToMessage(kCullTable, mode); }
int CullModeFromMessage(int value) { return FromMessage(kCullTable, value); }
int FilterToMessage(int filter) { return ToMessage(kFilterTable, filter); }
int FilterFromMessage(int value) { return FromMessage(kFilterTable, value); }
int AddressModeToMessage(int mode) { return ToMessage(kAddressTable, mode); }
int AddressModeFromMessage(int value) { return FromMessage(kAddressTable, value); }

void SetEffectMaker(TEffectMaker maker) { g_effectMaker = maker; }

bool ParseMessage(const void* data, int size, google::protobuf::MessageLite* message, str* problem) {
  // The generated code and the library it runs on must agree; checked once, on the first parse.
  static const bool versionChecked = [] {
    // A version mismatch ends the program inside this macro; it is not reported through problem.
    GOOGLE_PROTOBUF_VERIFY_VERSION;
    return true;
  }();
  (void)versionChecked;
  auto fail = [problem](const char* what) {
    if (problem) *problem = what;
    return false;
  };
  // Null data is accepted with size 0: it parses as an empty message, which then still has to pass
  // the required-field check.
  if (!message || size < 0 || (!data && size > 0)) return fail("no data");
  google::protobuf::io::CodedInputStream input(static_cast<const uint8_t*>(data), size);
  // Has to be set before the merge below, which counts nesting against it.
  input.SetRecursionLimit(64);
  // The parse merges into what is already there, so without this repeated fields would be appended
  // to old entries.
  message->Clear();
  // The partial variant does not check required fields, which lets a missing one get its own text
  // further down.
  if (!message->MergePartialFromCodedStream(&input))
    return fail("malformed data, or messages nested deeper than 64 levels");
  // A zero tag or an end-group tag stops the parse early: the rest of the data would be ignored.
  if (!input.ConsumedEntireMessage() || input.CurrentPosition() != size)
    return fail("data after the end of the message");
  if (!message->IsInitialized()) return fail("a required field is missing");
  return true;
}

// ---- TEffect

TEffect::TEffect(const TEffect& other)
    : std::enable_shared_from_this<TEffect>(),
      next_(other.next_),
      blendMode_(other.blendMode_),
      cullMode_(other.cullMode_),
      blendAlpha_(other.blendAlpha_),
      writeAlpha_(other.writeAlpha_),
      depthTest_(other.depthTest_),
      depthWrite_(other.depthWrite_),
      alphaRef_(other.alphaRef_),
      changed_(other.changed_) {}

// The body is empty because the function's address serves as the class id that IsKindOf compares.
void TEffect::GetClassId() {}
const char* TEffect::GetClassName() const { return "TEffect"; }
bool TEffect::IsKindOf(TClassId classId) const { return classId == &TEffect::GetClassId; }
// The qualified call bypasses virtual dispatch, so a derived class has to override IsA as well as
// IsKindOf to be recognised by it.
bool TEffect::IsA(TClassId classId) const { return TEffect::IsKindOf(classId); }
TEffect::~TEffect() = default;

// The copy shares the next effect rather than cloning the chain, and takes over the changed flag
// as it stands. Each derived class needs its own override, or the copy would be cut down to this
// class.
TEffectPtr TEffect::Clone() const { return std::make_shared<TEffect>(*this); }

// Sends every state of this link whatever changed_ says, and does not go on to next_.
bool TEffect::Apply(TRendererImpl& impl, TRendererData& data) {
  (void)data;
  impl.SetBlendMode(blendMode_);
  impl.SetBlendAlpha(blendAlpha_);
  impl.SetWriteAlpha(writeAlpha_);
  impl.SetAlphaRef(alphaRef_);
  impl.SetCullMode(cullMode_);
  impl.SetDepthTest(depthTest_);
  impl.SetDepthWrite(depthWrite_);
  return true;
}

void TEffect::DrawCustom(TRendererData&, int, const TVertexSet&, const uint16_t*, unsigned) {}

// Clears only the first flagged link it meets. If two links are flagged, the first call clears the
// nearer one, the second the farther one, and the third returns false. The chain must not loop,
// since an unflagged loop would recurse without end.
bool TEffect::TakeChanged() {
  if (changed_) {
    changed_ = false;
    return true;
  }
  return next_ ? next_->TakeChanged() : false;
}

void TEffect::Set3dDefaults() {
  SetCullMode(3);
  SetDepthTest(true);
  SetDepthWrite(true);
}

TTexturePtr TEffect::GetTexture() const { return TTexturePtr(); }

// The only setter that touches alphaRef_: modes 1 and 5 make it 0, any other mode 1.
void TEffect::SetBlendMode(int mode) {
  Change(blendMode_, mode);
  // Copying and opaque drawing must not drop transparent texels.
  Change(alphaRef_, (mode == 1 || mode == 5) ? 0 : 1);
}

// Compares pointers, so passing the same effect again does not raise the flag.
void TEffect::SetNextEffect(const TEffectPtr& next) {
  if (next_ != next) {
    next_ = next;
    changed_ = true;
  }
}

// writeAlpha_ and alphaRef_ are not stored, so an effect rebuilt by CreateFromMessage keeps
// whatever its construction gave them.
void TEffect::SaveToMessage(QbProtoBuf::Effect& message) const {
  QbProtoBuf::AbstractEffect* part = message.mutable_abstract_effect();
  part->set_depth_write(depthWrite_);
  part->set_depth_test(depthTest_);
  part->set_blend_alpha(blendAlpha_);
  part->set_blend_mode(QbProtoBuf::AbstractEffect_BlendMode(BlendModeToMessage(blendMode_)));
  part->set_cull_mode(QbProtoBuf::AbstractEffect_CullMode(CullModeToMessage(cullMode_)));
  // The virtual call lets each link write its own class's parts. Each link nests one level deeper,
  // which counts towards the depth limit in ParseMessage.
  if (next_) next_->SaveToMessage(*message.mutable_next());
}

void TEffect::LoadFromMessage(const str& containerName, const QbProtoBuf::Effect& message) {
  // An absent part reads as its default instance, so its values are the message defaults.
  const QbProtoBuf::AbstractEffect& part = message.abstract_effect();
  SetDepthWrite(part.depth_write());
  SetDepthTest(part.depth_test());
  SetBlendAlpha(part.blend_alpha());
  // Bypasses SetBlendMode, so alphaRef_ is left alone: message value 3 gives mode 1 with alphaRef_
  // still 1 on a new TEffect, where SetBlendMode(1) would make it 0.
  Change(blendMode_, BlendModeFromMessage(part.blend_mode()));
  SetCullMode(CullModeFromMessage(part.cull_mode()));
  // Without a stored next the current one stays. If the stored link yields no effect, next_
  // becomes empty and the links nested behind it are dropped too.
  if (message.has_next()) SetNextEffect(CreateFromMessage(containerName, message.next()));
}

TEffectPtr TEffect::CreateFromMessage(const str& containerName, const QbProtoBuf::Effect& message) {
  TEffectPtr effect;
  // The most derived parts are tested first because an effect also stores the parts of its base
  // classes: a T2dEffect writes effect2d, basic_effect and abstract_effect. Testing
  // abstract_effect earlier would turn it into a plain TEffect.
  if (message.has_inking_effect()) {
    if (g_effectMaker) effect = g_effectMaker(TEffectKind::Inking);
  } else if (message.has_toon_shading_effect()) {
    if (g_effectMaker) effect = g_effectMaker(TEffectKind::ToonShading);
  } else if (message.has_effect3d()) {
    if (g_effectMaker) effect = g_effectMaker(TEffectKind::Effect3d);
  } else if (message.has_effect2d()) {
    effect = T2dEffect::Create();
  } else if (message.has_basic_effect()) {
    LogWrite("An un-subclassed TBasicEffect was found in the q3d file.  TBasicEffects cannot be instantiated.");
    return TEffectPtr();
  } else if (message.has_abstract_effect()) {
    effect = std::make_shared<TEffect>();
  }
  // Virtual, so the new object's class reads its own part; the base version then comes back to
  // CreateFromMessage for the next link.
  if (effect) effect->LoadFromMessage(containerName, message);
  return effect;
}

// ---- TBasicEffect

void TBasicEffect::GetClassId() {}
const char* TBasicEffect::GetClassName() const { return "TBasicEffect"; }
bool TBasicEffect::IsKindOf(TClassId classId) const {
  return classId == &TBasicEffect::GetClassId || TEffect::IsKindOf(classId);
}
bool TBasicEffect::IsA(TClassId classId) const { return IsKindOf(classId); }
TBasicEffect::~TBasicEffect() = default;

// The clone refers to the same texture object, not to a copy of it.
TEffectPtr TBasicEffect::Clone() const { return std::make_shared<TBasicEffect>(*this); }

bool TBasicEffect::Apply(TRendererImpl& impl, TRendererData& data) {
  impl.SetFilter(filter_);
  impl.SetTextureAddress(addressU_, addressV_, 0);
  return TEffect::Apply(impl, data);
}

void TBasicEffect::Set3dDefaults() {
  SetAddressU(1);
  SetAddressV(1);
  TEffect::Set3dDefaults();
}

TTexturePtr TBasicEffect::GetTexture() const { return texture_; }

void TBasicEffect::SaveToMessage(QbProtoBuf::Effect& message) const {
  QbProtoBuf::BasicEffect* part = message.mutable_basic_effect();
  part->set_filter(QbProtoBuf::BasicEffect_Filter(FilterToMessage(filter_)));
  part->set_address_u(QbProtoBuf::BasicEffect_AddressMode(AddressModeToMessage(addressU_)));
  part->set_address_v(QbProtoBuf::BasicEffect_AddressMode(AddressModeToMessage(addressV_)));
  // Only the file name is stored. With no texture the field stays absent, which LoadFromMessage
  // tells apart through has_texture.
  if (texture_) part->set_texture(texture_->GetFileName().CStr());
  TEffect::SaveToMessage(message);
}

void TBasicEffect::LoadFromMessage(const str& containerName, const QbProtoBuf::Effect& message) {
  const QbProtoBuf::BasicEffect& part = message.basic_effect();
  SetFilter(FilterFromMessage(part.filter()));
  SetAddressU(AddressModeFromMessage(part.address_u()));
  SetAddressV(AddressModeFromMessage(part.address_v()));
  if (part.has_texture()) {
    str name(part.texture().data(), int(part.texture().size()));
    // Textures are stored next to their container first; a plain name is the fallback.
    int slash = containerName.FindChar('/', StrFlags::Backwards);
    // For "models/ship.q3d" the last slash is at 6, so the directory is "models" and the first
    // lookup is "models/" plus the name.
    str directory = slash >= 0 ? containerName.Substr(0, slash) : str("");
    TTexturePtr texture = TTexture::Get(directory + "/" + name);
    if (!texture) texture = TTexture::Get(name);
    // Assigned even when both lookups came back empty, which replaces a texture set earlier.
    texture_ = texture;
  }
  TEffect::LoadFromMessage(containerName, message);
}

// ---- T2dEffect

void T2dEffect::GetClassId() {}
std::shared_ptr<T2dEffect> T2dEffect::Create() { return std::make_shared<T2dEffect>(); }
const char* T2dEffect::GetClassName() const { return "T2dEffect"; }
bool T2dEffect::IsKindOf(TClassId classId) const {
  return classId == &T2dEffect::GetClassId || TBasicEffect::IsKindOf(classId);
}
bool T2dEffect::IsA(TClassId classId) const { return IsKindOf(classId); }
TEffectPtr T2dEffect::Clone() const { return std::make_shared<T2dEffect>(*this); }

void T2dEffect::SaveToMessage(QbProtoBuf::Effect& message) const {
  TBasicEffect::SaveToMessage(message);
  // Creates the part without filling it: its presence alone makes CreateFromMessage choose
  // T2dEffect.
  message.mutable_effect2d();
}

}  // namespace QB50
