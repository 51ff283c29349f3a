// The game's callbacks: window, video mode, the cursor window, the game window's class, the main loop script and
// the engine's show-piece on the root screen; input, updates and drawing go through the window manager.
#include "game/shell/game_callbacks.h"

#include "core/app/application.h"
#include "core/render/animated_texture.h"
#include "core/render/renderer.h"
#include "core/render/sprite.h"
#include "core/render/test_pattern.h"
#include "core/render/text_graphic.h"
#include "core/render/texture.h"
#include "core/resources/asset_manager.h"
#include "core/resources/file.h"
#include "core/resources/string_table.h"
#include "core/runtime/app_services.h"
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
#include "platform/framework.h"

#include <vector>

using namespace QB50;

namespace {

// The engine's show-piece on the root screen: a sprite tree and an animated texture playing its timeline, and,
// for a tree without the game's screens, vector text with markup over the renderer's test pattern and the demo
// images. A game sees it behind its menus until one of its screens shows (which covers it).
class TDemoWindow : public TWindow {
 public:
  explicit TDemoWindow(bool full) : full_(full) {}
  void Draw() override;

 private:
  bool full_;
};

bool FullscreenInBackground() {
  TApplication* app = TApplication::Instance();
  return app && app->IsFullscreen() && !app->IsForeground();
}
}  // namespace

// The demo's preload list: the spinner animation and an atlas of two demo images load in the background.
void StartDemoPreload() {
  TWindowManager* wm = TWindowManager::Instance();
  if (TWindowScript* script = wm ? wm->GetScript() : nullptr) script->_Load("scripts/preload.lua", "demo");
}

bool GameInit(const char*) {
  TApplication* app = TApplication::Instance();
  if (!app) return false;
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
  SetSetting("virtualvram", "25165824");
  RegisterShellWindowClasses();
  GameObject::Instance().LoadGameStates();
  // A scripted run's report shows the game's state, screens and scenes.
  InstallGameStateReport();
  TWindowManager* wm = TWindowManager::Instance();
  if (!wm) return false;
  if (TWindow* screen = wm->GetScreen()) {
    auto* demo = new TDemoWindow(!FileExists(str("config/screens.xml")));
    demo->SetSize(screen->GetWidth(), screen->GetHeight());
    screen->AddChild(demo, true);
  }
  // The game's menus and dialogs are driven from its main loop script, which creates the game window: without
  // it no window would ever open, so the start-up fails (the script host has logged why).
  TWindowScript* script = wm->GetScript();
  if (!script || !script->RunFile(str("scripts/mainloop.lua"))) return false;
  StartDemoPreload();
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
  // The game window's steps this frame follow from the time since the last frame.
  if (TAppServices* services = AppServices()) TFrameStepTimer::Instance().Update(float(services->GetTimer()));
  if (TWindowManager* wm = TWindowManager::Instance()) wm->Update();
  (void)elapsedSeconds;
  return true;
}

static std::vector<TTexturePtr> gDemoTextures;  // released by the shutdown callback, while the renderer still exists

void DrawDemoImages() {
  static const struct {
    const char* name;
    float x, y, alpha, scale, angle;
  } kImages[] = {{"images/tile.png", 160, 560, 1.0f, 1.0f, 0.0f},
                 {"images/badge.png", 360, 560, 1.0f, 1.5f, 0.3f},
                 {"images/banner.png", 640, 560, 0.8f, 1.0f, 0.0f}};
  Begin2dGuard guard;
  if (!guard.IsBegun()) return;
  // The cache holds textures only while someone does: held here, each image is decoded once, not per frame.
  if (gDemoTextures.empty())
    for (const auto& image : kImages) gDemoTextures.push_back(TTexture::Get(image.name));
  for (size_t i = 0; i < gDemoTextures.size(); ++i)
    if (const TTexturePtr& texture = gDemoTextures[i])
      texture->DrawAt(kImages[i].x, kImages[i].y, kImages[i].alpha, kImages[i].scale, kImages[i].angle, 0);
}

namespace {

// The demo's text, drawn over its images: a title and a paragraph with markup.
std::unique_ptr<TTextGraphic> g_demoTitle, g_demoParagraph;

void DrawDemoText(const TVec2& title, const TVec2& paragraph) {
  if (!g_demoTitle) {
    g_demoTitle.reset(TTextGraphic::Create(str("<outline color=\"#7a2e0e\" size=\"3\">Quaybridge</outline>"), 1024,
                                           90, TTextGraphic::kCenter, str("fonts/serif.mvec"), 72,
                                           TColor(1.0f, 0.9f, 0.55f, 1)));
    g_demoParagraph.reset(TTextGraphic::Create(
        str("A <b>point-and-click</b> adventure engine drawing <i>vector text</i> in "
            "<font color=\"#7fd0ff\">colour</font>, <u>underlined</u>, with <a id=\"demo\" color=\"#ffcc33\">links</a> "
            "and <outline color=\"#000000\" size=\"2\">outlined words</outline> over the pictures, "
            "wrapped to its box and sharp at every size.<br pad=\"6\"><font size=\"18\" face=\"fonts/serif.mvec\">"
            "Serif at 18 pixels<tab pos=\"420\">after a tab stop</font>"),
        860, 200, 0, str("fonts/default.mvec"), 26, TColor(1, 1, 1, 1)));
  }
  Begin2dGuard guard;
  if (!guard.IsBegun()) return;
  g_demoTitle->Draw(&title, 768, 1, 1, TTexturePtr());
  g_demoParagraph->Draw(&paragraph, 768, 1, 1, TTexturePtr());
}

// A small sprite tree: a tile carrying two badges, one under it (negative layer) and one over it, turned and
// scaled with their parent.
TSpritePtr g_demoSprites;

void DrawDemoSprites(const TVec2& at) {
  if (!g_demoSprites) {
    g_demoSprites = TSprite::Create(0, TTexture::Get(str("images/tile.png")));
    g_demoSprites->localSpec = TDrawSpec(at, 1, 1.2f);
    g_demoSprites->localSpec.transform.Rotate(0.2f);
    for (int layer : {1, -1}) {
      TSpritePtr badge = TSprite::Create(layer, TTexture::Get(str("images/badge.png")));
      badge->localSpec = TDrawSpec(TVec2(layer * 36.0f, layer * 20.0f), 1, 0.5f);
      g_demoSprites->AddChild(badge);
    }
    g_demoSprites->SortChildren();
  }
  Begin2dGuard guard;
  if (guard.IsBegun()) g_demoSprites->Draw(TDrawSpec(), -1);
}

// The frame of a timeline at a time: shown key frames last their time, and the timeline starts over at its
// end (the demo's timelines end in a jump back to their first key frame).
int TimelineFrameAt(const TKeyFramedAnimation& timeline, uint32_t ms) {
  uint32_t total = uint32_t(timeline.GetDuration() * 1000.0f + 0.5f);
  if (total == 0) return 0;
  uint32_t t = ms % total;
  for (const T2dKeyFrame& k : timeline.GetKeyFrames()) {
    if (k.kind != T2dKeyFrame::ShowFrame && k.kind != T2dKeyFrame::NoAction) continue;
    uint32_t time = uint32_t(timeline.GetKeyFrameTime(k, T2dKeyFrame::NotGiven));
    if (t < time) return k.frame;
    t -= time;
  }
  return 0;
}

// The preloaded spinner animation, playing its "spin" timeline once it has loaded. The preloader holds it.
void DrawDemoAnimation(const TVec2& at) {
  TAssetManager* assets = GetAssetManager();
  TApplication* app = TApplication::Instance();
  if (!assets || !app) return;
  TAssetPtr asset = assets->LoadAsset("anim/spinner", false);
  if (!asset || !asset->IsKindOf(&TAnimatedTexture::GetClassId) || asset->loadState.load() != TAsset::Loaded) return;
  auto spinner = std::static_pointer_cast<TAnimatedTexture>(asset);
  const auto& timelines = spinner->GetData().timelines;
  auto spin = timelines.find("spin");
  if (spin == timelines.end()) return;
  spinner->SetFrame(TimelineFrameAt(*spin->second, app->GetTimer()));
  Begin2dGuard guard;
  if (guard.IsBegun()) spinner->DrawAt(at.x, at.y, 1.0f, 1.5f, 0.0f, 0);
}

}  // namespace

void TDemoWindow::Draw() {
  if (full_) {
    DrawTestPattern();
    DrawDemoImages();
    DrawDemoText(TVec2(0, 410), TVec2(82, 520));
    DrawDemoSprites(TVec2(900, 690));
    DrawDemoAnimation(TVec2(960, 450));
    return;
  }
  // Beside the menu, which fills the middle of the screen; a game screen in front covers all of it. The game's
  // own texts (laid out once into textures) stand for the vector text here: drawn afresh on every frame, a
  // page of it would cost the menu more than the rest of the frame.
  if (GameObject::Instance().CurrentSceneScreen()) return;
  DrawDemoSprites(TVec2(110, 110));
  DrawDemoAnimation(TVec2(920, 105));
}

bool GameRender() {
  if (FullscreenInBackground()) return false;
  if (TWindowManager* wm = TWindowManager::Instance()) wm->Draw();
  return true;
}

void GameShutdown() {
  gDemoTextures.clear();
  g_demoTitle.reset();
  g_demoParagraph.reset();
  g_demoSprites.reset();
  TTemplateStore::Destroy(TTemplateStore::Instance());
  DestroyCursorWindow();
  GameObject::Instance().ClearGameStates();
  SceneStore::Destroy();
  TTextureCache::Destroy();
  UserProfiles::Destroy();
}
