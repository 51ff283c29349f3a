// The notebook window: page turns, jumps through the contents, the hint button and closing.
#include "game/notebook/note_screen.h"

#include <lua.hpp>

#include <cmath>
#include <cstring>
#include <map>

#include <nlohmann/json.hpp>

#include "core/runtime/lua_bind.h"
#include "core/runtime/str_format.h"
#include "core/ui/script.h"
#include "core/ui/window_manager.h"
#include "game/content/pick_objects.h"
#include "game/notebook/notebook.h"
#include "game/scene/scene.h"
#include "game/scene/text_object.h"
#include "game/shell/game_object.h"
#include "game/shell/game_services.h"

namespace QB50 {

namespace {

// Both names count as resting. RefreshLeaves keeps the top leaf of each pile, and the leaves
// beside a turning one, in the first state and parks the other resting leaves in the second.
const char* const kNormal = "notebook_normal";
const char* const kIdle = "notebook_idle";

bool Resting(const TSceneObject* leaf) { return InState(leaf, kNormal) || InState(leaf, kIdle); }
bool Turning(const TSceneObject* leaf) { return InState(leaf, "rotate_left") || InState(leaf, "rotate_right"); }
// TNotebook::FillContentsPage gives contents faces ids such as "__1", while a task's left page
// carries the task's id, so this prefix tells the two apart.
bool IsContentsId(const str& id) { return std::strncmp(id.CStr(), "__", 2) == 0; }
// The x of the combined rotation: positive for a face towards the viewer or a leaf on the right
// pile, negative for a leaf turned to the left. An object without a pseudo-3D part counts as 1.
float Cosine(TSceneObject* object) { return EffectiveXzRotation(object).x; }

// Accepts null, so callers may pass a FindObject result or an optional text without checking it.
void Enter(TSceneObject* object, const char* state) {
  if (object) object->SetObjectState(str(state));
}
// Enters the state unless the object is already in it (so its animators are not started again every update).
void EnterOnce(TSceneObject* object, const char* state) {
  if (object && !InState(object, state)) object->SetObjectState(str(state));
}

TNoteParent* AsLeaf(TSceneObject* object) {
  return object && object->IsKindOf(TNoteParent::StaticClassId()) ? static_cast<TNoteParent*>(object) : nullptr;
}

// A leaf flipped at once during a jump: it shows the given face and waits in "hidden_idle".
void FlipAtOnce(TSceneObject* leaf, bool toLeft) {
  if (leaf->Children().Count() > (toLeft ? 1 : 0)) leaf->SetDepth(leaf->Children().At(toLeft ? 1 : 0)->Depth());
  if (TPseudo3DPart* part = Pseudo3DPartOf(leaf)) {
    part->SetXz(toLeft ? TVec2(-1, 0) : TVec2(1, 0));
    LinkPseudo3DDescendants(*leaf);
  }
  // Neither Resting nor Turning accepts this state, so the page turns, the arrows and
  // RefreshLeaves pass over the leaf until it enters another one.
  Enter(leaf, "hidden_idle");
}

TTextObject* AsText(TSceneObject* object) {
  return object && object->IsKindOf(TTextObject::StaticClassId()) ? static_cast<TTextObject*>(object) : nullptr;
}

// ---- Lua functions bound weakly: each closure carries the window's serial number, looked up at the call, so
// a scene script that outlives its window (its scene is deleted when idle) calls nothing.

std::map<uint64_t, TNoteScreen*>& LiveScreens() {
  static std::map<uint64_t, TNoteScreen*> screens;
  return screens;
}

TNoteScreen* CalledScreen(lua_State* L) {
  const auto serial = uint64_t(lua_tonumber(L, lua_upvalueindex(1)));
  auto it = LiveScreens().find(serial);
  return it == LiveScreens().end() ? nullptr : it->second;
}

// Lua takes a plain function pointer, so the member is a template argument and each bound method
// gets a C function of its own. A closure whose window is gone returns without a result.
template <void (TNoteScreen::*Member)()>
int CallPlain(lua_State* L) {
  TLuaEngineCall engine(L);
  if (TNoteScreen* screen = CalledScreen(L)) (screen->*Member)();
  return 0;
}

template <void (TNoteScreen::*Member)(int)>
int CallInt(lua_State* L) {
  TLuaEngineCall engine(L);
  if (TNoteScreen* screen = CalledScreen(L)) (screen->*Member)(TLuaArg<int>::Get(L, 1));
  return 0;
}

template <void (TNoteScreen::*Member)(const str&)>
int CallStr(lua_State* L) {
  TLuaEngineCall engine(L);
  if (TNoteScreen* screen = CalledScreen(L)) (screen->*Member)(TLuaArg<str>::Get(L, 1));
  return 0;
}

// The serial becomes upvalue 1, where CalledScreen reads it. The closure call pops the number and
// setting the global pops the closure, so the Lua stack ends as it began.
void BindClosure(lua_State* L, const char* name, lua_CFunction function, uint64_t serial) {
  lua_pushnumber(L, lua_Number(serial));
  lua_pushcclosure(L, function, 1);
  lua_setglobal(L, name);
}

}  // namespace

// Serves both as the creator and, by its address, as the class id that IsKindOf compares. The cast
// to TWindow comes before the pointer turns into void*, because the base part need not lie at the
// same address as the whole object.
void* TNoteScreen::ClassId() { return static_cast<TWindow*>(new TNoteScreen()); }

TNoteScreen::TNoteScreen() {
  static uint64_t next = 0;
  // Serials start at 1 and are not reused, so a closure left over from an earlier window cannot
  // reach a later one, even if that one is built at the same address.
  serial_ = ++next;
  LiveScreens()[serial_] = this;
}

TNoteScreen::~TNoteScreen() { LiveScreens().erase(serial_); }

// Looked up at each use instead of being kept, since the scene that holds the book can go before
// the window does. Callers must handle null.
TNotebook* TNoteScreen::Notebook() const {
  TSceneObject* object = FindObject("notebook");
  return object && object->IsKindOf(TNotebook::StaticClassId()) ? static_cast<TNotebook*>(object) : nullptr;
}

void TNoteScreen::BindScript() {
  TScript* script = SceneScript();
  if (!script) return;
  lua_State* L = script->GetOwnState();
  BindClosure(L, "OnCloseNoteButtonClick", &CallPlain<&TNoteScreen::OnCloseNoteButtonClick>, serial_);
  BindClosure(L, "OnHintButtonClick", &CallPlain<&TNoteScreen::OnHintButtonClick>, serial_);
  BindClosure(L, "OnRotatePageButtonClick", &CallInt<&TNoteScreen::OnRotatePageButtonClick>, serial_);
  BindClosure(L, "OnContentsButtonClick", &CallInt<&TNoteScreen::OnContentsButtonClick>, serial_);
  BindClosure(L, "OnReinitPage", &CallStr<&TNoteScreen::OnReinitPage>, serial_);
}

void TNoteScreen::PostChildrenInit(TWindowStyle& style) {
  TSceneWindow::PostChildrenInit(style);
  BindScript();
  SetObjectState("hint_btn", "disabled");
  // TNotebook::NewLeaf starts every leaf in "notebook_normal"; this first refresh leaves only the
  // top of each pile in it.
  RefreshLeaves();
}

void TNoteScreen::Close() {
  if (closed_) return;
  // Set before the window is popped, so a second call arriving during the pop or the return to the
  // game does nothing.
  closed_ = true;
  if (TWindowManager* wm = TWindowManager::Instance())
    if (TWindow* top = wm->GetTopModal()) wm->DoPopModal(top->GetName().HasText() ? top->GetName() : top->GetIdString());
  GameObject::Instance().ReturnToGame();
}

bool TNoteScreen::Animate() {
  TSceneWindow::Animate();
  // The lock is in milliseconds and falls by 15 an update: a block time of 100 holds off further
  // contents jumps for 7 updates, ending at -5.
  if (jumpLock_ > 0) jumpLock_ -= kStepMs;
  GameObject::Instance().Update(kStepMs);
  // The scene's steps and the game step above may already have closed the window, and then nothing
  // below may touch the scene.
  if (closed_) return true;
  TScene* scene = GetFirstScene();
  if (!scene) {
    Close();
    return true;
  }
  if (scene->GetState() == TScene::kDeleted) Close();
  UpdateArrows();
  if (refreshPending_) {
    // Cleared before the refresh, so a request made while it runs is kept for the next update.
    refreshPending_ = false;
    RefreshLeaves();
  }
  UpdateHintButton();
  return true;
}

bool TNoteScreen::OnMouseDown(const TPoint& p) {
  // OnCloseNoteButtonClick ignores clicks until this is set. The page and contents functions set
  // it too, as they call this method with a point far off the screen.
  pressed_ = true;
  screen_.OnMouseDown(p);
  return true;
}

// ---- Leaves

TSceneObject* TNoteScreen::NextLeaf(TSceneObject* leaf, TNotebook* notebook) {
  if (!notebook) return nullptr;
  TSceneObjects& leaves = notebook->Children();
  if (!leaf) return leaves.Count() > 0 ? leaves.At(0) : nullptr;
  const int at = leaves.IndexOf(leaf);
  return at >= 0 && at + 1 < leaves.Count() ? leaves.At(at + 1) : nullptr;
}

TSceneObject* TNoteScreen::PreviousLeaf(TSceneObject* leaf, TNotebook* notebook) {
  if (!notebook || !leaf) return nullptr;
  const int at = notebook->Children().IndexOf(leaf);
  return at > 0 ? notebook->Children().At(at - 1) : nullptr;
}

void TNoteScreen::TurnLeaf(TSceneObject* leaf) {
  if (!leaf) return;
  leaf->OnMouseOut();
  TPseudo3DPart* part = Pseudo3DPartOf(leaf);
  // A positive cosine means the leaf lies on the right with its front face up, so it turns left to
  // show child 1, its back.
  const float c = part ? part->XzRotation().x : 1;
  // The leaf joins the pile it turns towards: it takes the depth of the face it will show.
  const int face = c > 0 ? 1 : 0;
  // TNotebook::LoadXml gives the two faces depths d and 1 - d. In a book of 5 leaves the second
  // has 0.8 in front and 0.2 behind, so it takes 0.2 when it turns left and 0.8 when it comes
  // back.
  if (leaf->Children().Count() > face) leaf->SetDepth(leaf->Children().At(face)->Depth());
  Enter(leaf, c > 0 ? "rotate_left" : "rotate_right");
}

void TNoteScreen::SetContentsLinesActive(TSceneObject* leaf, bool off) {
  if (!leaf) return;
  for (int i = 0; i < 2 && i < leaf->Children().Count(); ++i) {
    TSceneObject* face = leaf->Children().At(i);
    if (!face->IsKindOf(TNoteImage::StaticClassId()) || !IsContentsId(face->Id())) continue;
    // The face's own rotation is combined with that of its leaf: a back face at -1 on a leaf at -1
    // gives 1 and looks at the viewer, while the same face on an unturned leaf gives -1.
    const bool on = Cosine(face) > 0 && !off;
    for (int j = face->Children().Count() - 1; j >= 0; --j) Enter(face->Children().At(j), on ? "on" : "off");
  }
}

// Works in passes whose order matters: first all shown leaves are parked, then the neighbours of a
// turning leaf are woken, then the top of each pile. With leaves 1 and 2 on the left and 3 and 4
// on the right, all at rest, it ends with 2 and 3 shown.
void TNoteScreen::RefreshLeaves() {
  TNotebook* notebook = Notebook();
  if (!notebook) return;
  TSceneObjects& leaves = notebook->Children();
  const int count = leaves.Count();
  for (int i = 0; i < count; ++i)
    if (InState(leaves.At(i), kNormal)) {
      Enter(leaves.At(i), kIdle);
      SetContentsLinesActive(leaves.At(i), true);
    }
  // The pages a turning leaf uncovers show while it is between its rest positions.
  for (int i = 0; i < count; ++i) {
    TSceneObject* leaf = leaves.At(i);
    if (!Turning(leaf) || std::fabs(EffectiveXzRotation(leaf).y) <= 0.001f) continue;
    for (int near : {i - 1, i + 1})
      if (near >= 0 && near < count && InState(leaves.At(near), kIdle)) Enter(leaves.At(near), kNormal);
  }
  // The right pile has its top at the lowest index and the left pile at the highest, hence the
  // opposite directions of the two loops.
  for (int i = 0; i < count; ++i) {
    TSceneObject* leaf = leaves.At(i);
    if (InState(leaf, kIdle) && Cosine(leaf) > 0) {
      Enter(leaf, kNormal);
      SetContentsLinesActive(leaf, false);
      break;
    }
  }
  for (int i = count - 1; i >= 0; --i) {
    TSceneObject* leaf = leaves.At(i);
    if (InState(leaf, kIdle) && Cosine(leaf) < 0) {
      Enter(leaf, kNormal);
      SetContentsLinesActive(leaf, false);
      break;
    }
  }
}

void TNoteScreen::UpdateArrows() {
  TNotebook* notebook = Notebook();
  if (!notebook) return;
  TSceneObjects& leaves = notebook->Children();
  const int count = leaves.Count();
  bool forward = false, back = false, busy = false;
  for (int i = 0; i < count; ++i) {
    TSceneObject* leaf = leaves.At(i);
    if (!Resting(leaf)) continue;
    const bool last = i == count - 1;
    if (Cosine(leaf) > 0) {
      // The last leaf turns only when its back face carries a page.
      forward = !last || (leaf->Children().Count() >= 2 && leaf->Children().At(1)->Id().HasText());
      // The first leaf on the right settles the forward arrow, and no leaf after it can lie on the
      // left.
      if (!last) break;
    } else {
      // The last left leaf seen decides. Leaf 0 alone gives false: its back is the first contents
      // page, which stays open on the left.
      back = i != 0;
    }
  }
  for (int i = 0; i < count; ++i) busy = busy || Turning(leaves.At(i));
  auto arrow = [busy](TSceneObject* object, bool can) {
    if (!object) return;
    if (can && !busy) {
      // Only a disabled arrow is set to normal, so one that is in another state, such as a pressed
      // look, is not reset at every update.
      if (InState(object, "disabled")) Enter(object, "normal");
    } else {
      EnterOnce(object, "disabled");
    }
  };
  arrow(FindObject("arrow_left"), forward);
  arrow(FindObject("arrow_right"), back);
}

// ---- Lua functions

void TNoteScreen::OnRotatePageButtonClick(int dir) {
  OnMouseDown(TPoint(-1000, -1000));
  TNotebook* notebook = Notebook();
  if (!notebook) return;
  TSceneObjects& leaves = notebook->Children();
  if (dir == 0) {
    for (int i = 0; i < leaves.Count(); ++i) {
      TSceneObject* leaf = leaves.At(i);
      if (!Resting(leaf) || Cosine(leaf) <= 0) continue;
      TurnLeaf(leaf);
      // The current leaf moves one step from where it was, independently of which leaf was found
      // to turn; the hint button follows it.
      NotebookCurrentLeaf = AsLeaf(NextLeaf(NotebookCurrentLeaf, notebook));
      break;
    }
  } else if (dir == 1) {
    for (int i = leaves.Count() - 1; i >= 0; --i) {
      TSceneObject* leaf = leaves.At(i);
      if (!Resting(leaf) || Cosine(leaf) >= 0) continue;
      TurnLeaf(leaf);
      NotebookCurrentLeaf = AsLeaf(PreviousLeaf(NotebookCurrentLeaf, notebook));
      break;
    }
  }
  UpdateArrows();
  RefreshLeaves();
}

void TNoteScreen::OnContentsButtonClick(int n) {
  OnMouseDown(TPoint(-1000, -1000));
  TNotebook* notebook = Notebook();
  if (!notebook || jumpLock_ > 0 || n < 0) return;
  TSceneObjects& leaves = notebook->Children();
  const int tasks = int(GameObject::Instance().ActiveTasks().size());
  // A task the book has no spread for (the list changed, or a line's number is wrong) is no target.
  if (n > tasks) return;
  // Taken before any leaf moves, so another contents click is ignored until Animate has counted
  // the block time down.
  jumpLock_ = TruncToInt(notebook->BlockTime());
  if (n == 0) {
    bool met = false;
    // Stops at index 1, since leaf 0 stays on the left. With leaves 0 to 4 there, 4 turns visibly,
    // 3 and 2 flip at once, 1 turns visibly and leaf 0 becomes current.
    for (int i = leaves.Count() - 1; i >= 1; --i) {
      TSceneObject* leaf = leaves.At(i);
      if (!Resting(leaf) || Cosine(leaf) >= 0) continue;
      if (!met || i == 1) {
        TurnLeaf(leaf);
        if (i == 1) NotebookCurrentLeaf = AsLeaf(leaves.At(0));
      } else {
        FlipAtOnce(leaf, false);
      }
      met = true;
    }
  } else {
    const int contents = NotebookContentsPages(tasks, notebook->LinesPerPage());
    // The contents fill the backs and fronts of the first leaves, two pages to a leaf, and task n
    // has its left page on the back of leaf contents / 2 + n, counted from 1. With 10 tasks and 4
    // lines a page there are 3 pages, rounded up to 4, so task 3 is on leaf 5.
    const int target = contents / 2 + n;
    bool met = false;
    for (int i = 0, ordinal = 0; i < leaves.Count() && ordinal < target; ++i) {
      TSceneObject* leaf = leaves.At(i);
      if (!leaf) continue;
      const bool isTarget = ++ordinal == target;
      if (!Resting(leaf) || Cosine(leaf) <= 0) continue;
      // Only the first leaf to move and the target are animated; those between them flip at once.
      // From the open contents to leaf 5, leaf 2 turns, 3 and 4 flip, and 5 turns.
      if (!met || isTarget) {
        TurnLeaf(leaf);
        if (isTarget) NotebookCurrentLeaf = AsLeaf(leaf);
      } else {
        FlipAtOnce(leaf, true);
      }
      met = true;
    }
  }
  UpdateArrows();
  RefreshLeaves();
}

void TNoteScreen::OnReinitPage(const str& name) {
  // The end of a turn refreshes at once and, like any other name, once more at the next update.
  if (name == str("rotate_left_end") || name == str("rotate_right_end")) RefreshLeaves();
  refreshPending_ = true;
}

// ---- Hints

void TNoteScreen::UpdateHintButton() {
  TSceneObject* button = FindObject("hint_btn");
  if (!button) return;
  TSceneObject* timer = FindObject("hint_timer");
  GameObject& game = GameObject::Instance();
  TSceneObject* leaf = NotebookCurrentLeaf;
  // The back face of the current leaf is the left page of the open spread, and its id is the
  // task's id or a contents id.
  const str page = leaf && leaf->Children().Count() >= 2 ? leaf->Children().At(1)->Id() : str();
  if (!leaf || game.difficulty <= 0 || IsContentsId(page)) {
    // No real countdown gives -1, so the timer's text is written afresh when a task page is open
    // again.
    shownSeconds_ = -1;
    EnterOnce(button, "disabled");
    EnterOnce(timer, "invisible");
    return;
  }
  TGameTask* task = nullptr;
  for (TGameTask* candidate : game.ActiveTasks())
    if (candidate && candidate->id == page) {
      task = candidate;
      break;
    }
  bool ready = true;
  if (task) {
    const int32_t t = task->hintTimer;
    ready = t <= 80 && task->HasHintLeft();
    // Whole seconds, rounded down: 75400 ms gives 75 and the text "01:15". The text is set only
    // when this number changes, and below 1000 ms it is 0, which hides the timer.
    const int s = t / 1000;
    if (s != shownSeconds_) {
      shownSeconds_ = s;
      if (TTextObject* text = AsText(timer))
        text->SetLocalizedText(StrFormat(LocalizedText("outline_2_000000_font", true),
                                         StrFormat(str("%02d:%02d"), s / 60, s % 60)));
    }
    if (!task->HasHintLeft()) shownSeconds_ = -1;
  }
  EnterOnce(timer, shownSeconds_ > 0 ? "visible" : "invisible");
  if (ready && InState(button, "disabled")) Enter(button, "normal");
  if (!ready && !InState(button, "disabled")) Enter(button, "disabled");
}

void TNoteScreen::OnHintButtonClick() {
  GameObject& game = GameObject::Instance();
  TNotebook* notebook = Notebook();
  TSceneObject* button = FindObject("hint_btn");
  TSceneObject* leaf = NotebookCurrentLeaf;
  if (!notebook || !button || game.difficulty <= 0 || !leaf || leaf->Children().Count() < 2) return;
  // The right page of the open task lies on the following leaf; without one there is nothing to write on.
  TSceneObject* next = NextLeaf(leaf, notebook);
  if (!next || next->Children().Count() < 1) return;
  const str page = leaf->Children().At(1)->Id();
  TSceneObject* rightPage = next->Children().At(0);
  TTextObject* texts[2] = {nullptr, nullptr};
  // TNotebook::FillTaskRightPage adds the visible and the invisible hint text before the header,
  // so the first two texts found are that pair.
  for (int i = 0, found = 0; i < rightPage->Children().Count() && found < 2; ++i)
    if (TTextObject* text = AsText(rightPage->Children().At(i))) texts[found++] = text;
  for (TGameTask* task : game.ActiveTasks()) {
    if (!task || task->id != page || task->complete || task->hintTimer > 0 || !task->HasHintLeft()) continue;
    const str label = task->TakeNextHint(game.notebookHintTime);
    screen_.OnMouseMove(TPoint(-1000, -1000));
    int shown = 0;
    // Counted after the hint is taken; the sum is the number that the join format puts before the
    // new entry.
    for (const TaskHint& hint : task->hints) shown += hint.shown ? 1 : 0;
    const str hintText = LocalizedText(label.CStr(), true);
    if (texts[0]) {
      const str old = texts[0]->Text();
      // The second text takes over the old wording and fades while the first appears with the new
      // hint added, so the old text must be read before either is set.
      if (texts[1]) texts[1]->SetText(old);
      texts[0]->SetText(old + StrFormat(NotebookHintJoinFormat(*task), shown, hintText));
      Enter(texts[0], "appear");
      Enter(texts[1], "disappear");
    }
    Enter(button, "disabled");
    if (TTextObject* line = AsText(FindObject("hint_text"))) {
      line->SetText(StrFormat(LocalizedText("task_condition_help2_format", true), hintText));
      Enter(line, "appear_timer");
    }
  }
}

// ---- Closing

void TNoteScreen::RememberOpenPage() {
  TNotebook* notebook = Notebook();
  if (!notebook) return;
  TSceneObjects& leaves = notebook->Children();
  for (int i = 0; i < leaves.Count(); ++i) {
    TSceneObject* leaf = leaves.At(i);
    if (!Resting(leaf)) continue;
    const float c = Cosine(leaf);
    if (c > 0) break;
    if (c < 0 && leaf->Children().Count() >= 2 && !IsContentsId(leaf->Children().At(1)->Id()))
      NotebookLastPage() = leaf->Children().At(1)->Id();
  }
}

void TNoteScreen::OnCloseNoteButtonClick() {
  if (!pressed_) return;
  RememberOpenPage();
  TSceneObject* root = FindObject("SCENE_ROOT");
  // A scene without a root has no closing animation to wait for.
  if (!root) {
    Close();
    return;
  }
  // The window stays open for the closing animation; Animate calls Close once it finds the scene
  // deleted.
  Enter(root, "disappear");
}

// ---- Installation

namespace {
class TNotebookScreens : public TGameScreens {
 public:
  TWindowClassId NotebookWindowClass() override { return &TNoteScreen::ClassId; }
  void WriteReport(nlohmann::ordered_json& snapshot) override {
    // The leaf is reported by its number in the book, counted from 1, or as an empty string when
    // none is current; the last page is reported by its task id.
    snapshot["notebook"] = {{"leaf", NotebookCurrentLeaf ? NotebookCurrentLeaf->Id().CStr() : ""},
                            {"last_page", NotebookLastPage().CStr()}};
  }
};
}  // namespace

TGameScreens& NotebookScreens() {
  // Built at the first call and kept until the program ends, so every caller gets the same object.
  static TNotebookScreens screens;
  return screens;
}

}  // namespace QB50
