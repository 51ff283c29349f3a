// Fuzz target: the small text forms of the talking objects. The first line of the input is a machine state,
// the rest a click-action list (whose conditions are answered by their length) and, after a NUL, a "groups"
// list, and after a second NUL a melody duration list. The action found is part of the list (or "click") and holds
// no ';'; the groups read write back to a list that reads to the same entries; the durations belong to kinds 7
// down to 1 without a gap and write back to a list that reads to the same durations. The whole input is also
// read as a knob's scroll message: a message is "p:" and more than four characters, and its point is two finite
// numbers.
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/runtime/str_format.h"
#include "fuzz/fuzz_target.h"
#include "game/content/dialog_launcher.h"
#include "game/content/interface_objects.h"
#include "game/content/personage.h"
#include "game/minigames/melody.h"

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
          std::string("\0\0" "100;200;300;400;500;600;700;800;", 34),
          std::string("\0\0" "99999999999;-5;x;;", 20),
          std::string("\0\0" "100;200", 9),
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
  const std::string rest = nul == std::string::npos ? std::string() : input.substr(nul + 1);
  const size_t second = rest.find('\0');
  const std::string groupsText = rest.substr(0, second);
  const std::string timesText = second == std::string::npos ? std::string() : rest.substr(second + 1);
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

  const std::map<int32_t, int32_t> times = ParseMelodyTimes(str(timesText.c_str()));
  if (times.empty() || times.size() > 7 || times.rbegin()->first != 7 || times.begin()->first != 8 - int(times.size()))
    abort();
  std::string timesWritten;
  for (auto it = times.rbegin(); it != times.rend(); ++it) timesWritten += std::to_string(it->second) + ";";
  if (ParseMelodyTimes(str(timesWritten.c_str())) != times) abort();
  return 0;
}
