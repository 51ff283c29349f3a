// What every fuzz target provides: the libFuzzer entry point and its built-in seed inputs.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Small valid and nearly valid inputs, made in code so that no binary file is kept.
std::vector<std::string> FuzzSeeds();

inline void FuzzPutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A folder of the program's own for input files, in memory-backed storage where there is one, removed when the
// program ends. One per program: call it once.
inline std::filesystem::path MakeFuzzFolder(const std::string& name) {
  namespace fs = std::filesystem;
  static fs::path made;
  std::error_code error;
  const fs::path base = fs::exists("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
  made = base / ("qb-fuzz-" + name + "-" + std::to_string(getpid()));
  fs::create_directories(made, error);
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(made, ignored);
  });
  return made;
}
