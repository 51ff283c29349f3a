/*
 * Shows a splash picture or movie and then has the dialog's script close it. Init picks the mode
 * from the style's names, PostChildrenInit prepares the sprite or makes the window the movie
 * controller's listener, and Animate starts the movie or counts the picture's time. Time-out,
 * click and the end of the movie meet in OnMovieEnd, where closed_ lets the closing happen once.
 */
#include "game/media/splash_window.h"

#include <lua.hpp>

#include "core/render/renderer.h"
#include "core/runtime/log.h"
#include "core/runtime/str_format.h"
#include "core/ui/window_manager.h"
#include "core/ui/window_script.h"
#include "core/ui/window_style.h"
#include "game/shell/frame_step_timer.h"
#include "platform/framework.h"

namespace QB50 {

GDisplaySplashWindow::~GDisplaySplashWindow() {
  // A splash whose dialog a script took down before its movie ended must not stay the controller's listener.
  GTheoraVideoController& controller = GTheoraVideoController::Instance();
  if (controller.GetListener() == this) {
    controller.SetListener(nullptr);
    TFrameStepTimer::Instance().RestoreDefaultLimit();
  }
}

// The cast comes before the conversion to void*: the class has two bases, and whoever reads the
// pointer back as a TWindow needs the address of that base.
void* GDisplaySplashWindow::ClassId() { return static_cast<TWindow*>(new GDisplaySplashWindow()); }

void GDisplaySplashWindow::Init(TWindowStyle& style) {
  TWindow::Init(style);
  mode_ = kNothing;
  movieStarted_ = false;
  elapsed_ = 0;
  movieName_ = style.GetString("MovieName");
  imageName_ = style.GetString("ImageName");
  minimumTime_ = style.GetInt("MinimTime", 500);
  time_ = style.GetInt("Time", 1000);
  // Exactly one of the two names must be set; with both or neither the mode stays kNothing, which
  // draws nothing and does not close by itself.
  if (movieName_.IsEmpty() && !imageName_.IsEmpty())
    mode_ = kImage;
  else if (!movieName_.IsEmpty() && imageName_.IsEmpty())
    mode_ = kMovie;
  StartAnimation(15, kAnimTaskFromRun);
}

void GDisplaySplashWindow::PostChildrenInit(TWindowStyle& style) {
  TWindow::PostChildrenInit(style);
  if (mode_ == kMovie) {
    // The listener is set before Animate calls Play, so no event of the movie is missed.
    GTheoraVideoController::Instance().SetListener(this);
    TFrameStepTimer::Instance().SetLimit(kMovieStepLimit);
  } else if (mode_ == kImage) {
    image_ = TTexture::Get(imageName_);
    if (!image_) LogWrite(StrPrintf("ERROR: GDisplaySplashWindow: no image '%s'", imageName_.CStr()));
    sprite_ = TSprite::Create(0, image_);
    sprite_->localSpec.flags = 8;
    sprite_->localSpec.blendMode = 0;
  }
}

void GDisplaySplashWindow::Draw() {
  if (mode_ != kImage || !sprite_) return;
  Begin2dGuard guard;
  if (!guard.IsBegun()) return;
  sprite_->Draw(TDrawSpec(TVec2(0, 0), 1.0f, 1.0f), -1);
}

bool GDisplaySplashWindow::Animate() {
  if (mode_ == kMovie && !movieStarted_) {
    movieStarted_ = true;
    GTheoraVideoController::Instance().Play(movieName_, minimumTime_);
  } else if (mode_ == kImage) {
    // Counted in animation periods, not wall time.
    elapsed_ += 15;
    if (elapsed_ >= time_) OnMovieEnd();
  }
  return true;
}

bool GDisplaySplashWindow::OnMouseDown(const TPoint& p) {
  (void)p;
  if (mode_ == kImage && elapsed_ >= minimumTime_) OnMovieEnd();
  return true;
}

void GDisplaySplashWindow::OnMovieEnd() {
  // The dialog closes once; a late animation step or click must not close what lies under it.
  if (closed_) return;
  closed_ = true;
  // From here on the destructor no longer finds this window as listener, so it does not restore
  // the limit a second time.
  if (mode_ == kMovie) GTheoraVideoController::Instance().SetListener(nullptr);
  TWindowManager* wm = TWindowManager::Instance();
  if (TWindowScript* script = wm ? wm->GetScript() : nullptr) {
    lua_State* L = script->GetLuaState();
    const int top = lua_gettop(L);
    lua_getglobal(L, "CloseDisplaySplashWindow");
    if (lua_isfunction(L, -1))
      script->RunFunction(0, 0);
    else
      LogWrite(str("ERROR: the splash script defines no function CloseDisplaySplashWindow"));
    // Drops the global pushed above, function or not, and whatever the call left on the stack.
    lua_settop(L, top);
  }
  TFrameStepTimer::Instance().RestoreDefaultLimit();
}

Platform::WindowHandle FindEngineMainWindow() { return Platform::Framework::Instance().GetHWND(); }

}  // namespace QB50
