// The settings store: the engine's one process-wide table of named text settings, read with a default,
// filled from "assets/settings.xml", the game, the command line and defaults.
#pragma once

#include <cstdint>
#include <functional>

#include "core/runtime/str.h"

class TiXmlDocument;

namespace QB50 {

// The stored value, or def when the name is absent. A present empty value comes back empty, not as def.
str GetSetting(str name, str def = str());

// GetSetting(name, "") read as a decimal integer with atoi's rules (leading blanks, optional sign, digits up
// to the first other character); non-zero is true. So "1", "-1", " 7" are true; "0", "", "true" are false.
bool GetSettingBool(str name);

// Inserts or replaces. Setting "encryptionkey", "cheatcode", "computerid" (or "cheatmode" itself)
// re-evaluates "cheatmode"; then the changed-setting hook, when one is installed, sees the change.
void SetSetting(str name, str value);

// Start-up: makes the calling thread the main thread, records "exepath", "programdir" (ending with "/") and
// "startupdir", moves the current folder to the program folder and loads "assets/settings.xml" from there.
// A missing or malformed file leaves the store without its entries; nothing is logged.
void LoadSettingsFile();

// Reads settings documents by engine file name. The file layer installs one at start-up, so that
// "::assets/settings.xml" is read through it; with none installed, names are plain disk paths.
using SettingsDocumentLoader = bool (*)(TiXmlDocument& doc, const char* name);
void SetSettingsDocumentLoader(SettingsDocumentLoader loader);

// Reads one settings document (through the installed loader, else from a disk path): "cheatmode" is re-evaluated, then every child element of the
// root sets the setting of its name to its text (empty when it has none); attributes, comments and nested
// elements are ignored and a repeated name wins last. False, with nothing set, when the file cannot be loaded.
bool LoadSettingsFrom(const char* path);

// Sets "cheatmode" to "1" only when "cheatcode" holds the code made for this "computerid" under this
// "encryptionkey", else "0". Written directly: the changed-setting hook does not see it.
void UpdateCheatMode();

// The reaction to a changed setting (the platform's OnSettingChanged). The application installs it once its
// platform exists and removes it (an empty function) before the platform goes; settings set while none is
// installed cause no reaction. It runs on the setting thread with no store lock held, so it may set settings.
using SettingChangedHook = std::function<void(str name, str value)>;
void SetSettingChangedHook(SettingChangedHook hook);

// Calls fn for every setting in name order, over a snapshot: fn may read or set settings itself.
void ForEachSetting(const std::function<void(const str& name, const str& value)>& fn);

// Removes every entry (the application's teardown).
void ClearSettings();

// A number that moves on with every change to the store (never back, never 0): a reader that saw the same
// number before has nothing new to read.
uint64_t SettingsGeneration();

}  // namespace QB50
