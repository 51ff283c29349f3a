// Scene-object base: transforms, colours, frames, drawing, the child list and both persistence paths.
#include "game/scene/scene_object.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "core/render/renderer.h"
#include "core/resources/xml.h"
#include "core/runtime/log.h"
#include "core/runtime/str_format.h"
#include "game/scene/init_param.h"
#include "game/scene/save_buffer.h"
#include "game/scene/scene.h"
#include "game/scene/set_state.h"
#include "game/scene/template_store.h"
#include "game/scene/xml_attributes.h"

namespace QB50 {

// ---- Child list

TSceneObjects::~TSceneObjects() { DeleteAll(); }

// Deleting an object deletes its whole subtree: children_ is a member, so its destructor comes
// back here for the next level down. The destructor body of the parent runs first, so its scene
// forgets the parent before the children.
void TSceneObjects::DeleteAll() {
  std::vector<TSceneObject*> items;
  items.swap(items_);
  for (TSceneObject* object : items) delete object;
}

int TSceneObjects::IndexOf(const TSceneObject* object) const {
  if (!object) return -1;
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i] == object) return int(i);
  return -1;
}

// An object is tested before its subtree, and its subtree before its next sibling. With duplicate
// ids, if root A has a child X and a second root is also X, the child of A is returned.
TSceneObject* TSceneObjects::FindById(const str& id) const {
  for (TSceneObject* object : items_) {
    if (object->Id() == id) return object;
    if (TSceneObject* found = object->Children().FindById(id)) return found;
  }
  return nullptr;
}

bool TSceneObjects::ApplyToId(const TSetState& set) const {
  TSceneObject* target = FindById(set.ObjectId());
  if (!target) return false;
  target->ApplyParams(set.Params());
  return true;
}

void TSceneObjects::SetScene(TScene* scene) {
  for (TSceneObject* object : items_) object->SetScene(scene);
}

void TSceneObjects::UpdateTransforms() {
  for (TSceneObject* object : items_) object->UpdateTransform();
}

// The inherited alpha is written straight into spec_, leaving the object's own alpha_ alone so
// that later changes multiply from it again. With a parent alpha of 0.5, an object whose own alpha
// is 0.5 draws at 0.25, and 0.25 is what its children inherit.
void TSceneObjects::SetParentAlpha(float alpha) {
  for (TSceneObject* object : items_) {
    object->spec_.alpha = object->alpha_ * alpha;
    object->children_.SetParentAlpha(object->spec_.alpha);
  }
}

void TSceneObjects::SetParentTint(const TColor& tint) {
  for (TSceneObject* object : items_) {
    const TColor& own = object->tint_;
    object->spec_.tint = TColor(own.r * tint.r, own.g * tint.g, own.b * tint.b, own.a * tint.a);
    object->children_.SetParentTint(object->spec_.tint);
  }
}

// The pointer is handed down and not the rectangle, and Draw reads through it later, so the
// rectangle must live until another pointer or null is set.
void TSceneObjects::SetClipRect(const TRect* clip) {
  for (TSceneObject* object : items_) object->SetClipRect(clip);
}

// Going down to the grandchildren is left to the object's own Tick, which gets the children flag.
// The list must keep its contents during the loop, since adding or removing entries would
// invalidate the iteration.
void TSceneObjects::Tick(int dtMs, bool children) {
  for (TSceneObject* object : items_) object->Tick(dtMs, children);
}

// Neither the parent nor the scene is set here; that is up to the caller. An object that has no
// scene yet reports nothing now, but SetScene marks the draw walk when it gets one.
void TSceneObjects::PushBack(TSceneObject* object) {
  items_.push_back(object);
  if (object) object->DrawWalkChanged();
}

bool TSceneObjects::Remove(const TSceneObject* object) {
  for (auto it = items_.begin(); it != items_.end(); ++it)
    if (*it == object) {
      items_.erase(it);
      // The object is used after it has left the list, and it keeps its parent and scene pointers,
      // so it can still reach the scene whose walk has to be redone.
      object->DrawWalkChanged();
      return true;
    }
  return false;
}

// Just the pointers change places: the parent and scene stored in the objects stay as they were.
// The objects of both lists report to their own scenes, because either list may be the one being
// drawn.
void TSceneObjects::Swap(TSceneObjects& other) {
  items_.swap(other.items_);
  for (const TSceneObjects* list : {this, &other})
    for (const TSceneObject* object : list->items_) object->DrawWalkChanged();
}

void TSceneObjects::AddToDrawList() {
  const size_t n = items_.size();
  for (size_t i = 0; i < n; ++i) {
    // Objects lie apart in memory: the one a few entries on is asked for while this one is added (both lines
    // that what the walk reads may straddle).
    if (i + 8 < n) {
      const char* ahead = reinterpret_cast<const char*>(items_[i + 8]);
      __builtin_prefetch(ahead);
      __builtin_prefetch(ahead + 63);
    }
    TSceneObject* object = items_[i];
    // This has to be asked before the virtual call, because an overridden AddToDrawList need not
    // report itself. plainWalk_ starts as false, so an object that was never marked counts as
    // having its own way.
    if (!object->plainWalk_ && object->scene_) object->scene_->DrawList().NoteOwnWalk();
    object->AddToDrawList();
  }
}

// The list does the descent, so an override of RebuildText has to deal with its own object and not
// with its children.
void TSceneObjects::RebuildTexts() {
  for (TSceneObject* object : items_) {
    object->RebuildText();
    object->Children().RebuildTexts();
  }
}

void TSceneObjects::SaveState(TSaveBuffer& buffer) const {
  buffer.WriteInt(int32_t(items_.size()));
  for (const TSceneObject* object : items_) {
    // The type name goes ahead of the object's record because LoadState must create the right
    // class before that class can read the rest.
    buffer.WriteString(str(object->TypeName()));
    object->SaveState(buffer);
  }
}

bool TSceneObjects::LoadState(TSaveBuffer& buffer, TScene* scene, TSceneObject* parent) {
  // The counter is raised only after the early returns below, and the loop is left by break and
  // not by return, so the raise and the lowering stay paired.
  int& depth = TSceneObject::LoadDepth();
  if (depth >= kMaxObjectDepth) {
    LogWrite(str("ERROR: Saved scene objects are nested too deeply"));
    return false;
  }
  // With 80 bytes left, a count of 10 passes and 11 is refused before any object is created.
  int32_t count = 0;
  // A child takes far more than 8 bytes (its type name alone takes at least 5), so a larger count is a lie.
  if (!buffer.ReadInt(count) || count < 0 || count > buffer.Remaining() / 8) return false;
  ++depth;
  bool ok = true;
  for (int32_t i = 0; i < count && ok; ++i) {
    str type;
    if (buffer.ReadString(type, kMaxRecordName + 1) == 0) {
      ok = false;
      break;
    }
    TSceneObject* object = CreateSceneObject(type.CStr());
    if (!object) {
      // Records carry no lengths, so nothing after an unknown type can be found again.
      LogWrite(StrPrintf("ERROR: Unknown object type '%s' in saved scene objects", type.CStr()));
      ok = false;
      break;
    }
    // Parent and scene must be in place before the record is read: the setters called by the
    // object's LoadState multiply by the parent's transform, alpha and tint, and its children are
    // given its scene.
    object->SetParent(parent);
    object->SetScene(scene);
    // The object joins the list before its record is read, so if the read fails the list already
    // owns it and deletes it later.
    items_.push_back(object);
    ok = object->LoadState(buffer);
  }
  --depth;
  return ok;
}

void TSceneObjects::SaveXml(TiXmlElement* element) const {
  for (const TSceneObject* object : items_) {
    TiXmlElement child("object");
    child.SetAttribute("type", object->TypeName());
    // InsertEndChild stores a copy of the element, so the child has to be filled in completely
    // before it is inserted.
    object->SaveXml(&child);
    element->InsertEndChild(child);
  }
}

bool TSceneObjects::LoadXml(TiXmlElement* element, TScene* scene, TSceneObject* parent) {
  if (!element) return true;
  // Templates expand as their objects load, so a template that names itself would nest without end.
  int& depth = TSceneObject::LoadDepth();
  if (depth >= kMaxObjectDepth) {
    LogWrite(str("ERROR: Scene objects are nested too deeply; the deeper ones are left out"));
    return false;
  }
  ++depth;
  for (TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
    if (child->ValueStr() != "object") continue;
    // The class comes from the element as it stands here; a template is expanded later, inside the
    // object's own LoadXml.
    TSceneObject* object = CreateSceneObject(child->Attribute("type"));
    if (!object) {
      const char* type = child->Attribute("type");
      const char* id = child->Attribute("id");
      LogWrite(StrPrintf("ERROR: Scene file '%s': object '%s' is of the unknown class '%s'; it is left out",
                         XmlFileName(child), id ? id : "", type ? type : ""));
      // Unlike a binary record, an XML element has a known end, so one unknown object can be
      // skipped and its siblings still load.
      continue;
    }
    object->SetParent(parent);
    object->SetScene(scene);
    items_.push_back(object);
    object->LoadXml(child, true);
  }
  --depth;
  return true;
}

// ---- Object

int& TSceneObject::LoadDepth() {
  // The XML and the binary readers share this one counter, so a load started from within another
  // counts toward the same limit.
  static int depth = 0;
  return depth;
}

TSceneObject::TSceneObject() {
  spec_.flags = 0x4 | 0x8;
  spec_.blendMode = blend_;
}

TSceneObject::~TSceneObject() {
  // The scene must outlive its objects or be detached from them first, since it is called here.
  // The children are still alive at this point; they are destroyed after this body, with the
  // members.
  if (scene_) scene_->ForgetObject(this);
}

const str& TSceneObject::CurrentStateName() const {
  // A static string, because callers get a reference. It is not empty, so code comparing state
  // names must check CurrentStateIndex first, as InState does.
  static const str kNone("пусто");
  return kNone;
}

const VexoImage* TSceneObject::CurrentFrame() const {
  return frame_ >= 0 && resource_ ? resource_->Image(frame_) : nullptr;
}

void TSceneObject::RebuildLocal() {
  // Built from the components rather than scaled by new / old, so a scale of 0 loses nothing.
  const float c = std::cos(rotation_), s = std::sin(rotation_);
  // The rows are the scaled x axis, the scaled y axis and the position; the angle is in radians. A
  // scale of (2, 3) turned by a quarter circle gives c = 0 and s = 1, hence the rows (0, 2, 0) and
  // (-3, 0, 0).
  local_[0] = TVec3(scale_.x * c, scale_.x * s, 0);
  local_[1] = TVec3(-scale_.y * s, scale_.y * c, 0);
  local_[2] = TVec3(position_.x, position_.y, 1);
}

void TSceneObject::UpdateTransform() {
  // The parent's world transform must already be current, which is why the update runs from the
  // top down. SetParent recomputes nothing, so a new parent takes effect at the next update.
  spec_.transform = parent_ ? local_ * parent_->spec_.transform : local_;
  children_.UpdateTransforms();
}

void TSceneObject::SetPosition(const TVec2& p) {
  position_ = p;
  // Moving touches the last row alone, so the sine and cosine are not computed again.
  local_[2] = TVec3(p.x, p.y, 1);
  UpdateTransform();
}

void TSceneObject::SetScale(const TVec2& s) {
  scale_ = s;
  RebuildLocal();
  UpdateTransform();
}

void TSceneObject::SetRotation(float r) {
  rotation_ = r;
  RebuildLocal();
  UpdateTransform();
}

void TSceneObject::SetAlpha(float a) {
  alpha_ = a;
  // The parent's effective alpha already includes that of its own ancestors, so one multiplication
  // is enough. A root multiplies by 1.
  spec_.alpha = a * (parent_ ? parent_->spec_.alpha : 1.0f);
  children_.SetParentAlpha(spec_.alpha);
}

void TSceneObject::SetTint(const TColor& c) {
  tint_ = c;
  const TColor p = parent_ ? parent_->spec_.tint : TColor(1, 1, 1, 1);
  spec_.tint = TColor(c.r * p.r, c.g * p.g, c.b * p.b, c.a * p.a);
  children_.SetParentTint(spec_.tint);
}

void TSceneObject::SetBlend(int blend) {
  blend_ = blend;
  spec_.blendMode = blend;
}

void TSceneObject::SetWidthRange(const TVec2& range) {
  wr_ = range;
  // Without a frame the range is just kept; SetFrame applies it once there is one.
  if (frame_ != -1) UpdateWidthRange();
}

void TSceneObject::SetHeightRange(const TVec2& range) {
  hr_ = range;
  if (frame_ != -1) UpdateHeightRange();
}

void TSceneObject::SetClipRect(const TRect* clip) {
  clip_ = clip;
  children_.SetClipRect(clip);
}

void TSceneObject::SetScene(TScene* scene) {
  if (scene != scene_) {
    // The old scene's draw list may hold the object until its next rebuild; its depth is no longer followed
    // there.
    if (scene_) scene_->DrawList().OrderChanged();
    scene_ = scene;
    DrawWalkChanged();
  }
  // The children are visited even if this object's scene did not change, so one that was pushed
  // without a scene still gets it.
  children_.SetScene(scene);
}

void TSceneObject::SetDepth(float z) {
  // Either sign of zero sorts alike, but the depth read back is the one set.
  const bool same = z == z_;
  z_ = z;
  if (!same && scene_) scene_->DrawList().OrderChanged();
}

void TSceneObject::SetVisible(bool visible) {
  // An unchanged value must not reach DrawWalkChanged, or repeated calls would make the scene give
  // up a walk that still holds.
  if (visible == visible_) return;
  visible_ = visible;
  DrawWalkChanged();
}

void TSceneObject::DrawWalkChanged() const {
  if (scene_) scene_->DrawList().WalkChanged();
}

void TSceneObject::UpdateWidthRange() {
  const VexoImage* f = CurrentFrame();
  if (!f) return;
  // For a frame at x = 100, 40 wide, with px = 20, a range of (0.25, 1) gives left = 110 and right
  // = 140. The origin becomes 20 + 100 - 110 = 10, which is still picture column 120, so cropping
  // the left side does not shift what remains.
  spec_.sourceRect.left = TruncToInt(double(wr_.x * f->w + f->x));
  spec_.sourceRect.right = TruncToInt(double(wr_.y * f->w + f->x));
  spec_.origin.x = f->px + f->x - float(spec_.sourceRect.left);
}

void TSceneObject::UpdateHeightRange() {
  const VexoImage* f = CurrentFrame();
  if (!f) return;
  // Both edges are cut to whole pixels: a frame at y = 10, 25 high, with the range (0, 0.5) ends
  // at 22.5 and so at 22.
  spec_.sourceRect.top = TruncToInt(double(hr_.x * f->h + f->y));
  spec_.sourceRect.bottom = TruncToInt(double(hr_.y * f->h + f->y));
  spec_.origin.y = f->py + f->y - float(spec_.sourceRect.top);
}

void TSceneObject::SetFrame(int index) {
  frame_ = index;
  // The texture and the source rectangle keep their old values; nothing is drawn from them because
  // Draw asks CurrentFrame first.
  if (index == -1) return;
  const VexoImage* f = CurrentFrame();
  const VexoTexture* t = f ? resource_->TextureOf(f) : nullptr;
  // Animators set the frame at every tick, mostly to the one shown already or to another of the same picture:
  // the picture is looked up only when the file changes.
  if (!t) {
    // textureFile_ keeps the old name here. The test for an empty texture_ below is what makes a
    // return to that same file look the picture up again.
    texture_ = TTextureWrapperRef();
  } else if (!texture_ || t->file != textureFile_) {
    texture_ = TTextureCache::GetTexture(t->file);
    textureFile_ = t->file;
  }
  // The source rectangle depends on the frame's place in the picture, so the ranges must be
  // applied again even when the texture stays the same.
  UpdateWidthRange();
  UpdateHeightRange();
}

void TSceneObject::ApplyParams(const TInitParam& p) {
  using P = TInitParam;
  // Values without a flag stay as they are. The setters work from stored components, so a rotation
  // set before the scale gives the same transform as one set after it.
  if (p.Has(P::kAlpha)) SetAlpha(p.alpha);
  if (p.Has(P::kRotation)) SetRotation(p.rotation);
  if (p.Has(P::kPosition)) SetPosition(p.position);
  if (p.Has(P::kWidthRange)) SetWidthRange(p.widthRange);
  if (p.Has(P::kHeightRange)) SetHeightRange(p.heightRange);
  if (p.Has(P::kScale)) SetScale(p.scale);
  if (p.Has(P::kVisible)) SetVisible(p.visible);
  if (p.Has(P::kBlend)) SetBlend(p.blend);
  if (p.Has(P::kTint)) SetTint(p.tint);
  if (p.Has(P::kDepth)) SetDepth(p.depth);
  if (p.Has(P::kFrame)) SetFrameByName(p.frame);
}

TRect TSceneObject::GetScreenRect() const {
  const VexoImage* f = CurrentFrame();
  if (!f) return TRect(-1, -1, -1, -1);
  const float tx = spec_.transform[2].x, ty = spec_.transform[2].y;
  // Rotation and the parents' scale do not enter here. With a world x of 100, px = 10, a width of
  // 40 and a scale of -1, the edges come out as 110 and 70; the swap below puts a mirrored frame
  // back in order.
  int l = TruncToInt(tx - scale_.x * f->px), r = TruncToInt((f->w - f->px) * scale_.x + tx);
  int t = TruncToInt(ty - scale_.y * f->py), b = TruncToInt((f->h - f->py) * scale_.y + ty);
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  return TRect(l, t, r, b);
}

void TSceneObject::Draw() {
  if (!visible_ || !CurrentFrame() || !texture_ || !texture_->GetTexture()) return;
  // The pointer stays null without a clip rectangle, and both tests below use it, so a push is
  // matched by a pop.
  TRenderer* renderer = clip_ ? TRenderer::GetInstance() : nullptr;
  if (renderer) renderer->PushClipRect(*clip_);
  texture_->GetTexture()->Draw(spec_);
  if (renderer) renderer->PopClipRect();
}

void TSceneObject::AddToDrawList() {
  // A hidden object returns before its children are reached, so hiding it hides the whole subtree
  // whatever their own flags say.
  if (!visible_ || !scene_) return;
  scene_->DrawList().Insert(this);
  children_.AddToDrawList();
}

void TSceneObject::AddToTickList() {
  if (scene_) scene_->TickList().Add(this);
}

void TSceneObject::RemoveFromTickList() {
  if (scene_) scene_->TickList().Remove(this);
}

void TSceneObject::RemoveFromDrawList() {
  if (scene_) scene_->DrawList().Remove(this);
}

// ---- XML

namespace {
// Templates whose objects are loading: a template used inside its own expansion would nest without end (and,
// used twice there, grow exponentially), so such a use is not expanded.
std::vector<std::string>& TemplatesLoading() {
  static std::vector<std::string> names;
  return names;
}
}  // namespace

bool TSceneObject::LoadXml(TiXmlElement* element, bool withChildren) {
  const char* templateText = element->Attribute("template");
  // The name is copied before the expansion, which works on this same element, and is needed again
  // when the children load.
  const std::string templateName = templateText ? templateText : "";
  std::vector<std::string>& loading = TemplatesLoading();
  bool expand = !templateName.empty();
  if (expand && std::find(loading.begin(), loading.end(), templateName) != loading.end()) {
    const char* id = element->Attribute("id");
    LogWrite(StrPrintf("ERROR: Scene file '%s': template '%s' is used inside itself (object '%s'); that use is "
                       "not expanded", XmlFileName(element), templateText, id ? id : ""));
    expand = false;
  }
  if (expand) ExpandObjectTemplate(element);
  if (element->ValueStr() == "template" && element->FirstChildElement("objects")) {
    element->SetValue("object");
    // This overrides a caller that asked for no children, so that the objects held by the template
    // are still built.
    withChildren = true;
  }
  // From here on, most absent attributes put the default back instead of keeping the current
  // value. The blend mode and the frame are the exceptions: they change only when given.
  id_ = ReadXmlString(element, "id");
  SetScale(ReadXmlPoint(element, "s", TVec2(1, 1)));
  bool present = false;
  TVec2 p = ReadXmlPoint(element, "p", TVec2(), &present);
  // The separate x and y count only when p is absent.
  if (!present) p = TVec2(ReadXmlFloat(element, "x", 0), ReadXmlFloat(element, "y", 0));
  SetDepth(ReadXmlFloat(element, "z", 0));
  SetPosition(p);
  int blend = blend_;
  if (ReadXmlBlend(element, &blend)) SetBlend(blend);
  SetWidthRange(ReadXmlPoint(element, "wr", TVec2(0, 1)));
  SetHeightRange(ReadXmlPoint(element, "hr", TVec2(0, 1)));
  SetTint(ReadXmlColor(element, "tint", TColor(1, 1, 1, 1)));
  SetRotation(ReadXmlFloat(element, "r", 0));
  SetAlpha(ReadXmlFloat(element, "a", 1));
  SetVisible(ReadXmlInt(element, "v", 1) != 0);
  const str frame = ReadXmlString(element, "f");
  if (frame.HasText()) {
    // The resource must be set before SetFrame, which looks the index up in it. The ranges read
    // above are applied to the new frame there.
    resource_ = scene_ ? scene_->FindImageResource(frame) : VexoImageResourceRef();
    SetFrame(resource_ ? resource_->FrameIndex(frame) : -1);
  }
  if (withChildren) {
    // The name is listed only while the children load, so siblings may use the same template. If A
    // contains an object that uses A, the inner one finds the name here and is left unexpanded.
    if (expand) loading.push_back(templateName);
    children_.LoadXml(element->FirstChildElement("objects"), scene_, this);
    if (expand) loading.pop_back();
  }
  return true;
}

void TSceneObject::SaveXml(TiXmlElement* element) const {
  element->SetAttribute("id", id_.CStr());
  // The attributes s, wr, hr, r, a and v are left out when they equal the default LoadXml assumes,
  // so the defaults in both methods must change together.
  if (scale_.x != 1 || scale_.y != 1) element->SetAttribute("s", FormatXmlPair(scale_.x, scale_.y).CStr());
  element->SetAttribute("p", FormatXmlPair(position_.x, position_.y).CStr());
  element->SetAttribute("z", FormatXmlFloat(z_).CStr());
  WriteXmlBlend(element, blend_);
  if (wr_.x != 0 || wr_.y != 1) element->SetAttribute("wr", FormatXmlPair(wr_.x, wr_.y).CStr());
  if (hr_.x != 0 || hr_.y != 1) element->SetAttribute("hr", FormatXmlPair(hr_.x, hr_.y).CStr());
  if (rotation_ != 0) element->SetAttribute("r", FormatXmlFloat(rotation_).CStr());
  if (alpha_ != 1) element->SetAttribute("a", FormatXmlFloat(alpha_).CStr());
  if (!visible_) element->SetAttribute("v", "0");
  // The frame is saved by its id, from which LoadXml finds both the resource and the index.
  if (const VexoImage* f = CurrentFrame()) element->SetAttribute("f", f->id.CStr());
  if (children_.Count()) {
    TiXmlElement objects("objects");
    children_.SaveXml(&objects);
    element->InsertEndChild(objects);
  }
}

// ---- Binary record

void WriteRecordName(TSaveBuffer& buffer, const str& name, const char* what) {
  // The limit counts bytes and not characters: 235 pass, 236 do not. A refused name writes
  // nothing, which leaves the record out of step, so the buffer has to be marked failed.
  if (name.ByteLength() > kMaxRecordName) {
    LogWrite(StrPrintf("ERROR: The %s '%s' is longer than a saved record holds (%d bytes); the state is not saved",
                       what, name.CStr(), kMaxRecordName));
    buffer.MarkFailed();
    return;
  }
  buffer.WriteString(name);
}

void TSceneObject::SaveState(TSaveBuffer& buffer) const {
  WriteRecordName(buffer, id_, "object id");
  buffer.WriteFloat(position_.x);
  buffer.WriteFloat(position_.y);
  buffer.WriteFloat(z_);
  buffer.WriteInt(blend_);
  // These are the object's own values, not the inherited ones in spec_, because loading multiplies
  // by the parent again: an own 0.5 under a parent of 0.5, saved as 0.25, would come back as
  // 0.125. The order must match LoadState, as the record has no field names.
  for (float v : {wr_.x, wr_.y, hr_.x, hr_.y, alpha_, tint_.r, tint_.g, tint_.b, tint_.a, rotation_, scale_.x,
                  scale_.y})
    buffer.WriteFloat(v);
  buffer.WriteBool(visible_);
  WriteRecordName(buffer, resource_.Path(), "image-resource path");
  buffer.WriteInt(frame_);
  children_.SaveState(buffer);
}

bool TSceneObject::LoadState(TSaveBuffer& buffer) {
  // The whole fixed part is read before anything is applied, so a cut record changes nothing of it.
  str id, path;
  TVec2 position, wr, hr, scale;
  float z = 0, alpha = 0, rotation = 0;
  int32_t blend = 0, frame = -1;
  TColor tint;
  bool visible = true;
  if (buffer.ReadString(id, kMaxRecordName + 1) == 0) return false;
  for (float* v : {&position.x, &position.y, &z})
    if (!buffer.ReadFloat(*v)) return false;
  if (!buffer.ReadInt(blend)) return false;
  for (float* v : {&wr.x, &wr.y, &hr.x, &hr.y, &alpha, &tint.r, &tint.g, &tint.b, &tint.a, &rotation, &scale.x,
                   &scale.y})
    if (!buffer.ReadFloat(*v)) return false;
  if (!buffer.ReadBool(visible) || buffer.ReadString(path, kMaxRecordName + 1) == 0 || !buffer.ReadInt(frame))
    return false;

  id_ = id;
  SetPosition(position);
  SetDepth(z);
  SetBlend(blend);
  SetWidthRange(wr);
  SetHeightRange(hr);
  SetAlpha(alpha);
  SetTint(tint);
  SetRotation(rotation);
  SetScale(scale);
  SetVisible(visible);
  resource_ = VexoImageResourceRef::Acquire(path);
  // SetFrame takes only -1 as no frame, so any other negative index, such as -7, is turned into
  // -1.
  SetFrame(frame < 0 ? -1 : frame);
  // The children come last because they build on the transform, alpha and tint just set. If they
  // fail, false is returned although this object already has its new values.
  return children_.LoadState(buffer, scene_, this);
}

bool InState(const TSceneObject* object, const char* state) {
  // The index is checked before the name, so the placeholder name of an object without states
  // cannot match.
  return object && object->CurrentStateIndex() >= 0 && object->CurrentStateName() == str(state);
}

}  // namespace QB50
