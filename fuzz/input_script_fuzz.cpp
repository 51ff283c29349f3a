// Fuzz target: an "--input" script of scripted player actions, parsed and played to its end as the frame loop
// takes its messages frame by frame.
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "platform/input_script.h"

std::vector<std::string> FuzzSeeds() {
  return {
      "# a walk through the menu\nwait 3\nmove 10 20\nclick 512 384\nrclick 0 0\npress 5 5\nrelease 6 6\n"
      "drag 1 2 300 400\nkey ctrl-alt-shift-F12\nkey Enter\nkey a\nkey 7\ntext \"h\\\"i\\\\ \xC3\xA4\"\nwait 32767\n"
      "key PageDown\n",
      "wait -5\nclick 40000 1\n",
      "key ctrl-\ntext \"unterminated\nmove 1\n",
      "\n\n   \n#\nwait 0\nwait 2147483648\n",
      "",
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string script(reinterpret_cast<const char*>(data), size);
  std::vector<Platform::InputStep> steps;
  std::string error;
  if (!Platform::ParseInputScript(script, steps, error)) {
    if (error.empty()) abort();  // a refused script always says why
    return 0;
  }
  // Frames are visited where steps start, as a long wait would be played out frame by frame.
  std::vector<int> frames;
  for (const Platform::InputStep& step : steps) frames.push_back(step.frame);
  Platform::InputPlayer player(std::move(steps));
  Platform::WindowMessage message;
  size_t taken = 0;
  for (int frame : frames)
    while (player.Take(frame, message)) ++taken;
  int x = 0, y = 0;
  player.GetPointer(x, y);
  if (player.StepsDone() != player.StepCount()) abort();  // every step is played by its own frame
  (void)taken;
  return 0;
}
