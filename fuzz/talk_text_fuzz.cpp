// Fuzz target: the small text forms of the talking objects. The first line of the input is a machine state,
// the rest a click-action list (whose conditions are answered by their length) and, after a NUL, a "groups"
// list. The action found is part of the list (or "click") and holds no ';'; the groups read write back to a
// list that reads to the same entries. The whole input is also read as a knob's scroll message: a message is
// "p:" and more than four characters, and its point is two finite numbers.
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/runtime/str_format.h"
#include "fuzz/fuzz_target.h"
#include "game/content/dialog_launcher.h"
#include "game/content/interface_objects.h"
#include "game/content/personage.h"

using namespace QB50;

std::vector<std::string> FuzzSeeds() {
  return {"idle\nidle:talk;::click",
          "idle\nidle:taskComplete(t1):open;::look",
          "open\nreopen:x;open:existInventory(key):go;::stay",
          "told\n::first;told::;x:y",
          "\n::",
          std::string("s\ns:a:b:c;\0coins,10;key,1;", 27),
          std::string("s\n;;;\0coins,10;key", 19),
          std::string("\0,;,,;-5;name,99999999999;", 26),
          "p:0,200",
          "p:12",
          "p:1e999,-3",
          "p:nan,inf",
          "p: 4 , 5 ,6"};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  TVec2 point;
  const str message(input.c_str());
  const bool isMessage = ParseKnobMessage(message, &point);
  if (isMessage && (message.Length() <= 4 || input.compare(0, 2, "p:") != 0)) abort();
  if (!std::isfinite(point.x) || !std::isfinite(point.y)) abort();
  if (!isMessage && (point.x != 0 || point.y != 0)) abort();
  const size_t nul = input.find('\0');
  const std::string talk = input.substr(0, nul);
  const std::string groupsText = nul == std::string::npos ? std::string() : input.substr(nul + 1);
  const size_t line = talk.find('\n');
  const std::string state = talk.substr(0, line == std::string::npos ? 0 : line);
  const std::string list = line == std::string::npos ? talk : talk.substr(line + 1);

  // The engine's strings end at a NUL: the forms are read as the scene files give them.
  const str action = ResolveClickAction(str(list.c_str()), str(state.c_str()),
                                        [](const str& condition) { return condition.Length() % 2 == 0; });
  const std::string found = action.CStr();
  if (found.find(';') != std::string::npos) abort();
  if (found != "click" && list.find(found) == std::string::npos) abort();

  const std::map<str, int32_t> groups = ParseItemGroups(str(groupsText.c_str()));
  std::string written;
  for (const auto& [name, value] : groups) {
    if (std::string(name.CStr()).find_first_of(",;") != std::string::npos) abort();
    written += std::string(name.CStr()) + "," + std::to_string(value) + ";";
  }
  if (ParseItemGroups(str(written.c_str())) != groups) abort();
  return 0;
}
