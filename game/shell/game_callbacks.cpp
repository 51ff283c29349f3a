// The game's callbacks: window, video mode, the cursor window, the game window's class and the main loop script;
// input, updates and drawing go through the window manager.
#include "game/shell/game_callbacks.h"

#include "core/app/application.h"
#include "core/app/frame_loop.h"
#include "core/render/texture.h"
#include "core/resources/file.h"
#include "core/resources/string_table.h"
#include "core/runtime/app_services.h"
#include "core/runtime/log.h"
#include "core/runtime/str_format.h"
#include "core/runtime/system_helpers.h"
#include "core/runtime/settings.h"
#include "core/ui/modal_window.h"
#include "core/ui/window_manager.h"
#include "core/ui/window_script.h"
#include "game/scene/template_store.h"
#include "game/scene/texture_cache.h"
#include "game/shell/frame_step_timer.h"
#include "game/shell/game_object.h"
#include "game/shell/game_report.h"
#include "game/shell/game_settings.h"
#include "game/shell/profiles.h"
#include "game/shell/shell_windows.h"
#include "game/shell/scene_store.h"
#include "game/shell/game_window.h"
#include "game/shell/media_services.h"
#include "platform/framework.h"

using namespace QB50;

namespace {

bool FullscreenInBackground() {
  TApplication* app = TApplication::Instance();
  return app && app->IsFullscreen() && !app->IsForeground();
}

// What every game's tree holds: the pointer's pictures and the main loop script, which opens the game's windows.
constexpr const char* kCursorScene = "scenes/cursor/cursor.sxm";
constexpr const char* kMainLoopScript = "scripts/mainloop.lua";

// Why the game cannot start, in the log and on standard error; the start-up then fails.
bool CannotStart(const str& why) {
  LogWriteAndTell(str("ERROR: The game cannot start: ") + why);
  return false;
}
}  // namespace

bool GameInit(const char*) {
  TApplication* app = TApplication::Instance();
  if (!app) return false;
  // Before a window opens: a tree without these is no game.
  for (const char* file : {kCursorScene, kMainLoopScript})
    if (!FileExists(str(file)))
      return CannotStart(StrPrintf("%s: no such file in the asset tree %s", file, GetAssetFolder().CStr()));
  // The title is the string table's; a table without one keeps the title the settings gave.
  if (TStringTable* strings = app->GetStringTable()) {
    strings->quiet = true;
    const str title = strings->GetString(str("windowtitle"));
    strings->quiet = false;
    if (title != str("#####")) SetSetting("windowtitle", title);
  }
  if (GetSetting("windowtitle").IsEmpty()) SetSetting("windowtitle", GetSetting("gamename", "Quaybridge"));
  DeclareSessionMetrics();
  UserProfiles::Create()->ApplyVideoSettings();
  // Until the cursor window exists the pointer shows the built-in picture, hot spot at the arrow's tip.
  app->SetCursorImage(TTexture::Get(kSystemCursorName), 0, 0);
  TTextureCache::Create();
  SceneStore::Create();
  // The game's own cursor; until its scene shows one the system cursor stays.
  CreateCursorWindow();
  SetGameCursor(kCursorInterface, str("loading"));
  if (TGameCursorWindow* cursor = GetCursorWindow(); cursor && !cursor->GetScene())
    return CannotStart(StrPrintf("%s: no scene (a scene element with its resources) could be read from it", kCursorScene));
  SetSetting("virtualvram", "25165824");
  RegisterShellWindowClasses();
  GameObject::Instance().LoadGameStates();
  // A scripted run's report shows the game's state, screens and scenes.
  InstallGameStateReport();
  // The session's request to end (SIGTERM, Ctrl+C) is a quit the player confirmed.
  SetQuitRequestHook([] { GameObject::Instance().QuitWithoutAsking(); });
  TWindowManager* wm = TWindowManager::Instance();
  if (!wm) return false;
  // The game's menus and dialogs are driven from its main loop script, which creates the game window: without
  // it no window would ever open, so the start-up fails.
  TWindowScript* script = wm->GetScript();
  str why;
  if (!script) return CannotStart(str(kMainLoopScript) + str(": no script host"));
  if (!script->RunFile(str(kMainLoopScript), &why)) return CannotStart(why);
  // A main loop stopped by an error (a script past its time limit) would leave a game without its menus: the
  // game ends instead, saved, as a quit does.
  script->SetCoroutineLostHook([] {
    LogWriteAndTell(StrPrintf("ERROR: The game's main loop (%s) stopped with an error (see the log above): the game "
                              "ends.",
                              kMainLoopScript));
    GameObject::Instance().QuitWithoutAsking();
  });
  return true;
}

bool GameOnEvent(TInputEvent* event) {
  // A game in play asks the player first; a request it declines (the question is already open, or the game is
  // not in play) goes on to the window manager alone, which resumes the window script with it.
  if (event->kind == kEventClose) GameObject::Instance().OnQuitRequest();
  if (event->kind == kEventFullscreen)
    if (UserProfiles* profiles = UserProfiles::Instance()) profiles->StoreFullScreen();
  if (TWindowManager* wm = TWindowManager::Instance()) wm->HandleEvent(event);
  return true;
}

bool GameUpdate(float elapsedSeconds) {
  if (FullscreenInBackground()) return false;
  // The game window's steps this frame follow from the time since the last frame; a stepped run's time goes on
  // by one step a frame, so it takes one step a frame, whatever the machine's speed.
  static_assert(float(TApplication::kStepMs) == TFrameStepTimer::kStepMs);
  if (TAppServices* services = AppServices()) TFrameStepTimer::Instance().Update(float(services->GetTimer()));
  if (TWindowManager* wm = TWindowManager::Instance()) wm->Update();
  (void)elapsedSeconds;
  return true;
}

bool GameRender() {
  if (FullscreenInBackground()) return false;
  if (TWindowManager* wm = TWindowManager::Instance()) wm->Draw();
  return true;
}

void GameShutdown() {
  // The music and ambience let go of their sounds while the sound manager is still there.
  MediaServices().Release();
  TTemplateStore::Destroy(TTemplateStore::Instance());
  DestroyCursorWindow();
  GameObject::Instance().ClearGameStates();
  SceneStore::Destroy();
  TTextureCache::Destroy();
  UserProfiles::Destroy();
}
