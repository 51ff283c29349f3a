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
//
// A frame reads the list as one array, made by the rebuild (or its repeat). Inserts and removals between two
// rebuilds must not shift that whole array: once the list is longer than a block, the first of them moves the
// entries into bounded blocks kept in order, each entry keyed by its depth and then by the order it came in, so
// that an insert or removal shifts one block only and finds it by halving. The array is made again from the
// blocks only when the list is read. Depths that are not numbers give no order: the list then goes back to the
// array and places each entry by scanning from the start (so does a list whose depths changed since the rebuild).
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
    blocked_ = stale_ = false;
    arrayEdits_ = 0;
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

  // The entries in order (after inserts or removals, the first read puts the array together again).
  int Count() const { return blocked_ ? total_ : VexoList::Count(); }
  TSceneObject* At(int index) {
    if (stale_) Flatten();
    return VexoList::At(index);
  }
  int IndexOf(const TSceneObject* object) {
    if (stale_) Flatten();
    return VexoList::IndexOf(object);
  }

  // Entries per block; a list of at most this many is edited in its array.
  static constexpr int kBlock = 64;
  // Edits between two rebuilds made in the array before the entries move into blocks: a few shifts of the
  // array cost less than moving it (an object that dies between two frames is one removal).
  static constexpr int kArrayEdits = 8;

 private:
  struct Keyed {
    uint32_t key;
    TSceneObject* object;
  };
  // A run of entries in order: their keys (the depth's key above, the order of arrival below) and objects.
  struct Block {
    int count = 0;
    uint64_t keys[kBlock];
    TSceneObject* objects[kBlock];
  };
  // Where an object's first entry stands, by its key.
  struct Place {
    const TSceneObject* object;
    uint64_t key;
  };

  void SortByDepth(TSceneObject** entries, int n);
  // The first of the ordered entries [0, n) whose depth is not before(depth), or n.
  template <class Before>
  int Bound(int n, Before before) const;
  // The first entry of greater depth than z, or the count.
  int UpperBound(float z) const;

  // The blocks: made from the entries (in order of depth), put back into the array, and edited.
  void MakeBlocks(const uint64_t* keys, TSceneObject* const* objects, int n);
  void MakeBlocksFromArray();
  // Counts an edit outside a rebuild of an ordered list kept in its array: whether it is to move into blocks.
  bool MovesToBlocks();
  void Flatten();
  void LeaveBlocks();
  int InsertInBlocks(uint32_t depthKey, TSceneObject* object);
  TSceneObject* RemoveFromBlocks(TSceneObject* object);
  // The block (its position in order) that holds or would hold the key.
  int BlockOf(uint64_t key) const;
  int NewBlock();
  // The positions' counts summed, for an entry's index: a Fenwick tree over the blocks in order.
  void RecountBlocks();
  void CountIn(int position, int delta);
  int EntriesBefore(int position) const;
  void TakeOut(int position, int at);
  // The blocks made anew from their own entries: fuller, or with the orders of arrival counted afresh.
  void Repack(bool renumber);
  // The objects' first entries, by open addressing (linear probing).
  size_t Home(const TSceneObject* object) const;
  size_t Slot(const TSceneObject* object) const;
  void SetPlace(const TSceneObject* object, uint64_t key);
  void DropPlace(size_t slot);

  bool gathering_ = false;
  bool unordered_ = false;              // a depth gathered is not a number
  bool repeatable_ = false;             // the entries hold the last rebuild's order and nothing changed since
  int repeatCount_ = 0;                 // how many there were
  bool ownWalk_ = false;                // the walk met an object that adds itself in its own way
  bool ordered_ = true;                 // every entry's depth is a number and none is less than the one before
  std::vector<Keyed> keyed_, sorting_;  // the depths gathered and the sort's working room, kept from frame to frame

  bool blocked_ = false;                // the entries stand in the blocks
  bool stale_ = false;                  // ... and the array is not their copy
  int arrayEdits_ = 0;                  // edits made in the array since the list was last cleared
  int total_ = 0;                       // the entries in the blocks
  uint32_t arrivals_ = 0;               // the next entry's order of arrival
  std::vector<Block> blocks_;           // in any order; free ones are listed in spare_
  std::vector<int> spare_;
  std::vector<int> order_;              // the blocks in use, in order
  std::vector<uint64_t> firsts_;        // their first keys, in step with order_
  std::vector<int> sums_;               // the Fenwick tree of their counts, in step with order_
  std::vector<Place> places_;           // a power of two long; a null object marks a free slot
  std::vector<Place> regrown_;          // the table before it last grew, kept for the next time
  int placed_ = 0;
  int doubles_ = 0;                     // entries of objects that stand more than once, beyond their first
  std::vector<uint64_t> keys_;          // working room for making blocks
  std::vector<TSceneObject*> objects_;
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
  // The scene file it was read from ("" when not known): its scripts' errors name it.
  const str& File() const { return file_; }
  void SetFile(const str& file) { file_ = file; }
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
  // Logs each object id that more than one child of one parent carries (FindById finds only the first).
  void LogDuplicateIds(const char* file) const;
  static TSceneDragStarter& DragStarter() {
    static TSceneDragStarter starter = nullptr;
    return starter;
  }

  RefreshListener* listener_ = nullptr;
  std::set<TSceneObject*> textRefresh_;
  str id_;
  str file_;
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
