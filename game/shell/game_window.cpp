/*
 * Connects the engine's windows to the game: one window turns animation ticks into game updates
 * and passes drawing, mouse and keys to the game object or its current screen, which is fetched
 * anew for each event and may be null. A second window lies over it as an overlay and draws the
 * cursor from a scene loaded on first use. They share a global pointer to the cursor window and
 * the last cursor name. The cursor window has to exist before the game window's Init for the
 * "normal" shape set there to reach the cursor scene; the name is recorded either way.
 */
#include "game/shell/game_window.h"

#include <set>

#include "core/render/renderer.h"
#include "core/runtime/app_services.h"
#include "core/ui/modal_window.h"
#include "core/ui/window_manager.h"
#include "game/scene/scene.h"
#include "game/shell/frame_step_timer.h"
#include "game/shell/game_object.h"
#include "game/shell/scene_files.h"
#include "game/shell/scene_screen.h"

namespace QB50 {

namespace {
// CreateCursorWindow makes the window and DestroyCursorWindow deletes it. It is null before and
// after, so users of the pointer check it.
TGameCursorWindow* gCursorWindow = nullptr;

// The static is built on the first call, so the name is usable whatever the order in which globals
// are initialised.
str& CursorName() {
  static str name;
  return name;
}

constexpr int32_t kFrameCounterLimit = 2000000;

// Null when there is no window manager, no modal window, or a top one that is not a TModalWindow.
// The address of TModalWindow::ClassId serves as the class id, and the downcast follows only after
// a match.
TModalWindow* TopModal() {
  TWindowManager* wm = TWindowManager::Instance();
  TWindow* top = wm ? wm->GetTopModal() : nullptr;
  return top && top->IsKindOf(reinterpret_cast<TWindowClassId>(&TModalWindow::ClassId))
             ? static_cast<TModalWindow*>(top)
             : nullptr;
}

void Invalidate() {
  if (TWindowManager* wm = TWindowManager::Instance()) wm->Invalidate();
}
}  // namespace

// ---- TGameWindow

void* TGameWindow::ClassId() { return static_cast<TWindow*>(new TGameWindow()); }

void TGameWindow::Init(TWindowStyle& style) {
  TWindow::Init(style);
  StartAnimation(15, kAnimTaskFixedRate);
  AddFixedFlags(kWindowFocusable);
  if (TModalWindow* modal = TopModal()) modal->SetFocusChild(this);
  if (gCursorWindow) gCursorWindow->SetCursor(str("normal"), kCursorGame);
  CursorName() = str("normal");
}

void TGameWindow::PostChildrenInit(TWindowStyle& style) {
  TWindow::PostChildrenInit(style);
  GameObject::Instance().OnWindowReady();
}

void TGameWindow::Draw() {
  Begin2dGuard guard;
  GameObject::Instance().Draw();
}

void TGameWindow::PostDraw() {
  if (TGameScreen* screen = GameObject::Instance().CurrentScreen()) screen->PostDraw();
}

bool TGameWindow::Animate() {
  GameObject& game = GameObject::Instance();
  // Frame 0 is the first tick, or the one after SetFrameCounter(0); the state is reset before the
  // menu opens.
  const int32_t frame = frames_++;
  if (frame == 0) {
    game.ResetState();
    game.OnMenuButtonClick();
  }
  // Halving keeps the counter from overflowing without bringing it back to 0, which would reset
  // the game again: 2000000 becomes 1000000.
  if (frames_ >= kFrameCounterLimit) frames_ /= 2;
  Invalidate();
  int steps = int(TFrameStepTimer::Instance().GetStep() / TFrameStepTimer::kStepMs);
  // The division drops the rest. The clamp keeps the game moving on short ticks and limits the
  // catching up after long ones: 0 steps become 1, 2 stay 2, 7 become 3, so one tick advances the
  // game by at most 45 ms.
  steps = steps < 1 ? 1 : steps > 3 ? 3 : steps;
  for (int i = 0; i < steps; ++i) game.Update(15);
  return true;
}

bool TGameWindow::OnMouseDown(const TPoint& p) {
  TGameScreen* screen = GameObject::Instance().CurrentScreen();
  return screen ? screen->OnMouseDown(p) : false;
}

bool TGameWindow::OnMouseUp(const TPoint& p) {
  TGameScreen* screen = GameObject::Instance().CurrentScreen();
  return screen ? screen->OnMouseUp(p) : false;
}

bool TGameWindow::OnMouseMove(const TPoint& p) {
  TGameScreen* screen = GameObject::Instance().CurrentScreen();
  return screen ? screen->OnMouseMove(p) : false;
}

bool TGameWindow::OnMouseButton(const TPoint& p, int button) {
  // The middle and extra buttons (and unknown codes) are taken here: the screens have no use for them.
  if (button != kButtonRightUp && button != kButtonRightDown && button != kWheelAway && button != kWheelTowards)
    return true;
  TGameScreen* screen = GameObject::Instance().CurrentScreen();
  if (!screen) return false;
  switch (button) {
    case kButtonRightUp: return screen->OnRightUp(p);
    case kButtonRightDown: return screen->OnRightDown(p);
    case kWheelAway: return screen->OnWheelForward(p);
    // Only kWheelTowards gets here, as the first check lets four codes through and three have
    // their own case.
    default: return screen->OnWheelBack(p);
  }
}

bool TGameWindow::OnMouseLeave() {
  if (TSceneScreen* screen = GameObject::Instance().CurrentSceneScreen()) screen->OnMouseLeave();
  return false;
}

bool TGameWindow::OnKeyDown(int key, int modifiers) { return GameObject::Instance().OnKey(key, modifiers); }

// ---- TGameCursorWindow

TGameCursorWindow::TGameCursorWindow() = default;
TGameCursorWindow::~TGameCursorWindow() = default;

bool TGameCursorWindow::OnAttach() {
  if (TWindowManager* wm = TWindowManager::Instance())
    if (TWindow* screen = wm->GetScreen()) SetSize(screen->GetWidth(), screen->GetHeight());
  return true;
}

bool TGameCursorWindow::Animate() {
  if (scene_) scene_->Tick(20);
  return true;
}

bool TGameCursorWindow::OnMouseMove(const TPoint& p) {
  if (!TWindowManager::Instance()) return false;
  if (TModalWindow* modal = TopModal()) modal->AddTrackedWindow(this);
  pointer_ = TVec2(float(p.x), float(p.y));
  if (current_) {
    current_->SetPosition(pointer_);
    current_->SetVisible(true);
  }
  // The flag starts out true, so no game cursor is drawn before the first mouse move.
  outside_ = false;
  Invalidate();
  return false;
}

bool TGameCursorWindow::OnMouseLeave() {
  if (TModalWindow* modal = TopModal()) modal->RemoveTrackedWindow(this);
  outside_ = true;
  if (current_) current_->SetVisible(false);
  Invalidate();
  return false;
}

bool TGameCursorWindow::WillDraw() const {
  return enabled_ && !outside_ && scene_ && current_ && current_->IsVisible();
}

void TGameCursorWindow::Draw() {
  const bool drawing = WillDraw();
  // Without a cursor to draw (no cursor scene in the game's files, the pointer outside) the system cursor shows.
  if (drawing != systemCursorHidden_)
    if (TAppServices* app = AppServices()) {
      // Called only on a change. The flag follows the call, so without app services the next Draw
      // tries again.
      app->ShowCursor(!drawing);
      systemCursorHidden_ = drawing;
    }
  if (!drawing) return;
  Begin2dGuard guard;
  // The carried picture is drawn first so that the cursor shape lies over it.
  if (TSceneObject* carried = GetCursorObject(); carried && carried->IsVisible()) carried->Draw();
  current_->Draw();
}

void TGameCursorWindow::SetCursor(const str& name, int kind) {
  // A failed load leaves scene_ null, and the next call tries the file again.
  if (!scene_) scene_.reset(LoadSceneFile(str("scenes/cursor/cursor.sxm")));
  if (!scene_) return;
  // The sets are looked up whenever none is current, so also in the call after one with an unknown
  // kind.
  if (!current_) {
    minigame_ = scene_->FindById(str("minigame_cursor"));
    game_ = scene_->FindById(str("game_cursor"));
    interface_ = scene_->FindById(str("interface_cursor"));
  }
  for (TSceneObject* set : {interface_, game_, minigame_})
    if (set) set->SetVisible(false);
  current_ = kind == kCursorGame ? game_ : kind == kCursorInterface ? interface_ : kind == kCursorMinigame ? minigame_ : nullptr;
  if (!current_) return;
  current_->SetPosition(pointer_);
  current_->SetVisible(true);
  // The game set takes even an empty name, through GameCursorStateName; the other sets keep their
  // last state when the name is empty.
  if (kind == kCursorGame)
    current_->SetObjectState(GameCursorStateName(name));
  else if (!name.IsEmpty())
    current_->SetObjectState(name);
}

// With "Excrement" among the special objects "normal" becomes "govno_normal", so the game set
// needs both forms of a state.
str TGameCursorWindow::GameCursorStateName(const str& name) {
  const std::set<str>& special = GameObject::Instance().SpecialObjects();
  return special.count(str("Excrement")) ? str("govno_") + name : name;
}

TSceneObject* TGameCursorWindow::GetCursorObject() const {
  return current_ && current_->Children().Count() ? current_->Children().At(0) : nullptr;
}

// ---- process-wide cursor

void CreateCursorWindow() {
  if (gCursorWindow) return;
  gCursorWindow = new TGameCursorWindow();
  if (TWindowManager* wm = TWindowManager::Instance()) wm->AddOverlay(gCursorWindow);
  gCursorWindow->Schedule(20, kAnimTaskFixedRate);
  if (TAppServices* app = AppServices()) app->AddTask(gCursorWindow);
  // The system cursor is hidden by the cursor window itself, only while it has a cursor to draw.
}

void DestroyCursorWindow() {
  if (TGameCursorWindow* window = gCursorWindow) {
    // Cleared first, so that calls made during the teardown find no cursor window. The task list
    // and the overlays hold the raw pointer and must let go of it before the delete.
    gCursorWindow = nullptr;
    if (TAppServices* app = AppServices()) app->RemoveTask(window);
    if (TWindowManager* wm = TWindowManager::Instance()) wm->RemoveOverlay(window);
    delete window;
  }
  if (TAppServices* app = AppServices()) app->ShowCursor(true);
}

TGameCursorWindow* GetCursorWindow() { return gCursorWindow; }

void SetGameCursor(int kind, const str& name) {
  if (gCursorWindow) gCursorWindow->SetCursor(name, kind);
  CursorName() = name;
}

const str& CurrentCursorName() { return CursorName(); }
void SetCurrentCursorName(const str& name) { CursorName() = name; }

// TGameWindow::ClassId has two uses: called, it creates a window for the manager; its address is
// the id that IsKindOf compares.
void RegisterGameWindowClasses() {
  if (TWindowManager* wm = TWindowManager::Instance())
    wm->RegisterWindowType(str("GameWindow"), &TGameWindow::ClassId);
}

}  // namespace QB50
