// Fuzz target: a dialog file of the window scripts: Lua that builds windows from style tables through the UI
// library (MakeDialog, Window{...}, Button{...}, AppendStyle and the rest), as the menus' files do. Every window
// type of the engine is known; the windows made are laid out, updated and drawn on the recording device. Each
// input gets a window manager and script of its own, so nothing one input's script changed reaches the next.
#include <memory>
#include <string>

#include "core/runtime/app_services.h"
#include "core/runtime/clock.h"
#include "core/services/xsell_window.h"
#include "core/ui/modal_window.h"
#include "core/ui/window_manager.h"
#include "core/ui/window_script.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/lua_limits.h"
#include "fuzz/recording_renderer.h"
#include "tests/stand_in_app.h"

using namespace QB50;

namespace {

int32_t gNow = 1000;
int32_t Now() { return gNow; }

}  // namespace

std::vector<std::string> FuzzSeeds() {
  return {
      // The demo's options dialog and the library's own kinds.
      "MakeDialog{ Window{ name = 'options', w = kMax, h = kMax } }",
      "MakeDialog{\n  Window{ name = 'panel', x = kCenter, y = kCenter, w = 200, h = 100 },\n}\n",
      "MakeDialog{\n  AppendStyle{ h = 20 },\n  Window{ name = 'outer', w = 300, h = 200,\n"
      "    Window{ name = 'inner', x = kMax - 10, w = 50, align = kHAlignRight },\n  },\n}\n",
      "MakeDialog{ Window{ name = 'w', x = 20, y = 30, w = 400, h = 300,\n"
      "  Button{ name = 'ok', x = 10, y = 10, w = 80, h = 24, label = 'OK', close = 1, image = 'images/b' },\n"
      "  Text{ name = 't', x = 10, y = 50, w = 300, h = 40, label = 'Hello <b>there</b>', font = 'f', flags = 3 },\n"
      "  Bitmap{ name = 'b', x = 0, y = 100, image = 'images/none', scale = 0.5 },\n"
      "  Slider{ name = 's', x = 10, y = 200, w = 200, h = 16, min = 0, max = 10, value = 3 },\n"
      "  TextEdit{ name = 'e', x = 10, y = 240, w = 200, h = 20, maxlen = 8, text = 'abc' },\n"
      "  XSellWindow{ name = 'x', w = 100, h = 100, url = 'xsell/index.xml' },\n"
      "} }\nSetLabel('t', 'changed'); SetPosition('ok', kCenter, kMax - 10)",
      "MakeDialog{ Window{ name = 'a', x = 160000 - 10, w = -100, align = 2 + 8, y = 80000 + 12, h = 160000 - 20 } }",
      "MakeDialog{ AppendStyle{ parent = { font = 'x' } }, Text{ label = 123 }, Window{ Window{ Window{} } } }",
      "GenericCreate({ typename = 'Nope' }); PopWindow(); PopWindow()",
      "MakeDialog{ Window{ name = 1, w = 'x', h = {}, x = 0/0, y = 1/0 } }",
      ""};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static test::StandInApp app;
  static const bool setUp = [] {
    SetAppTimerSource(&Now);
    SetAppServices(&app);
    SetFuzzLuaLimits();
    return true;
  }();
  (void)setUp;
  TRenderer* renderer = RecordingRenderer();
  gNow = 1000;
  app.wm = new TWindowManager();
  auto* screen = new TScreen();
  app.wm->SetScreen(screen);
  screen->SetSize(1024, 768);
  auto* script = new TWindowScript();
  app.wm->SetScript(script);
  app.wm->RegisterWindowType(str("XSellWindow"), TXSellWindow::GetClassId());
  if (script->DoLuaString(str("PushModal('fuzz')"))) {
    script->DoLuaString(str(reinterpret_cast<const char*>(data), int(size)), int(size));
    for (int i = 0; i < 3; ++i) {
      gNow += 10;
      app.wm->Update();
    }
    renderer->BeginDraw();
    app.wm->Draw();
    renderer->EndDraw();
  }
  delete app.wm;
  app.wm = nullptr;
  return 0;
}
