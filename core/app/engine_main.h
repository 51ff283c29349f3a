// The engine's entry: command-line switches, start-up in its fixed order, the frame loop and the shutdown.
#pragma once

#include <string>
#include <vector>

#include "core/app/platform.h"
#include "core/runtime/str.h"

namespace QB50 {

// Runs the whole engine and returns the process exit code: 0 after a normal quit and when another copy runs,
// -1 for a bad host window or a failed window creation, non-zero when the frame loop cannot start.
// Besides the engine's switches the developer switch "--frames N --screenshot PATH" runs N frames, saves the
// last picture as PNG and quits (without a display the headless video drivers are used), and the test switch
// "--ca-file FILE" has the HTTP client trust the certificates of that file for the run.
int EngineMain(void* instance, void* prevInstance, const char* commandLine, int showCommand, TGameInitFn init,
               TGameEventFn event, TGameDrawFn draw, TGameUpdateFn update, TGameShutdownFn shutdown,
               bool allowMultiple);

// Loads the test harness module from the program folder and calls its "TestHook" with the command line's
// address; 0 when it is missing.
int CallHarnessTestHook(const char* commandLine);
bool CallInitCallback(const char* commandLine, TGameInitFn init);

// Settings given after "options=": key=value pairs joined by "&", ended by a blank or the end.
void ApplyCommandLineOptions(const char* commandLine);
// The "--cheat" code: from one character after the switch up to the first blank; false without the switch.
bool ParseCheatCode(const char* commandLine, str& code);
// The "-wd=" folder: quoted up to the closing quote, else up to the first blank; false without the switch.
bool ParseWorkingFolder(const char* commandLine, str& folder);
// A path after a switch, read as "-wd=" is.
bool ParseSwitchPath(const char* commandLine, const char* name, str& path);
// The text after a switch up to the first blank (or the end); false when the switch is absent.
bool ParseSwitchWord(const char* commandLine, const char* name, str& value);
// Walks the top level of the file map and adds the handler of every ".znmod" module but "earlylook.znmod" to
// the game state, in name order.
void LoadGameStatePlugins();

// One of the program's own "--" switches and the value that follows it as the next argument.
struct TProgramSwitch {
  enum Value { kNone, kCount, kNumber, kText };
  const char* name;
  Value value;  // kCount a whole number from 1, kNumber one from 0 to 4294967295, kText any word
  const char* shown;  // how the value is named in the list of switches ("N", "FILE")
};
// The engine's "--" switches: the developer's and the tests' (frames, pictures, scripted runs, seeds,
// certificates) and the switches of the engine's own command line that begin with "--".
const std::vector<TProgramSwitch>& EngineSwitches();
// Checks the arguments before anything starts: every one that begins with "--" is one of the switches (those
// of the engine's own command line may go on, as "--cheat=CODE" does) and has the value it needs. The other
// words ("options=", "-wnd=" and the rest) are left to the engine. False with one line that names the switch
// and lists the switches there are.
bool CheckProgramSwitches(int argc, const char* const* argv, const std::vector<TProgramSwitch>& switches,
                          std::string& error);

// The command line of a process's arguments, joined with blanks. An argument with a blank is quoted: after
// its first "=" when it has one (so -wd=/a b keeps its folder whole), else as a whole.
str BuildCommandLine(int argc, const char* const* argv);

}  // namespace QB50
