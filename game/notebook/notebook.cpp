// The notebook's faces, leaves and the layout of the book.
#include "game/notebook/notebook.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "core/runtime/log.h"
#include "core/render/effect.h"
#include "core/render/renderer.h"
#include "core/render/text_graphic.h"
#include "core/runtime/str_format.h"
#include "game/content/pick_objects.h"
#include "game/content/recipes.h"
#include "game/content/state_objects.h"
#include "game/mesh/rotate_animators.h"
#include "game/mesh/update_states.h"
#include "game/scene/scene.h"
#include "game/scene/template_store.h"
#include "game/scene/xml_attributes.h"
#include "game/shell/game_object.h"
#include "game/shell/scene_store.h"

namespace QB50 {

TNoteParent* NotebookCurrentLeaf = nullptr;

str& NotebookLastPage() {
  static str page;
  return page;
}

namespace {

// Template names already reported missing in this build of the book.
std::set<str>& MissingTemplates() {
  static std::set<str> names;
  return names;
}

const str kMissingLabel("#####");

str Label(const str& label) { return LocalizedText(label.CStr(), true); }

TNoteText* AddNoteText(TNoteImage* face, const str& templateName, float depth, TScene* scene,
                       const std::map<str, str>* params, bool back) {
  std::shared_ptr<TiXmlElement> element = TTemplateStore::Instantiate(params, TTemplateStore::Instance(), templateName);
  if (!element) {
    if (MissingTemplates().insert(templateName).second)
      LogWrite(StrPrintf("ERROR: Notebook template '%s' is missing; its text is left out", templateName.CStr()));
    return nullptr;
  }
  auto* text = new TNoteText;
  text->SetParent(face);
  text->SetScene(scene);
  face->Children().PushBack(text);
  text->LoadXml(element.get(), true);
  text->SetObjectState(str("on_load_from_template"));
  const float z = back ? 1 - depth : depth;
  text->SetDepth(z);
  for (int i = 0; i < text->Children().Count(); ++i) text->Children().At(i)->SetDepth(z);
  text->SetXzRotation(back ? TVec2(-1, 0) : TVec2(1, 0));
  return text;
}

// Shows the struck line of a completed task's contents line, stretched to the laid-out text and turned with
// the page.
void ShowStrike(TNoteText* text, bool leftPage) {
  TSceneObject* strike = text->Children().FindById(str("strike"));
  if (!strike) return;
  text->BuildTextGraphic();
  const TRect bounds = text->TextBounds();
  const float w = float(bounds.right - bounds.left);
  const TRect screen = strike->GetScreenRect();
  const float s = float(screen.right - screen.left);
  const float factor = w > 0 && s > 0 ? w / s : 1.0f;
  strike->SetScale(TVec2(strike->Scale().x * factor, 1));
  strike->SetObjectState(str("visible"));
  const TVec2 pivot = text->FramePivot();
  const float f = float(text->FontSize());
  strike->SetPosition(TVec2(leftPage ? pivot.x : -pivot.x, f / 2 - pivot.y));
  // A strike of another class has no page turn of its own; it keeps its rotation.
  if (TPseudo3DPart* part = Pseudo3DPartOf(strike)) {
    part->SetXz(leftPage ? TVec2(-1, 0) : TVec2(1, 0));
    LinkPseudo3DDescendants(*strike);
  }
}

void SetFaceTurn(TNoteImage* face, bool back, float depth) {
  face->SetXzRotation(back ? TVec2(-1, 0) : TVec2(1, 0));
  face->SetDepth(depth);
}

}  // namespace

TNoteText* AddFrontNoteText(TNoteImage* face, const str& templateName, float depth, TScene* scene,
                            const std::map<str, str>* params) {
  return AddNoteText(face, templateName, depth, scene, params, false);
}

TNoteText* AddBackNoteText(TNoteImage* face, const str& templateName, float depth, TScene* scene,
                           const std::map<str, str>* params) {
  return AddNoteText(face, templateName, depth, scene, params, true);
}

TVec2 EffectiveXzRotation(TSceneObject* object) {
  TPseudo3DPart* part = Pseudo3DPartOf(object);
  if (!part) return TVec2(1, 0);
  const TVec2 own = part->XzRotation();
  const float* link = part->RotationLink(*object);
  if (!link) return own;
  return TVec2(own.x * link[0] - own.y * link[1], own.y * link[0] + own.x * link[1]);
}

// ---- Faces

namespace {

// Whether every texel of a texture's storage has alpha 255: the bilinear samples of any part of it then do.
// Remembered for the textures asked about (a page picture is asked about by every leaf under it, every frame).
bool OpaqueTexture(const TTexturePtr& texture) {
  struct Known {
    TTexturePtr texture;
    bool opaque;
  };
  static std::vector<Known> known;
  for (const Known& k : known)
    if (k.texture == texture) return k.opaque;
  bool opaque = !texture->HasAlpha();
  void* pixels = nullptr;
  int pitch = 0;
  uint32_t w = 0, h = 0;
  texture->GetStorageSize(&w, &h);
  if (!opaque && w > 0 && h > 0 && texture->Lock(&pixels, &pitch, 1)) {
    opaque = pixels != nullptr && pitch >= int(w);
    for (uint32_t y = 0; opaque && y < h; ++y) {
      const uint32_t* row = static_cast<const uint32_t*>(pixels) + size_t(y) * size_t(pitch);
      uint32_t all = 0xFFFFFFFFu;
      for (uint32_t x = 0; x < w; ++x) all &= row[x];
      opaque = (all >> 24) == 0xFF;
    }
    texture->Unlock();
  } else if (!opaque) {
    return false;  // not loaded yet: asked again later
  }
  if (known.size() >= 16) known.erase(known.begin());
  known.push_back({texture, opaque});
  return opaque;
}

struct Box {
  float left, top, right, bottom;
};

Box BoxOf(const TQuadVertices& quad) {
  Box b{quad.v[0].x, quad.v[0].y, quad.v[0].x, quad.v[0].y};
  for (int i = 1; i < 4; ++i) {
    b.left = std::min(b.left, quad.v[i].x), b.right = std::max(b.right, quad.v[i].x);
    b.top = std::min(b.top, quad.v[i].y), b.bottom = std::max(b.bottom, quad.v[i].y);
  }
  return b;
}

bool SameCorners(const TQuadVertices& a, const TQuadVertices& b) {
  for (int i = 0; i < 4; ++i)
    if (a.v[i].x != b.v[i].x || a.v[i].y != b.v[i].y) return false;
  return true;
}

// The leaf of the book an object of a page lies on (the object itself for a leaf), or null.
TNoteParent* LeafOf(TSceneObject* object) {
  for (TSceneObject* o = object; o && o->Parent(); o = o->Parent())
    if (o->IsKindOf(TNoteParent::StaticClassId()) && o->Parent()->IsKindOf(TNotebook::StaticClassId()))
      return static_cast<TNoteParent*>(o);
  return nullptr;
}

}  // namespace

bool TNoteImage::CoversOpaque(TQuadVertices* quad) {
  TQuadPicture picture;
  if (!IsVisible() || ClipRect() || !(EffectiveXzRotation(this).x > 0) || !Picture(&picture) || !picture.texture)
    return false;
  int mode = DrawSpec().blendMode;
  if (mode == -1) {
    TRenderer* renderer = TRenderer::FindInstance();
    std::shared_ptr<T2dEffect> effect = renderer ? renderer->GetDefault2dEffect() : nullptr;
    mode = effect ? effect->GetBlendMode() : -1;
  }
  if (mode != 0) return false;
  part_.BuildVertices(*this, picture);
  *quad = part_.Vertices();
  if (!quad->valid || (quad->v[0].color >> 24) != 0xFF) return false;
  // Axis-aligned: a rectangle, whose pixels are those between its edges.
  const TQuadVertices& q = *quad;
  const bool rect = (q.v[0].x == q.v[3].x && q.v[1].x == q.v[2].x && q.v[0].y == q.v[1].y && q.v[2].y == q.v[3].y);
  return rect && OpaqueTexture(picture.texture);
}

namespace {
// What of a page's face or text the faces of other leaves that the book draws after it (a greater depth) leave to
// be seen, where each such face is drawn whole in opaque pixels over every pixel it has.
enum class Uncovered { None, All, Columns };

// A face with the same corners hides it; so do faces whose boxes reach a pixel past its box above and below and
// together reach a pixel past it on the left and the right. When they leave one run of its columns, [*left, *right)
// are pixel columns that take in every pixel of it they leave (a column is covered by a face whose box reaches a
// pixel past the column's centre).
Uncovered UncoveredPart(TSceneObject* self, const TQuadVertices& quad, float* left, float* right) {
  TNoteParent* leaf = LeafOf(self);
  if (!leaf || !quad.valid) return Uncovered::All;
  const Box box = BoxOf(quad);
  const float depth = self->Depth();
  // The faces that could cover it, the highest first: the top of its own pile is found at once.
  std::vector<TNoteImage*> over;
  const TSceneObjects& leaves = leaf->Parent()->Children();
  for (int i = 0; i < leaves.Count(); ++i) {
    TSceneObject* other = leaves.At(i);
    if (other == leaf || !other->IsKindOf(TNoteParent::StaticClassId())) continue;
    for (int j = 0; j < other->Children().Count(); ++j) {
      TSceneObject* face = other->Children().At(j);
      if (face->IsKindOf(TNoteImage::StaticClassId()) && !face->IsKindOf(TNoteParent::StaticClassId()) &&
          face->Depth() > depth)
        over.push_back(static_cast<TNoteImage*>(face));
    }
  }
  std::sort(over.begin(), over.end(), [](TNoteImage* a, TNoteImage* b) { return a->Depth() > b->Depth(); });
  // Drawn after it as the scene's list stands (its order follows the depths once it is rebuilt).
  auto drawnAfter = [&](TSceneObject* face) {
    if (!self->Scene()) return false;
    TDrawList& list = self->Scene()->DrawList();
    int at = -1;
    for (int i = 0; i < list.Count(); ++i) {
      if (list.At(i) == self) at = i;
      if (list.At(i) == face) return at >= 0;
    }
    return false;
  };
  // The columns still to be seen, [a, b] in the scene's coordinates, cut down from either end by the faces that
  // span the box from top to bottom.
  float a = box.left, b = box.right;
  bool cut = false;
  TQuadVertices cover;
  for (TNoteImage* face : over) {
    if (!face->CoversOpaque(&cover)) continue;
    const Box c = BoxOf(cover);
    const bool same = SameCorners(quad, cover);
    if (!same && !(box.top >= c.top + 1 && box.bottom <= c.bottom - 1)) continue;
    const float from = c.left + 1, to = c.right - 1;
    if (!same && !(from <= b && to >= a)) continue;
    if (!drawnAfter(face)) continue;
    if (same || (from <= a && to >= b)) return Uncovered::None;
    if (from <= a) a = to, cut = true;
    else if (to >= b) b = from, cut = true;
  }
  if (!cut) return Uncovered::All;
  // A pixel column x has its centre at x + 0.5 in the scene's coordinates.
  *left = std::floor(a) - 1, *right = std::ceil(b) + 1;
  return Uncovered::Columns;
}

// Draws a face or a text of a page: when it faces the viewer, and only as far as no face of another leaf hides it.
void DrawOnPage(TSceneObject* self, TPseudo3DPart& part, bool hasPicture, const TQuadPicture& picture,
                const std::function<void()>& draw) {
  if (!(EffectiveXzRotation(self).x > 0)) return;
  if (!self->IsVisible() || !hasPicture) return draw();
  part.BuildVertices(*self, picture);
  float left = 0, right = 0;
  const Uncovered seen = UncoveredPart(self, part.Vertices(), &left, &right);
  if (seen == Uncovered::None) return;
  TRenderer* renderer = seen == Uncovered::Columns && !self->ClipRect() ? TRenderer::FindInstance() : nullptr;
  if (!renderer) return draw();
  TRect clip = renderer->GetClipRect();
  clip.left = std::max(clip.left, int32_t(left)), clip.right = std::min(clip.right, int32_t(right));
  if (clip.right <= clip.left) return;
  renderer->PushClipRect(clip);
  draw();
  renderer->PopClipRect();
}
}  // namespace

void TNoteImage::Draw() {
  TQuadPicture picture;
  const bool has = Picture(&picture);
  DrawOnPage(this, part_, has, picture, [this] { TPseudo3DImage::Draw(); });
}

void TNoteText::Draw() {
  TQuadPicture picture;
  const bool has = Picture(&picture);
  DrawOnPage(this, part_, has, picture, [this] { TPseudo3DText::Draw(); });
}

TNoteParent::~TNoteParent() {
  if (NotebookCurrentLeaf == this) NotebookCurrentLeaf = nullptr;
}

// ---- The book

int NotebookContentsPages(int tasks, int perPage) {
  if (tasks <= 0) return 0;
  if (perPage < 1) perPage = 1;
  int c = (tasks + perPage - 1) / perPage;
  return c % 2 ? c + 1 : c;
}

int TNotebook::LinesPerPage() const {
  // A page of no lines would make no contents at all; the scene file's value counts as at least one line.
  const int p = TruncToInt(linesPerPage_);
  return p < 1 ? 1 : p;
}

str TNotebook::ChooseOpenTask() {
  GameObject& game = GameObject::Instance();
  const std::vector<TGameTask*>& tasks = game.ActiveTasks();
  if (tasks.empty()) return str();
  str candidate = NotebookLastPage();
  std::vector<str> preferred;
  if (SceneSlot* slot = game.FindSceneSlot(game.Scenes().CurrentStateName())) {
    SplitString(',', slot->preferredTasks.CStr(), preferred);
    const str stored = SceneTasksText(slot->scene);
    if (stored.HasText()) candidate = stored;
  }
  auto open = [&](const str& id) -> TGameTask* {
    for (TGameTask* task : tasks)
      if (task && task->id == id && !task->complete) return task;
    return nullptr;
  };
  TGameTask* chosen = nullptr;
  for (const str& name : preferred)
    if (!chosen) chosen = open(name);
  if (!chosen) chosen = open(candidate);
  for (auto it = tasks.rbegin(); !chosen && it != tasks.rend(); ++it)
    if (*it && !(*it)->complete) chosen = *it;
  return chosen ? chosen->id : str();
}

struct TNotebook::Build {
  std::vector<TGameTask*> tasks;
  int perPage = 1;
  int contents = 0;
  int leftPages = 0;
  TUpdateStatesObject* updater = nullptr;
  str hdrJoin, hdrText, hdr2Format, hdr2Text, infJoin, recJoin, rBrJoin, noHelpJoin, lineFormat;
};

TNoteParent* TNotebook::NewLeaf(int number) {
  auto* leaf = new TNoteParent;
  leaf->SetParent(this);
  leaf->SetScene(scene_);
  // The states written on the book are the states of every leaf.
  leaf->ShareStates(this);
  leaf->SetHitTestMode(1);
  leaf->SetDragMode(1);
  leaf->SetFrameByName(str("page_left"));
  leaf->SetObjectState(str("notebook_normal"));
  children_.PushBack(leaf);
  leaf->SetId(ToStr(number));
  const char* frames[2] = {"page_left", "page_right"};
  for (const char* frame : frames) {
    auto* face = new TNoteImage;
    face->SetParent(leaf);
    face->SetScene(scene_);
    face->SetFrameByName(str(frame));
    face->SetHitTestMode(0);
    leaf->Children().PushBack(face);
  }
  return leaf;
}

void TNotebook::FillContentsPage(Build& build, TNoteParent* leaf, int page, bool back, float depth) {
  auto* face = static_cast<TNoteImage*>(leaf->Children().At(back ? 1 : 0));
  face->SetId(StrFormat(str("__%d"), page));
  if (!back || page == 1) {
    auto* updater = new TUpdateStatesObject;
    updater->SetParent(leaf);
    updater->SetScene(scene_);
    std::shared_ptr<TiXmlElement> element =
        TTemplateStore::Instantiate(nullptr, TTemplateStore::Instance(), str("update_states_object_template"));
    if (element) updater->LoadXml(element.get(), true);
    updater->SetId(str("UpdateStatesObject"));
    leaf->Children().PushBack(updater);
    updater->SetObjectState(str("on_load_from_template"));
    build.updater = updater;
  }
  const str templateName(back ? "notebook_left_contents_line_template" : "notebook_right_contents_line_template");
  const str framePattern(back ? "nb_cont_left_line_400x50_%d" : "nb_cont_right_line_400x50_%d");
  const int n = int(build.tasks.size());
  for (int index = (page - 1) * build.perPage, line = 1; index < n && line <= build.perPage; ++index, ++line) {
    TGameTask* task = build.tasks[size_t(index)];
    const int number = index + 1;
    const str header = Label(StrFormat(str("task_header_%s"), task->id));
    std::map<str, str> params{{str("script_id"), ToStr(number)},
                              {str("text_frame"), StrFormat(framePattern, line)}};
    TNoteText* text = back ? AddBackNoteText(face, templateName, depth, scene_, &params)
                           : AddFrontNoteText(face, templateName, depth, scene_, &params);
    if (!text) continue;
    text->SetText(StrFormat(build.lineFormat, number, header));
    text->SetId(ToStr(number));
    build.updater->AddName(text->Id());
    text->SetObjectState(str("visible"));
    if (task->complete) ShowStrike(text, back);
  }
}

str NotebookHintJoinFormat(const TGameTask& task) {
  str label(FindReceivedRecipe(task.id) ? "task_condition_help_join_rec_format" : "task_condition_help_join_format");
  if (task.hints.size() > 4) label += str("_2");
  return Label(label);
}

void TNotebook::FillTaskRightPage(Build& build, TNoteImage* face, int taskIndex, float depth) {
  TGameTask* task = build.tasks[size_t(taskIndex)];
  str hints;
  if (task->hints.empty()) {
    hints = StrFormat(build.noHelpJoin, Label(str("task_condition_no_help_text")));
  } else {
    const str join = NotebookHintJoinFormat(*task);
    int m = 1;
    for (const TaskHint& hint : task->hints)
      if (hint.shown) hints += StrFormat(join, m++, Label(hint.text));
  }
  for (const char* state : {"visible", "invisible"})
    if (TNoteText* text = AddFrontNoteText(face, str("notebook_right_page_text_template"), depth, scene_)) {
      text->SetText(hints);
      text->SetObjectState(str(state));
    }
  if (TNoteText* header = AddFrontNoteText(face, str("notebook_right_page_header_template"), depth, scene_)) {
    header->SetText(StrFormat(build.hdr2Format, build.hdr2Text));
    header->SetObjectState(str("visible"));
  }
  if (task->complete)
    if (TNoteText* done = AddFrontNoteText(face, str("notebook_right_page_done_template"), depth, scene_)) {
      done->QueueRefresh();
      done->SetObjectState(str("visible"));
    }
}

void TNotebook::FillTaskLeftPage(Build& build, TNoteImage* face, int taskIndex, int pageNumber, float depth) {
  TGameTask* task = build.tasks[size_t(taskIndex)];
  face->SetId(task->id);
  const str header = Label(StrFormat(str("task_header_%s"), task->id));
  str toDo = Label(task->to_do);
  if (toDo == kMissingLabel) toDo = Label(StrFormat(str("task_to_do_%s"), task->id));
  const str description = Label(StrFormat(str("task_description_%s"), task->id));
  if (TNoteText* head = AddBackNoteText(face, str("notebook_left_page_header_template"), depth, scene_)) {
    head->SetText(StrFormat(build.hdrJoin, build.hdrText, pageNumber));
    head->SetObjectState(str("visible"));
  }
  str page;
  if (FindReceivedRecipe(task->id)) {
    str list;
    int counter = 1;
    for (const auto& condition : task->conditions) {
      if (!condition) continue;
      if (counter > 1) list += str("<br>");
      list += StrFormat(build.rBrJoin, counter++, Label(condition->hintText));
    }
    page = StrFormat(build.recJoin, header, description, toDo, list, Label(str("task_condition_recipe_mix_text")));
  } else {
    page = StrFormat(build.infJoin, header, description, toDo);
  }
  if (TNoteText* body = AddBackNoteText(face, str("notebook_left_page_contents_template"), depth, scene_)) {
    body->SetText(page);
    body->SetObjectState(str("visible"));
  }
}

bool TNotebook::LoadXml(TiXmlElement* element, bool withChildren) {
  TPseudo3DImage::LoadXml(element, withChildren);
  linesPerPage_ = ReadXmlFloat(element, "lines_pp", kDefaultLinesPerPage);
  lineStep_ = ReadXmlFloat(element, "lines_step", kDefaultLineStep);
  blockTime_ = ReadXmlFloat(element, "block_time", kDefaultBlockTime);
  NotebookCurrentLeaf = nullptr;
  MissingTemplates().clear();

  Build build;
  build.hdrJoin = Label(str("task_condition_hdr_join_format"));
  build.hdrText = Label(str("task_condition_hdr_text"));
  build.hdr2Format = Label(str("task_condition_hdr2_format"));
  build.hdr2Text = Label(str("task_condition_hdr2_text"));
  build.infJoin = Label(str("task_condition_inf_join_format"));
  build.recJoin = Label(str("task_condition_rec_join_format"));
  build.rBrJoin = Label(str("task_condition_r_br_join_format"));
  build.noHelpJoin = Label(str("task_condition_no_help_join_format"));
  build.lineFormat = Label(str("notebook_contents_line_format"));
  const str open = ChooseOpenTask();

  for (TGameTask* task : GameObject::Instance().ActiveTasks())
    if (task) build.tasks.push_back(task);
  const int n = int(build.tasks.size());
  build.perPage = LinesPerPage();
  build.contents = NotebookContentsPages(n, build.perPage);
  if (n == 0) return true;
  const int c = build.contents;
  const int leaves = c / 2 + n + 1;
  auto isOpen = [&](int taskIndex) {
    TGameTask* task = build.tasks[size_t(taskIndex)];
    return open.HasText() && task->id == open && !task->complete;
  };

  TNoteParent* first = NewLeaf(1);
  FillContentsPage(build, first, 1, true, 1);
  auto* firstBack = static_cast<TNoteImage*>(first->Children().At(1));
  SetFaceTurn(firstBack, true, 0);
  first->SetDepth(0);
  first->SetXzRotation(TVec2(-1, 0));

  bool beforeOpen = true;
  for (int i = 2; i <= leaves; ++i) {
    const int k = i - 1;
    const float d = (float(leaves - k) - float(k - 1) / float(leaves - 2)) / float(leaves);
    TNoteParent* leaf = NewLeaf(i);
    auto* front = static_cast<TNoteImage*>(leaf->Children().At(0));
    auto* back = static_cast<TNoteImage*>(leaf->Children().At(1));
    SetFaceTurn(front, false, d);
    const int frontPage = 2 * i - 2, backPage = 2 * i - 1;
    if (frontPage <= c) {
      FillContentsPage(build, leaf, frontPage, false, d);
    } else {
      const int task = i - 2 - c / 2;
      FillTaskRightPage(build, front, task, d);
      if (isOpen(task)) beforeOpen = false;
    }
    SetFaceTurn(front, false, d);
    int leftTask = -1;
    if (backPage <= c) {
      FillContentsPage(build, leaf, backPage, true, d);
    } else if (i - 1 - c / 2 < n) {
      leftTask = i - 1 - c / 2;
      FillTaskLeftPage(build, back, leftTask, ++build.leftPages, d);
    } else {
      beforeOpen = false;
    }
    SetFaceTurn(back, true, 1 - d);
    if (beforeOpen) {
      leaf->SetDepth(1 - d);
      leaf->SetXzRotation(TVec2(-1, 0));
    } else {
      leaf->SetDepth(d);
      leaf->SetXzRotation(TVec2(1, 0));
    }
    if (leftTask >= 0 && isOpen(leftTask)) {
      NotebookCurrentLeaf = leaf;
      beforeOpen = false;
    }
  }
  // The leaves and their faces came after the book took its place: they take it now.
  UpdateTransform();
  return true;
}

void RegisterNotebookSceneClasses() {
  TNoteImage::StaticClassId();
  TNoteText::StaticClassId();
  TNoteParent::StaticClassId();
  TNotebook::StaticClassId();
  RegisterSceneObjectClass("TNoteImage", &TNoteImage::Create);
  RegisterSceneObjectClass("TNoteText", &TNoteText::Create);
  RegisterSceneObjectClass("TNoteParent", &TNoteParent::Create);
  RegisterSceneObjectClass("TNotebook", &TNotebook::Create);
  SetXzTurnableClass(TNoteParent::StaticClassId());
}

}  // namespace QB50
