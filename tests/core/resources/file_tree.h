// Test fixture: a throw-away program folder with an "assets" tree and three data folders, made current for
// the test, and a builder for small ".znp" archives.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/resources/file.h"
#include "core/resources/file_map.h"
#include "platform/paths.h"

namespace QB50 {

// SetUp builds a fresh folder tree, makes it the current folder and resets the file map, exclusion
// list and data folders; TearDown puts the folder back, resets the map and list again and deletes
// the tree. Tests fill the tree through Write and read it back through the engine with ReadAll.
class FileTree : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    // Process id plus counter keeps parallel test processes and successive tests in separate
    // folders.
    root_ = std::filesystem::temp_directory_path() /
            ("qb_files_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
    std::filesystem::create_directories(root_ / "assets");
    for (const char* f : {"user", "common", "desktop"}) std::filesystem::create_directories(root_ / f);
    oldCwd_ = Platform::GetCurrentFolder();
    Platform::SetCurrentFolder(root_.c_str());
    ClearFileMap();
    ParseExclusionList(str("-*"), true);
    SetEarlyLook(false);
    SetDataFolders(Path("user"), Path("common"), Path("desktop"));
  }

  void TearDown() override {
    Platform::SetCurrentFolder(oldCwd_.c_str());
    ClearFileMap();
    ParseExclusionList(str("-*"), true);
    std::error_code ec;
    // A test may have taken away access to "user", which would stop remove_all; errors go to ec,
    // so cleanup never throws.
    std::filesystem::permissions(root_ / "user", std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(root_, ec);
  }

  str Path(const std::string& relative) const { return str((root_ / relative).c_str()); }

  void Write(const std::string& relative, const std::string& bytes) const {
    std::filesystem::path p = root_ / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }

  // Reads a whole engine file, or "<missing>".
  static std::string ReadAll(const char* name) {
    TFileHandle file;
    if (!file.Open(str(name), FileModeRead)) return "<missing>";
    std::string out(static_cast<size_t>(file.GetSize()), '\0');
    // Cuts the string to the count Read returned, so a short read leaves no trailing zeros.
    out.resize(static_cast<size_t>(file.Read(out.data(), static_cast<int>(out.size()))));
    return out;
  }

  std::filesystem::path root_;
  std::string oldCwd_;
};

// Appends v low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
inline void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// An archive whose entries' bytes follow the index in order.
inline std::string MakeArchive(const std::vector<std::pair<std::string, std::string>>& entries) {
  // Tag and entry count take 8 bytes; each entry adds a length byte, its name, and 8 for offset
  // and size.
  size_t indexSize = 8;
  for (const auto& e : entries) indexSize += 1 + e.first.size() + 8;
  std::string out = "ZNPK";
  PutU32(out, static_cast<uint32_t>(entries.size()));
  // Offsets count from the archive's start: a lone entry "a.txt" gives 8 + 1 + 5 + 8, so its data
  // begins at 22.
  uint32_t offset = static_cast<uint32_t>(indexSize);
  for (const auto& e : entries) {
    // One byte holds the length, so names must stay within 255 bytes.
    out += static_cast<char>(e.first.size());
    out += e.first;
    PutU32(out, offset);
    PutU32(out, static_cast<uint32_t>(e.second.size()));
    offset += static_cast<uint32_t>(e.second.size());
  }
  for (const auto& e : entries) out += e.second;
  return out;
}

}  // namespace QB50
