// Fuzz target: the exclusion list the start-up reads before it indexes the asset tree: "final.txt", or in
// early-look mode (the metrics build's mode; the first byte's lowest bit) "earlylook.txt", in the program's
// folder. The rest of the input is the list. A small asset tree and user folder are indexed with it; every file
// of the asset tree must then be found exactly when neither its name nor a folder above it is listed (asset names
// are only looked up in the index), and every file of the user folder exactly when its own name is not (a
// data-folder name not in the index is looked for on disk).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/resources/file_map.h"
#include "core/runtime/system_helpers.h"
#include "fuzz/fuzz_target.h"

using namespace QB50;

namespace {

namespace fs = std::filesystem;

// The names of the tree below the program's folder: the asset tree's, then the user folder's.
const char* const kAssetFiles[] = {"settings.xml", "Images/Menu.png", "images/sub/b.png", "scripts/mainloop.lua",
                                   "config/tasks_00.xml", "anim/spinner.xml"};
const char* const kUserFiles[] = {"prefsdb.dat", "saves/slot1.sav"};

const fs::path& Folder() {
  static const fs::path folder = [] {
    const fs::path made = MakeFuzzFolder("exclusions");
    for (const char* name : kAssetFiles) {
      fs::create_directories((made / "assets" / name).parent_path());
      std::ofstream(made / "assets" / name) << name;
    }
    for (const char* name : kUserFiles) {
      fs::create_directories((made / "user" / name).parent_path());
      std::ofstream(made / "user" / name) << name;
    }
    SetAssetFolder(str((made / "assets").c_str()));
    const str user((made / "user").c_str());
    SetDataFolders(user, str(), str());
    return made;
  }();
  return folder;
}

// The lower-cased key of the name and of every folder above it, as the scan forms them.
std::vector<str> KeysOf(const std::string& prefix, const std::string& name) {
  std::vector<str> keys;
  for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
    keys.push_back(str((prefix + name.substr(0, slash)).c_str()));
  keys.push_back(str((prefix + name).c_str()));
  for (str& key : keys) key.MakeLower();
  return keys;
}

void Check(const std::string& prefix, const char* name, bool foldersCount) {
  const std::vector<str> keys = KeysOf(prefix, name);
  bool listed = IsExcluded(keys.back());
  if (foldersCount)
    for (const str& key : keys) listed = listed || IsExcluded(key);
  const bool found = ResolvePath(str((prefix + name).c_str()), true).HasText();
  if (found == listed) abort();
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
  return {std::string("\x00", 1) + "images/menu.png\r\nscripts\n",
          std::string("\x01", 1) + "settings.xml anim/spinner.xml\t-* config/tasks_00.xml",
          std::string("\x00", 1) + "IMAGES/SUB user:saves user:prefsdb.dat",
          std::string("\x01", 1) + "-* -*",
          std::string("\x00", 1) + "images/ /images images//sub/b.png",
          std::string(1, '\0'),
          ""};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const fs::path& folder = Folder();
  const bool earlyLook = data[0] & 1;
  std::error_code error;
  fs::remove(folder / "final.txt", error);
  fs::remove(folder / "earlylook.txt", error);
  std::ofstream(folder / (earlyLook ? "earlylook.txt" : "final.txt"), std::ios::binary)
      .write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
  // The list is read from the current folder, which the start-up has made the program's; the fuzzer's own
  // paths are relative to the folder it was started in, so that is restored at once.
  static const std::string started = fs::current_path(error).string();
  ParseExclusionList(str("-*"), true);
  ClearFileMap();
  SetEarlyLook(earlyLook);
  if (chdir(folder.c_str()) != 0) abort();
  BuildAssetIndex();
  if (chdir(started.c_str()) != 0) abort();
  for (const char* name : kAssetFiles) Check("", name, true);
  for (const char* name : kUserFiles) Check("user:", name, false);
  return 0;
}
