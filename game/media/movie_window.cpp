#include "game/media/movie_window.h"

#include <lua.hpp>

#include "core/resources/file.h"
#include "core/resources/file_map.h"
#include "core/runtime/app_services.h"
#include "core/runtime/clock.h"
#include "core/runtime/log.h"
#include "core/runtime/str_format.h"
#include "core/ui/window_manager.h"
#include "core/ui/window_script.h"
#include "core/ui/window_style.h"
#include "game/shell/frame_step_timer.h"
#include "game/shell/game_object.h"

namespace QB50 {

namespace {

uint32_t Now() {
  TAppServices* app = AppServices();
  return app ? app->GetTimer() : uint32_t(GetAppTimer());
}

TWindowScript* Script() {
  TWindowManager* wm = TWindowManager::Instance();
  return wm ? wm->GetScript() : nullptr;
}

// Calls a global function of the window script without arguments or results; the stack is left as it was.
void CallScriptFunction(const char* name) {
  TWindowScript* script = Script();
  if (!script) return;
  lua_State* L = script->GetLuaState();
  const int top = lua_gettop(L);
  lua_getglobal(L, name);
  if (lua_isfunction(L, -1))
    script->RunFunction(0, 0);
  else
    LogWrite(StrPrintf("ERROR: the script defines no function %s", name));
  lua_settop(L, top);
}

}  // namespace

// ---- controller

GTheoraVideoController& GTheoraVideoController::Instance() {
  static GTheoraVideoController controller;
  return controller;
}

bool GTheoraVideoController::Play(const str& name, int minimumTime) {
  if (window_) return false;
  if (listener_) listener_->OnMovieStart();
  // Movies may sit in subfolders of the movie folder; a name that climbs out of the tree is refused.
  if (IsNameInsideAssetTree(name)) {
    moviePath_ = StrPrintf("movies/%s.ogv", name.CStr());
    soundtrackPath_ = StrPrintf("movies/%s.ogg", name.CStr());
    if (!FileExists(soundtrackPath_)) soundtrackPath_ = str();
  } else {
    // A name that leaves the movie folder plays nothing; the window still waits for its click.
    LogWrite(StrPrintf("ERROR: GTheoraVideoController: '%s' is not a movie name", name.CStr()));
    moviePath_ = soundtrackPath_ = str();
  }
  minimumTime_ = minimumTime;
  if (TWindowScript* script = Script()) script->DoLuaString(str("DoModal('scripts/theorawnd.lua');"));
  return true;
}

void GTheoraVideoController::Close(GTheoraVideoWindow* window) {
  if (window == window_) window_ = nullptr;
  CallScriptFunction("CloseTheoraVideoWindow");
  if (listener_) listener_->OnMovieEnd();
}

void GTheoraVideoController::OnVideoEnd(GTheoraVideoWindow* window) {
  Close(window);
  if (window && window->GetSoundtrackInstance()) window->GetSoundtrackInstance()->Kill(0);
}

// ---- window

GTheoraVideoWindow::GTheoraVideoWindow() = default;

GTheoraVideoWindow::~GTheoraVideoWindow() {
  GTheoraVideoController& controller = GTheoraVideoController::Instance();
  if (controller.GetOpenWindow() == this) controller.SetOpenWindow(nullptr);
}

void* GTheoraVideoWindow::ClassId() { return static_cast<TWindow*>(new GTheoraVideoWindow()); }

void GTheoraVideoWindow::Init(TWindowStyle& style) {
  TWindow::Init(style);
  width_ = GetWidth();
  height_ = GetHeight();
  StartAnimation(style.GetInt("koef_anim", 16), kAnimTaskFromRun);
}

void GTheoraVideoWindow::PostChildrenInit(TWindowStyle& style) {
  TWindow::PostChildrenInit(style);
  GTheoraVideoController& controller = GTheoraVideoController::Instance();
  if (!controller.GetSoundtrackPath().IsEmpty()) soundtrack_ = TSound::Get(controller.GetSoundtrackPath(), true);
  StartSoundtrack();
  moviePath_ = controller.GetMoviePath();
  // A movie that does not open leaves the window up with nothing to show, until a click ends it.
  if (!moviePath_.IsEmpty()) surface_.Open(moviePath_);
  controller.SetOpenWindow(this);
  minimumTime_ = controller.GetMinimumTime();
  elapsed_ = 0;
  startTime_ = Now();
}

void GTheoraVideoWindow::StartSoundtrack() {
  if (soundtrackState_ != 0 || !soundtrack_) return;
  soundtrackInstance_ = soundtrack_->CreateInstance(false, 0);
  soundtrackState_ = 1;
}

void GTheoraVideoWindow::Draw() { surface_.Draw(width_, height_); }

bool GTheoraVideoWindow::Animate() {
  if (TWindowManager* wm = TWindowManager::Instance()) wm->Invalidate();
  // The game keeps its timing under the movie.
  const int steps = int(TFrameStepTimer::Instance().GetStep() / TFrameStepTimer::kStepMs);
  for (int i = 0; i < steps; ++i) GameObject::Instance().Update(15);
  const uint32_t played = Now() - startTime_;
  elapsed_ = int32_t(played);
  // At the end of the stream the last frame stays and the soundtrack plays on: only a click or the script ends
  // the movie.
  surface_.Advance(played);
  return true;
}

bool GTheoraVideoWindow::OnMouseDown(const TPoint& p) {
  (void)p;
  if (elapsed_ >= minimumTime_ && !ended_) {
    ended_ = true;
    GTheoraVideoController::Instance().OnVideoEnd(this);
  }
  return true;
}

}  // namespace QB50
