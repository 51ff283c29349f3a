// Fuzz target: opening a preferences file ("user:prefsdb.dat") of any content for writing, as the game does at
// start-up, then reading profiles and saves from it and writing one value back. A file that is not usable is
// moved aside; whatever it held, the database opens and answers.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/resources/file_map.h"
#include "core/resources/prefs_db.h"
#include "core/runtime/settings.h"
#include "fuzz/fuzz_target.h"

using namespace QB50;

namespace {

namespace fs = std::filesystem;

// A folder of its own in memory-backed storage where there is one: every input is a new file, synced.
const fs::path& Folder() {
  static const fs::path folder = MakeFuzzFolder("prefs");
  return folder;
}

void Setup() {
  static const bool done = [] {
    SetSetting(str("encryptionkey"), str("FuzzKey"));
    SetSetting(str("installkey"), str(""));
    const str folder(Folder().c_str());
    SetDataFolders(folder, folder, folder);
    return true;
  }();
  (void)done;
}

void Empty() {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(Folder(), error)) fs::remove_all(entry.path(), error);
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Exercise(TPrefsDB& db) {
  const int users = db.GetUserCount();
  db.GetCurrentUser();
  for (int scope = -2; scope <= users && scope < 4; ++scope) {
    db.GetStr(str("name"), str("?"), scope);
    const int length = db.GetBinary(str("save0_data"), nullptr, 0, scope);
    if (length > 0 && length < (1 << 20)) {
      std::string block(size_t(length), '\0');
      if (db.GetBinary(str("save0_data"), block.data(), length, scope) != 0) abort();
    }
  }
  db.SetStr(str("fuzz"), str("seen"), -1, true);
  if (!(db.GetStr(str("fuzz"), str(), -1) == str("seen"))) abort();  // whatever the file, the session works
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
  Setup();
  std::vector<std::string> seeds;
  const fs::path file = Folder() / "prefsdb.dat";
  // A file as the game leaves it: profiles, the current one, saves and a deleted save.
  Empty();
  {
    TPrefsDB db(true);
    const std::string block(200, 'b');
    db.SetInt(str("curuser"), 1, -1, false);
    for (int profile = 0; profile < 2; ++profile) {
      db.SetStr(str("name"), str(profile ? "Ann" : "Bob"), profile, false);
      db.SetBinary(str("save0_data"), block.data(), int(block.size()), profile, false);
      db.SetInt(str("save0_size"), int(block.size()), profile, false);
    }
    const char deleted = 0;
    db.SetBinary(str("save1_data"), &deleted, 1, 0, false);
    db.SetInt(str("save1_size"), 0, 0, true);
  }
  seeds.push_back(ReadAll(file));
  seeds.push_back(seeds[0].substr(0, seeds[0].size() / 2));
  std::string scrambled = seeds[0];
  for (size_t i = 100; i < scrambled.size(); i += 97) scrambled[i] = char(scrambled[i] ^ 0x5A);
  seeds.push_back(scrambled);
  seeds.push_back("SQLite format 3");
  seeds.push_back(std::string(4096, 'M'));
  seeds.push_back("");
  Empty();
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup();
  Empty();
  {
    std::ofstream out(Folder() / "prefsdb.dat", std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  {
    TPrefsDB db(true);
    Exercise(db);
  }
  {
    TPrefsDB again(true);  // and what the session left opens again
    Exercise(again);
  }
  return 0;
}
