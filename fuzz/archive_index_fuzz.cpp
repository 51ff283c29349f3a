// Fuzz target: mounting a ".znp" archive and reading every entry it announces.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/resources/file.h"
#include "core/resources/file_archive.h"
#include "core/resources/file_map.h"
#include "fuzz/fuzz_target.h"

using namespace QB50;

namespace {

// Builds small archives as seeds and runs arbitrary bytes through mounting and reading. An archive
// is a four-byte tag, an entry count, an index of name length, name, offset and size, and then the
// payloads; countDelta makes the count disagree with the index. A run writes its input to one
// scratch file, mounts it into an emptied file map, reads the mapped names and empties the map
// again.
std::string Archive(const std::vector<std::pair<std::string, std::string>>& entries, int countDelta = 0) {
  size_t indexSize = 8;
  for (const auto& e : entries) indexSize += 1 + e.first.size() + 8;
  std::string out = "ZNPK";
  FuzzPutU32(out, static_cast<uint32_t>(static_cast<int>(entries.size()) + countDelta));
  uint32_t offset = static_cast<uint32_t>(indexSize);
  for (const auto& e : entries) {
    out += static_cast<char>(e.first.size());
    out += e.first;
    FuzzPutU32(out, offset);
    FuzzPutU32(out, static_cast<uint32_t>(e.second.size()));
    offset += static_cast<uint32_t>(e.second.size());
  }
  for (const auto& e : entries) out += e.second;
  return out;
}

// The archive is mounted from disk, as the engine does: a private folder removed at exit.
struct ScratchFolder {
  // The process id keeps fuzzers running side by side out of each other's folder.
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("qb_fuzz_znp_" + std::to_string(getpid()));
  ScratchFolder() { std::filesystem::create_directories(dir); }
  ~ScratchFolder() {
    // The error_code overload reports a failed removal without throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

const std::string& ArchivePath() {
  static ScratchFolder folder;
  static const std::string path = (folder.dir / "fuzz.znp").string();
  return path;
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
  // The index takes 8 + 14 + 18 = 40 bytes, so the payloads start at 40 and 50. Keeping 14 bytes
  // below therefore ends right after the first name, before its offset.
  std::string two = Archive({{"a.png", "0123456789"}, {"Dir/B.xml", "<b/>"}});
  return {
      two,
      Archive({}),
      Archive({{"x", ""}}),
      Archive({{"a", "abc"}}, 5),       // more entries announced than present
      Archive({{"a", "abc"}}, -100),    // negative count
      two.substr(0, two.size() - 3),    // data cut short
      two.substr(0, 14),                // index cut short
      "ZNPK",
      "ZNP",
      "NOPE0000",
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    // The inner block closes the stream, so all bytes are in the file before it is mounted.
    std::ofstream out(ArchivePath(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  ClearFileMap();
  MountArchive(GetFileMap(), str(("::" + ArchivePath()).c_str()));

  str name;
  char buffer[512];
  while (FindNextMappedName(str(), name, true)) {
    TFileHandle file;
    if (!file.Open(name, FileModeRead)) continue;
    int size = file.GetSize();
    while (!file.Eof() && file.Read(buffer, sizeof buffer) > 0) {
    }
    file.Seek(-1, FileSeekEnd);
    file.UngetByte();
    // Reading from ten bytes past the end exercises a position outside the entry.
    file.Seek(size + 10, FileSeekStart);
    file.Read(buffer, 1);
  }
  ClearFileMap();
  return 0;
}
