// What every fuzz target provides: the libFuzzer entry point and its built-in seed inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Small valid and nearly valid inputs, made in code so that no binary file is kept.
std::vector<std::string> FuzzSeeds();

inline void FuzzPutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
