// The abstract base of everything that stands in a scene: a node of a tree with a cached 2-D transform, depth,
// inherited tint and alpha, a frame of an image resource, an id, and the operations through which scenes and
// screens draw, tick, hit-test, route input and save objects; plus the owned child list.
#pragma once

#include <climits>
#include <cmath>
#include <vector>

#include "core/runtime/maths.h"
#include "core/runtime/str.h"
#include "game/scene/image_resource.h"
#include "game/scene/object_arena.h"
#include "game/scene/object_model.h"
#include "game/scene/texture_cache.h"

class TiXmlElement;

namespace QB50 {

class TInitParam;
class TSaveBuffer;
class TScene;
class TSetState;
class TSceneObject;
class TSceneObjectState;  // the named states of image objects

// Binary ids and resource paths longer than this are outside the record format.
constexpr int kMaxRecordName = 235;
// Writes an id or resource path of a binary record. One longer than kMaxRecordName would be refused when read
// back: it is logged (what names the field) and the buffer is marked failed, so that the record is not stored.
void WriteRecordName(TSaveBuffer& buffer, const str& name, const char* what);
// Objects nested deeper than this, in a scene file or a stored record, are refused (forged input could
// otherwise exhaust the stack).
constexpr int kMaxObjectDepth = 64;

// int(v) truncated toward zero, held to the int range (NaN gives 0): frame rectangles and positions come from
// files and saves, and a cast of an out-of-range float is undefined.
inline int TruncToInt(double v) {
  if (!(v == v)) return 0;
  if (v >= double(INT_MAX)) return INT_MAX;
  if (v <= double(INT_MIN)) return INT_MIN;
  return int(v);
}

// The owned children of an object, or a scene's roots, in file order.
class TSceneObjects {
 public:
  TSceneObjects() = default;
  virtual ~TSceneObjects();
  TSceneObjects(const TSceneObjects&) = delete;
  TSceneObjects& operator=(const TSceneObjects&) = delete;

  virtual void SaveState(TSaveBuffer& buffer) const;
  // Reads the count and every child. False when the record does not fit (a count beyond what is left, an
  // unregistered type, a child whose record is cut): the children read so far stay in the list.
  virtual bool LoadState(TSaveBuffer& buffer, TScene* scene, TSceneObject* parent);
  virtual void SaveXml(TiXmlElement* element) const;
  virtual bool LoadXml(TiXmlElement* element, TScene* scene, TSceneObject* parent);

  int Count() const { return int(items_.size()); }
  TSceneObject* At(int index) const { return items_[size_t(index)]; }
  int IndexOf(const TSceneObject* object) const;
  void PushBack(TSceneObject* object);
  // Takes the (living) object out of the list without deleting it; false when it is not there.
  bool Remove(const TSceneObject* object);
  // Empties the list first, then deletes the objects, so no destructor sees a half-emptied list.
  void DeleteAll();
  // Exchanges the contents (the scene swaps in a list read from a record only when the whole record read).
  void Swap(TSceneObjects& other);

  // Depth-first, pre-order; null when absent.
  TSceneObject* FindById(const str& id) const;
  // The same walk for the set's object id: the first match takes the set's parameters. False when none matches.
  bool ApplyToId(const TSetState& set) const;
  void SetScene(TScene* scene);
  void UpdateTransforms();
  void SetParentAlpha(float alpha);
  void SetParentTint(const TColor& tint);
  void SetClipRect(const TRect* clip);
  void Tick(int dtMs, bool children);
  void AddToDrawList();
  void RebuildTexts();

 private:
  std::vector<TSceneObject*> items_;
};

class TSceneObject : public VexoBaseClass {
 public:
  VEXO_ABSTRACT_CLASS(TSceneObject, VexoBaseClass)

  TSceneObject();
  ~TSceneObject() override;
  // Scene objects are kept together in memory (object_arena.h).
  static void* operator new(std::size_t bytes) { return TObjectArena::AllocateObject(bytes); }
  static void operator delete(void* memory, std::size_t bytes) { TObjectArena::FreeObject(memory, bytes); }
  TSceneObject(const TSceneObject&) = delete;
  TSceneObject& operator=(const TSceneObject&) = delete;

  // Persistence: the base record and the base attributes; a derived class calls its base first.
  virtual void SaveState(TSaveBuffer& buffer) const;
  // False when the record does not fit; the fields read so far keep their new values.
  virtual bool LoadState(TSaveBuffer& buffer);
  virtual void SaveXml(TiXmlElement* element) const;
  virtual bool LoadXml(TiXmlElement* element, bool withChildren);

  // Named states belong to derived classes; the base has none.
  virtual TSceneObjectState* FindState(const str& name) { (void)name; return nullptr; }
  virtual TSceneObjectState* StateAt(int index) { (void)index; return nullptr; }
  virtual TSceneObjectState* CurrentState() { return nullptr; }
  virtual int CurrentStateIndex() const { return -1; }
  virtual const str& CurrentStateName() const;
  virtual int NextStateIndex() const { return -1; }
  virtual void EnterState(TSceneObjectState* state) { (void)state; }
  virtual void OnMessage(const str& message) { (void)message; }

  virtual const str& Id() const { return id_; }
  virtual void SetId(const str& id) { id_ = id; }
  virtual TVec2 FramePivot() const { return TVec2(); }
  virtual TVec2 FrameSize() const { return TVec2(); }
  virtual int HitTestMode() const { return 0; }
  virtual int DragMode() const { return 1; }
  virtual void SetPosition(const TVec2& p);
  virtual void SetFrameIndex(int index) = 0;
  virtual void SetFrameByName(const str& name) = 0;
  virtual bool HasFrame(const str& name) const { (void)name; return true; }
  virtual void SetHitTestMode(int mode) { (void)mode; }
  virtual void SetDragMode(int mode) { (void)mode; }
  virtual void Draw();
  virtual void RebuildText() {}
  virtual TSceneObject* HitTest(const TPoint& point, int mode) { (void)point, (void)mode; return nullptr; }
  virtual void CollectCircleHits(const TPoint& point, unsigned radius, std::vector<TSceneObject*>& out) {
    (void)point, (void)radius, (void)out;
  }
  virtual bool OnMouseDown(const TPoint& point) { (void)point; return true; }
  virtual bool OnMouseUp(const TPoint& point) { (void)point; return true; }
  virtual void OnMouseMove(const TPoint& point) { (void)point; }
  virtual void OnMouseOut() {}
  virtual void OnMouseIn() {}
  virtual bool OnKeyDown(int key, int modifiers) { (void)key, (void)modifiers; return true; }
  virtual bool OnKeyUp(int key) { (void)key; return true; }
  virtual bool OnKeyChar(const str& text) { (void)text; return true; }
  virtual void SetFocus() {}
  virtual void KillFocus() {}
  virtual bool DragAt(const TPoint& p, TSceneObject* other) { (void)p, (void)other; return false; }
  virtual bool OnDragAt(const TPoint& p, TSceneObject* other) { (void)p, (void)other; return false; }
  virtual bool DragOn(const TPoint& p, TSceneObject* other) { (void)p, (void)other; return false; }
  virtual bool DragOver(const TPoint& p, TSceneObject* other) { (void)p, (void)other; return false; }
  virtual bool DragOverBegin(const TPoint& p, TSceneObject* other) { (void)p, (void)other; return false; }
  virtual bool DragOverEnd(const TPoint& p, TSceneObject* other) { (void)p, (void)other; return false; }
  virtual bool OnDragOn(const TPoint& p, TSceneObject* other) { (void)p, (void)other; return false; }
  virtual bool OnDragOver(const TPoint& p, TSceneObject* other) { (void)p, (void)other; return false; }
  virtual bool OnDragOverBegin(const TPoint& p, TSceneObject* other) { (void)p, (void)other; return false; }
  virtual bool OnDragOverEnd(const TPoint& p, TSceneObject* other) { (void)p, (void)other; return false; }
  // Does nothing here: objects whose class keeps this one have nothing to tick (see TickIsEmpty).
  virtual void Tick(int dtMs, bool children) { (void)dtMs, (void)children; }
  // True only for objects made through the class registry whose class keeps the empty Tick above: the tick
  // list passes them by without a call.
  bool TickIsEmpty() const { return tickEmpty_; }
  // Adds the object when visible and then its children. A class with its own way makes the scene walk its
  // tree anew for every draw list; so do objects made other than through the class registry.
  virtual void AddToDrawList();
  virtual void AddToTickList();
  virtual void RemoveFromTickList();
  virtual void RemoveFromDrawList();
  virtual void SetFrame(int index);
  // Puts the flagged values of a parameter block on the object; derived classes add their own keys after these.
  virtual void ApplyParams(const TInitParam& params);

  // Enters the named state when the object has one: the usual way other code switches an object's state.
  void SetObjectState(const str& name) {
    if (TSceneObjectState* state = FindState(name)) EnterState(state);
  }
  void SetScale(const TVec2& s);
  void SetRotation(float r);
  void SetAlpha(float a);
  void SetTint(const TColor& c);
  void SetDepth(float z);
  void SetBlend(int blend);
  void SetVisible(bool visible);
  void SetWidthRange(const TVec2& range);
  void SetHeightRange(const TVec2& range);
  void SetClipRect(const TRect* clip);
  void UpdateTransform();
  void SetScene(TScene* scene);
  void SetParent(TSceneObject* parent) { parent_ = parent; }
  // Re-apply the ranges to the current frame's source rectangle (text objects map them onto their own texture).
  virtual void UpdateWidthRange();
  virtual void UpdateHeightRange();
  // Screen rectangle of the current frame from the world position and the own scale; all -1 without frame.
  TRect GetScreenRect() const;

  TSceneObject* Parent() const { return parent_; }
  TScene* Scene() const { return scene_; }
  const TVec2& Position() const { return position_; }
  const TVec2& Scale() const { return scale_; }
  float Rotation() const { return rotation_; }
  float Alpha() const { return alpha_; }
  float EffectiveAlpha() const { return spec_.alpha; }
  const TColor& Tint() const { return tint_; }
  const TColor& EffectiveTint() const { return spec_.tint; }
  float Depth() const { return z_; }
  int Blend() const { return blend_; }
  bool IsVisible() const { return visible_; }
  int FrameIndex() const { return frame_; }
  const TVec2& WidthRange() const { return wr_; }
  const TVec2& HeightRange() const { return hr_; }
  const TMat3& LocalTransform() const { return local_; }
  const TMat3& WorldTransform() const { return spec_.transform; }
  const TDrawSpec& DrawSpec() const { return spec_; }
  const TRect* ClipRect() const { return clip_; }
  TSceneObjects& Children() { return children_; }
  const TSceneObjects& Children() const { return children_; }
  const VexoImageResourceRef& ImageResource() const { return resource_; }
  void SetImageResource(const VexoImageResourceRef& resource) { resource_ = resource; }
  const TTextureWrapperRef& TextureEntry() const { return texture_; }
  // The current frame of the image resource, or null.
  const VexoImage* CurrentFrame() const;

  // Nesting depth of the objects being read (children of children ...); the child list refuses deeper ones.
  static int& LoadDepth();

 protected:
  friend class TSceneObjects;  // propagates the inherited alpha and tint
  void RebuildLocal();
  // Tells the scene's draw list that the walk it repeats no longer holds.
  void DrawWalkChanged() const;

  // What building the draw list reads of every object comes first, within the object's first 64 bytes.
  TScene* scene_ = nullptr;
  TSceneObject* parent_ = nullptr;
  TSceneObjects children_;
  float z_ = 0;
  bool visible_ = true;
  bool plainWalk_ = false;  // the class adds objects to the draw list the root's way
  // Then what moving and turning change, and what drawing reads.
  float rotation_ = 0;
  TVec2 scale_{1, 1};
  TVec2 position_;
  TMat3 local_;
  TDrawSpec spec_;
  TTextureWrapperRef texture_;
  str textureFile_;  // the picture file texture_ was looked up for by SetFrame
  VexoImageResourceRef resource_;
  int32_t frame_ = -1;
  const TRect* clip_ = nullptr;
  float alpha_ = 1;
  TVec2 wr_{0, 1};
  TVec2 hr_{0, 1};
  int32_t blend_ = 0;
  TColor tint_{1, 1, 1, 1};
  str id_;

 private:
  template <class T>
  friend TSceneObject* CreateSceneObjectOf();
  void MarkKind(bool tickEmpty, bool plainWalk) {
    tickEmpty_ = tickEmpty;
    plainWalk_ = plainWalk;
  }

  bool tickEmpty_ = false;
};

// Asks for every cache line of the object's base part, ahead of a pass that draws or tests it.
inline void PrefetchObject(const TSceneObject* object) {
  const char* p = reinterpret_cast<const char*>(object);
  for (size_t offset = 0; offset < sizeof(TSceneObject); offset += 64) __builtin_prefetch(p + offset);
}

// Whether the object (null: none) is in a state of that name.
bool InState(const TSceneObject* object, const char* state);

}  // namespace QB50
