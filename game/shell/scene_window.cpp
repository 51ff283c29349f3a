/*
 * Runs a scene inside a window: the style names an XML description, Init hands its first scene
 * entry to the embedded screen, and drawing, stepping and input are passed on to that screen.
 * PostChildrenInit relies on the scene Init loaded, since it hooks that scene's script to
 * CloseWindow and starts the opening state. Disappear only changes the root object's state; the
 * window goes once something calls CloseWindow, either the script through "Disappeared" or Animate
 * when no scene was loaded.
 */
#include "game/shell/scene_window.h"

#include "core/render/renderer.h"
#include "core/runtime/log.h"
#include "core/runtime/str_format.h"
#include "core/ui/script.h"
#include "core/ui/window_manager.h"
#include "core/ui/window_style.h"
#include "game/scene/scene.h"
#include "game/scene/xml_attributes.h"
#include "game/shell/frame_step_timer.h"
#include "game/shell/scene_control.h"

namespace QB50 {

// The cast to TWindow* comes before the conversion to void*, so a receiver that turns the pointer
// back into a TWindow* gets the right address wherever the base lies in the object.
void* TSceneWindow::ClassId() { return static_cast<TWindow*>(new TSceneWindow()); }

TSceneWindow::~TSceneWindow() {
  // The scene's Lua functions point at this window: the scene goes first.
  screen_.DeleteAllScenes();
}

void TSceneWindow::Init(TWindowStyle& style) {
  TWindow::Init(style);
  const str file = style.GetString("scene", str());
  screen_.DeleteAllScenes();
  TiXmlDocument doc;
  TiXmlElement* scene = nullptr;
  if (LoadXmlContent(doc, file, TIXML_ENCODING_UTF8)) {
    if (TiXmlElement* screen = doc.FirstChildElement("screen")) {
      TiXmlElement* scenes = screen->FirstChildElement("scenes");
      scene = scenes ? scenes->FirstChildElement("scene") : nullptr;
    } else {
      scene = doc.FirstChildElement("scene");
    }
  }
  // A null here covers every earlier miss: a file that did not load, or a description without its
  // scene element.
  TiXmlElement* sxm = scene ? scene->FirstChildElement("sxm") : nullptr;
  if (!sxm) {
    // The window stays empty and closes itself at its first step.
    LogWrite(StrPrintf("ERROR: Scene window '%s': scene description '%s' has no scene file", GetName().CStr(),
                       file.CStr()));
  } else {
    ScreenSceneEntry entry;
    entry.file = ReadXmlString(sxm, "file");
    if (TiXmlElement* resources = scene->FirstChildElement("resources"))
      for (TiXmlElement* e = resources->FirstChildElement(); e; e = e->NextSiblingElement())
        entry.resources.push_back(ReadXmlString(e, "file"));
    screen_.AppendScene(entry);
  }
  // Asks the screen rather than the XML, so an entry that gave no scene 0 also counts as empty.
  empty_ = GetFirstScene() == nullptr;
  // Started for an empty window too, because Animate is what closes it.
  StartAnimation(15, kAnimTaskFixedRate);
  AddFixedFlags(kWindowFocusable);
}

void TSceneWindow::PostChildrenInit(TWindowStyle& style) {
  TWindow::PostChildrenInit(style);
  // CloseWindow is virtual and a member pointer dispatches at the call, so a derived window's
  // override is what gets run.
  if (TScript* script = SceneScript()) script->BindMember("Disappeared", this, &TSceneWindow::CloseWindow);
  TSceneObject* root = FindObject("SCENE_ROOT");
  if (root && root->FindState(str("appear"))) root->SetObjectState(str("appear"));
}

TScript* TSceneWindow::SceneScript() const {
  TScene* scene = GetFirstScene();
  return scene ? scene->Script() : nullptr;
}

TSceneObject* TSceneWindow::FindObject(const char* id) const {
  TScene* scene = GetFirstScene();
  return scene ? scene->FindById(str(id)) : nullptr;
}

void TSceneWindow::SetObjectState(const char* id, const char* state) const {
  if (TSceneObject* object = FindObject(id)) object->SetObjectState(str(state));
}

bool TSceneWindow::SceneEnded() const {
  TScene* scene = GetFirstScene();
  return !scene || scene->GetState() == TScene::kDeleted;
}

void TSceneWindow::Draw() {
  Begin2dGuard guard;
  screen_.Draw();
}

bool TSceneWindow::Animate() {
  if (TWindowManager* wm = TWindowManager::Instance()) wm->Invalidate();
  int steps = int(TFrameStepTimer::Instance().GetStep() / TFrameStepTimer::kStepMs);
  // Between one and three steps of 15 ms run per call: a quotient of 0 still gives one, and 5
  // gives three, or 45 ms of scene time.
  steps = steps < 1 ? 1 : steps > 3 ? 3 : steps;
  for (int i = 0; i < steps; ++i) screen_.Update(15);
  // A window whose scene never loaded has nothing to show and nothing that could close it.
  if (empty_ && !closing_) CloseWindow();
  return true;
}

bool TSceneWindow::OnMouseDown(const TPoint& p) {
  screen_.OnMouseDown(p);
  return true;
}

bool TSceneWindow::OnMouseUp(const TPoint& p) {
  screen_.OnMouseUp(p);
  return true;
}

bool TSceneWindow::OnMouseMove(const TPoint& p) {
  screen_.OnMouseMove(p);
  return true;
}

bool TSceneWindow::OnChar(const str& character) {
  screen_.OnChar(character);
  return true;
}

bool TSceneWindow::OnKeyDown(int key, int modifiers) {
  screen_.OnKeyDown(key, modifiers);
  return true;
}

bool TSceneWindow::OnKeyUp(int key) {
  screen_.OnKeyUp(key);
  return true;
}

void TSceneWindow::Disappear() {
  TSceneObject* root = FindObject("SCENE_ROOT");
  if (root && root->FindState(str("disappear"))) root->SetObjectState(str("disappear"));
}

void TSceneWindow::CloseWindow() {
  TWindowManager* wm = TWindowManager::Instance();
  TWindow* parent = GetParent();
  // Returning before closing_ is set lets an empty window try again at its next step.
  if (!wm || !parent) return;
  closing_ = true;
  wm->DoPopModal(parent->GetName().HasText() ? parent->GetName() : parent->GetIdString());
}

}  // namespace QB50
