// System helpers over the platform layer.
#include "core/runtime/system_helpers.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/runtime/settings.h"
#include "platform/paths.h"

namespace QB50 {

// Turns paths into absolute ones by text alone, walks folder entries, builds the user's folder
// paths and packs GUID bytes, leaving the file system work to the platform layer. The two
// functions that fill a caller's buffer share one result rule: 0 when the text was copied, -1 on
// failure, otherwise the size the buffer needs. The asset folder and the instance name live in
// function-local statics, so a setter changes what later getter calls return. A directory walk is
// Open followed by Next until it returns false.
str GetFullPath(const str& path) {
  std::string in = path.CStr();
  if (in.empty()) return str();
  for (char& c : in) {
    if (c == '\\') c = '/';
  }
  std::string full = in;
  if (in[0] != '/') {
    std::string cwd = Platform::GetCurrentFolder();
    if (cwd.empty()) return str();
    full = cwd + "/" + in;
  }
  // Taken before the split, which drops empty parts and with them the final slash.
  const bool trailing = full.back() == '/';
  std::vector<std::string> parts;
  size_t pos = 0;
  // The bound is inclusive because substr at exactly size() is valid and yields an empty part; the
  // next pos is then size() + 1 and ends the loop.
  while (pos <= full.size()) {
    size_t next = full.find('/', pos);
    if (next == std::string::npos) next = full.size();
    std::string part = full.substr(pos, next - pos);
    if (part == "..") {
      // A ".." at the root is dropped: "/a/../../b" pushes a, pops it, ignores the second ".." and
      // gives "/b".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    pos = next + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  // One slash covers both cases, so "/" stays "/" and does not become "//".
  if (out.empty() || trailing) out += "/";
  return str(out.c_str());
}

// --- TDirIterator -----------------------------------------------------------------------------------------

void TDirIterator::Open(const str& folder) {
  // Closing first means an empty folder name leaves no earlier listing for Next to continue.
  listing_.Close();
  std::string f = folder.CStr();
  if (f.empty()) return;
  // The listing takes the folder itself; a trailing separator of either kind names the same folder.
  while (f.size() > 1 && (f.back() == '/' || f.back() == '\\')) f.pop_back();
  listing_.Open(f.c_str());
}

// A null isDirectory is also a filter: folders are then skipped and only other entries are
// returned. The name is left untouched when the walk ends.
bool TDirIterator::Next(str& name, bool* isDirectory) {
  if (!listing_.IsOpen()) return false;
  std::string entry;
  bool dir = false;
  while (listing_.Next(entry, dir)) {
    if (entry == "." || entry == "..") continue;
    if (isDirectory == nullptr && dir) continue;
    name = str(entry.c_str());
    if (isDirectory != nullptr) *isDirectory = dir;
    return true;
  }
  // Closed at the end, so further calls return false from the check at the top.
  listing_.Close();
  return false;
}

// --- Folders ----------------------------------------------------------------------------------------------

namespace {

std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// Copies text into buffer when it fits with its terminator; else the size it needs.
int CopyOut(const std::string& text, char* buffer, int size) {
  // The terminator counts: "abc" needs 4, so a size of 3 returns 4 and leaves the buffer alone.
  const int needed = static_cast<int>(text.size()) + 1;
  if (needed > size) return needed;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return 0;
}

}  // namespace

int GetDesktopPath(char* buffer, int size) {
  if (buffer == nullptr) return -1;
  std::string desktop = Platform::DesktopFolder();
  if (desktop.empty() || !Platform::MakeFolders(desktop)) return -1;
  return CopyOut(WithSlash(desktop), buffer, size);
}

namespace {
str& AssetFolder() {
  static str folder("assets");
  return folder;
}
}  // namespace

str GetAssetFolder() { return AssetFolder(); }

void SetAssetFolder(const str& folder) {
  std::string f = folder.CStr();
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  // An empty name restores the default, while "/" survives because trimming stops at one
  // character.
  AssetFolder() = f.empty() ? str("assets") : str(f.c_str());
}

namespace {
str& OwnInstanceName() {
  static str name;
  return name;
}
}  // namespace

str GetOwnInstanceName() { return OwnInstanceName(); }
void SetOwnInstanceName(const str& name) { OwnInstanceName() = name; }

// Trims first, so " .. " is caught as "..", then accepts or rejects the name as a whole: "a/b"
// gives the fallback, not "ab". The fallback itself is returned unchecked.
str FolderNameOr(const char* name, const char* fallback) {
  std::string text = name ? name : "";
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  const std::size_t last = text.find_last_not_of(" \t\r\n");
  text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  bool ok = !text.empty() && text != "." && text != "..";
  // Unsigned, so that UTF-8 bytes compare as 0x80 and above and pass.
  for (unsigned char c : text) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                         c == '_' || c == '.' || c == '-' || c >= 0x80;
    ok = ok && allowed;
  }
  return ok ? str(text.c_str()) : str(fallback);
}

int GetAppDataPath(bool common, const char* gameName, char* buffer, int size) {
  // All-users data has no shared writable place on a desktop system: it lives with the user's data.
  (void)common;
  // Both names become folders: a "../" in either must not move the player's files out of the data folder.
  str publisherSetting = GetSetting("publisher", "Zanbrook");
  // An empty setting drops the publisher level altogether; an unusable one takes the fallback.
  std::string publisher =
      publisherSetting.IsEmpty() ? std::string() : std::string(FolderNameOr(publisherSetting.CStr(), "Zanbrook").CStr()) + "/";
  if (gameName == nullptr || buffer == nullptr) return -1;
  const std::string game = FolderNameOr(gameName, "Quaybridge Application").CStr();
  std::string root = Platform::UserDataFolder();
  if (root.empty() || !Platform::MakeFolders(root)) return -1;
  root = WithSlash(root);
  // The whole result, final "/" included, must fit before anything is written or created.
  std::string result = root + publisher + game + "/";
  // With root "/d/", publisher "P/" and game "G" the result "/d/P/G/" has 7 characters and needs a
  // size of 8.
  if (static_cast<int>(result.size()) + 1 > size) return static_cast<int>(result.size()) + 1;
  // The parent folder comes before the game folder inside it.
  if (!publisher.empty()) Platform::MakeFolder((root + publisher).c_str());
  Platform::MakeFolder(result.c_str());
  return CopyOut(result, buffer, size);
}

void NewGuid(TGuid& out) {
  uint8_t bytes[16];
  Platform::NewGuidBytes(bytes);
  for (int i = 0; i < 4; ++i) {
    // Lowest byte first on any host: 01 02 03 04 becomes 0x04030201. The casts come before the
    // shifts so a high byte never reaches an int's sign bit.
    out.words[i] = static_cast<uint32_t>(bytes[i * 4]) | static_cast<uint32_t>(bytes[i * 4 + 1]) << 8 |
                   static_cast<uint32_t>(bytes[i * 4 + 2]) << 16 | static_cast<uint32_t>(bytes[i * 4 + 3]) << 24;
  }
}

}  // namespace QB50
