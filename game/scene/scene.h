// A loaded scene: the tree of scene objects of one ".sxm" file with the image resources its frames come from,
// the draw list that orders visible objects by depth, the tick list of objects that want a per-frame update,
// and the state that says whether the scene is drawn, ticked and given input.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "core/runtime/str.h"
#include "game/scene/image_resource.h"
#include "game/scene/object_model.h"
#include "game/scene/scene_object.h"

class TiXmlElement;

namespace QB50 {

class TSaveBuffer;
class TScript;

// The visible objects in draw order, lowest depth first; not owned. Rebuilt on every draw.
class TDrawList : public VexoList<TSceneObject> {
 public:
  // Before the first entry of greater depth, so equal depths keep insertion order; -1 for null or when the
  // list cannot grow. Between BeginRebuild and EndRebuild the entries are only gathered (the index returned is
  // where they wait) and EndRebuild puts them in that order at once. While the entries stand in order of their
  // depths (as a rebuild leaves them) the place is found by halving.
  int Insert(TSceneObject* object);
  // Takes the object out until the next rebuild.
  TSceneObject* Remove(TSceneObject* object);
  void Clear() {
    SetCount(0);
    ordered_ = true;
  }
  void BeginRebuild();
  void EndRebuild();
  // Gives the list back the last rebuild's order when nothing the walk reads has changed since (nor the list
  // itself: the entries are still in place); false (the list left as it was) when the tree must be walked anew.
  bool Repeat();
  // Told of every change the walk reads: an object's visibility, depth or scene, or the tree itself.
  void WalkChanged() { repeatable_ = false; }
  // Told when an entry's depth may have changed (its own, or it left the scene): the entries may no longer stand
  // in order of depth until the next rebuild.
  void OrderChanged() {
    repeatable_ = false;
    ordered_ = false;
  }
  // Told by the walk of an object that adds itself in its own way: such a walk is made anew every time.
  void NoteOwnWalk() { ownWalk_ = true; }

 private:
  struct Keyed {
    uint32_t key;
    TSceneObject* object;
  };
  void SortByDepth(TSceneObject** entries, int n);
  // The first of the ordered entries [0, n) whose depth is not before(depth), or n.
  template <class Before>
  int Bound(int n, Before before) const;
  // The first entry of greater depth than z, or the count.
  int UpperBound(float z) const;

  bool gathering_ = false;
  bool unordered_ = false;              // a depth gathered is not a number
  bool repeatable_ = false;             // the entries hold the last rebuild's order and nothing changed since
  int repeatCount_ = 0;                 // how many there were
  bool ownWalk_ = false;                // the walk met an object that adds itself in its own way
  bool ordered_ = true;                 // every entry's depth is a number and none is less than the one before
  std::vector<Keyed> keyed_, sorting_;  // the depths gathered and the sort's working room, kept from frame to frame
};

// The objects ticked every frame; not owned. Changes asked for by the objects' own ticks are held and applied
// between two entries, so a pass neither skips an entry nor visits one twice.
class TTickList : private VexoList<TSceneObject> {
 public:
  // -1 for null, an object already there, or when the list cannot grow.
  int Add(TSceneObject* object);
  TSceneObject* Remove(TSceneObject* object);
  void Tick(int dtMs);
  bool IsBusy() const { return busy_; }

  // The entries in order. During a pass, the places of entries taken out stay empty (null) until it ends.
  int Count();
  TSceneObject* At(int index);
  int IndexOf(const TSceneObject* object);

 private:
  // Append and take out, keeping the places and flags in step. Taking out leaves the place empty; the places
  // close up once empty ones are as many as the entries (so each removal costs O(1) amortised) and when a pass
  // ends.
  int Join(TSceneObject* object);
  TSceneObject* Leave(TSceneObject* object);
  void CloseUp();

  bool busy_ = false;
  int passes_ = 0;                                   // passes running (places do not move meanwhile)
  int empty_ = 0;                                    // places emptied and not yet closed up
  std::unordered_map<const TSceneObject*, int> places_;  // each entry's place
  // One byte per place, in step with the places: 1 when its object's tick does something. A pass finds the
  // entries to tick here and never touches the objects that have nothing to do.
  std::vector<uint8_t> active_;
  std::vector<TSceneObject*> pendingAdd_;
  std::vector<TSceneObject*> pendingRemove_;
};

// Starts dragging an object on whatever shows the scene (the game's screens install it); the scene framework
// itself keeps no drag state.
using TSceneDragStarter = void (*)(TScene* scene, TSceneObject* object);

class TScene {
 public:
  enum State : int32_t { kInactive = 0, kActive = 1, kDeleted = 2 };

  TScene();
  virtual ~TScene();
  TScene(const TScene&) = delete;
  TScene& operator=(const TScene&) = delete;

  virtual void Clear();
  // False when the buffer could not grow.
  virtual bool SaveState(TSaveBuffer& buffer);
  // Reads into fresh objects and takes them over only when the whole record read; otherwise logs, returns
  // false and leaves the scene as it was.
  virtual bool LoadState(TSaveBuffer& buffer);
  virtual void SaveXml(TiXmlElement* element);
  // paths, when not empty, replace the file's own resource list.
  virtual bool LoadXml(TiXmlElement* element, const std::vector<str>& paths);
  virtual void Draw();
  virtual void RebuildDrawList();
  virtual TSceneObject* HitTest(const TPoint& point, int mode);
  virtual std::vector<TSceneObject*> CollectCircleHits(const TPoint& point, unsigned radius);
  virtual void HitTestAll(const TPoint& point, std::vector<TSceneObject*>& out);
  virtual void Tick(int dtMs);
  virtual TSceneObject* MouseDown(const TPoint& point);
  virtual TSceneObject* MouseUp(const TPoint& point);
  virtual TSceneObject* MouseMove(const TPoint& point);

  // The first resource (in load order) holding a frame of that name, or an empty reference.
  const VexoImageResourceRef& FindImageResource(const str& frameName) const;
  void QueueTextRefresh(TSceneObject* object) { textRefresh_.insert(object); }
  // Called by a dying object: it leaves the tick list (queued during a pass), the draw list and the text set.
  void ForgetObject(TSceneObject* object);

  TSceneObject* FindById(const str& id) const { return roots_.FindById(id); }
  const str& Id() const { return id_; }
  int32_t GetState() const { return state_; }
  void SetState(int32_t state) { state_ = state; }
  TSceneObjects& Roots() { return roots_; }
  TDrawList& DrawList() { return drawList_; }
  TTickList& TickList() { return tickList_; }
  const std::vector<VexoImageResourceRef>& Resources() const { return resources_; }
  // The Lua host in which the objects' state and action scripts run; made on first use.
  TScript* Script();
  void* OwnerScreen() const { return owner_; }
  static void SetDragStarter(TSceneDragStarter starter) { DragStarter() = starter; }
  // False when nothing that shows scenes has installed a starter.
  bool BeginDrag(TSceneObject* object) {
    if (!DragStarter()) return false;
    DragStarter()(this, object);
    return true;
  }
  void SetOwnerScreen(void* owner) { owner_ = owner; }

 private:
  class RefreshListener;
  static TSceneDragStarter& DragStarter() {
    static TSceneDragStarter starter = nullptr;
    return starter;
  }

  RefreshListener* listener_ = nullptr;
  std::set<TSceneObject*> textRefresh_;
  str id_;
  TSceneObjects roots_;
  TDrawList drawList_;
  TTickList tickList_;
  std::vector<VexoImageResourceRef> resources_;
  std::unique_ptr<TScript> script_;
  void* owner_ = nullptr;
  int32_t state_ = kInactive;
};

// Held while scene objects handle input or tick (and so while their scripts run): a scene or screen deleted
// from inside, as a script that ends the game clears the scene store, goes only once the outermost guard ends,
// when no handler or script of it is running any more.
class TSceneCallGuard {
 public:
  TSceneCallGuard();
  ~TSceneCallGuard();
  TSceneCallGuard(const TSceneCallGuard&) = delete;
  TSceneCallGuard& operator=(const TSceneCallGuard&) = delete;
  static bool Held();
};

// Runs the deletion now, or, while a guard is held, when the outermost guard ends (in the order asked).
void DeleteWhenIdle(std::function<void()> deletion);
// Deletes the scene now, or when the outermost guard ends. The caller has taken it off everything that shows it.
void DeleteSceneWhenIdle(TScene* scene);

}  // namespace QB50
