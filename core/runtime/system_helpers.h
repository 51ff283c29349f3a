// Small system helpers shared across the engine: absolute paths, folder listing, the desktop and per-game
// data folders and new GUIDs. Paths are UTF-8 with "/" separators; folder results end with "/".
#pragma once

#include <cstdint>

#include "core/runtime/str.h"
#include "platform/system.h"

namespace QB50 {

// The absolute form of a path: relative paths are taken from the current folder, "." and ".." are resolved
// without touching the disk, and "\" counts as a separator. Empty when the path is empty or the current folder
// cannot be read.
str GetFullPath(const str& path);

// Lists the entries of one folder, never "." or "..".
class TDirIterator {
 public:
  TDirIterator() = default;
  explicit TDirIterator(const str& folder) { Open(folder); }
  ~TDirIterator() = default;
  TDirIterator(const TDirIterator&) = delete;
  TDirIterator& operator=(const TDirIterator&) = delete;

  // Closes a listing still open and starts a new one; an empty name or an unreadable folder gives no entries.
  // The folder may end with "/" or "\" or not.
  void Open(const str& folder);
  // The next entry's name. Without isDirectory, folders are skipped; with it, every entry comes and
  // *isDirectory tells whether it is a folder. False (and the listing closes) at the end.
  bool Next(str& name, bool* isDirectory = nullptr);

 private:
  Platform::DirListing listing_;
};

// The desktop folder (created when missing) with a trailing "/", copied into buffer. 0 on success; the needed
// size when the text and its terminator do not fit in size bytes (nothing is written); -1 when buffer is null or
// no desktop folder is known.
int GetDesktopPath(char* buffer, int size);

// The asset tree's folder: "assets" beside the program (the program runs in its own folder), or the folder a
// command line named. No trailing "/".
str GetAssetFolder();
void SetAssetFolder(const str& folder);

// The game of an asset tree that names itself (another game than the program's own) runs as an instance of its
// own: this name joins the installation's in the instance name, so one copy of each game runs at a time and the
// games run side by side. Empty, the default: the program's own game, one copy per installation.
str GetOwnInstanceName();
void SetOwnInstanceName(const str& name);

// A name that becomes a folder name (the game's, the publisher's): trimmed of blanks, and kept only when it is
// made of letters, digits, space, "_", "." and "-" (bytes of non-ASCII characters count as letters) and is
// neither "." nor ".."; otherwise the fallback.
str FolderNameOr(const char* name, const char* fallback);

// The per-game data folder: the user data root, the publisher folder (the setting "publisher" + "/"; nothing
// when it is empty; "Zanbrook/" when it is absent), gameName and "/". The publisher and the game name pass
// FolderNameOr, with the defaults "Zanbrook" and "Quaybridge Application". The publisher and game folders are
// created. All-users data (common) lives in the same per-user root. Results as GetDesktopPath; -1 also for a null
// gameName.
int GetAppDataPath(bool common, const char* gameName, char* buffer, int size);

// A new random GUID as four 32-bit words: Data1, Data2 and Data3 together, then Data4 in two words.
struct TGuid {
  uint32_t words[4] = {0, 0, 0, 0};
};
void NewGuid(TGuid& out);

}  // namespace QB50
