// Fuzz target: a preload list as a loading screen runs it: the Lua file (the input up to a NUL byte) run by the
// preloader in its private state over a small asset tree, and the list of the table named after the NUL (the
// demo's "demo" when none is named) selected, started and polled for its progress.
#include <cstring>
#include <string>

#include "core/resources/asset_loader.h"
#include "core/resources/file_map.h"
#include "core/runtime/settings.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/lua_limits.h"

using namespace QB50;

namespace {

const char* const kTree[] = {"anim/spinner.xml", "anim/spinner/0.png", "images/tile.png", "images/badge.jpg",
                             "images/menu/back.png", "sounds/click.ogg", "scripts/mainloop.lua"};
const char kFileText[] = "0123456789abcdef";

}  // namespace

std::vector<std::string> FuzzSeeds() {
  const std::string demo =
      "-- The demo's preload list: the spinner animation on its own, and two of the demo images packed into an "
      "atlas.\ndemo = {\n  \"anim/spinner\",\n  AsAtlas{ name = \"demo_atlas\", \"images/tile\", \"images/badge\" },\n}\n";
  return {demo,
          "menu = { 'images/', '-images/menu*', 'sounds/*', function() SetFlags('images/', 'slow') end }" + std::string(1, '\0') + "menu",
          "list = { AddTree = nil, 'anim', { 'images/tile' }, AsAtlas{ AsAtlas{ 'images' } }, 42, false }" +
              std::string(1, '\0') + "list",
          "demo = 'not a table'",
          "demo = {} for i = 1, 100 do demo[i] = 'images/' .. i end",
          "while true do end",
          "demo = {} demo[1] = demo",
          "demo = { '-*', '', '/', '..', 'anim/spinner/../../images' }",
          ""};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool setUp = [] {
    for (const char* name : kTree) RegisterMemoryFile(str(name), kFileText, sizeof kFileText - 1);
    SetSetting(str("assetloaderdelay"), str("0"));
    SetFuzzLuaLimits();
    return true;
  }();
  (void)setUp;
  static const char kEmpty = 0;
  const char* text = reinterpret_cast<const char*>(data);
  const size_t scriptSize = strnlen(text, size);
  const str script("scripts/fuzz_preload.lua");
  RegisterMemoryFile(script, scriptSize ? text : &kEmpty, static_cast<unsigned long>(scriptSize));
  const str table = scriptSize + 1 < size ? str(std::string(text + scriptSize + 1, size - scriptSize - 1).c_str())
                                          : str("demo");
  {
    TAssetLoader loader;
    if (loader.RunScript(script, table)) {
      loader.Start();
      loader.GetProgress();
    }
  }
  RegisterMemoryFile(script, nullptr, 0);
  return 0;
}
