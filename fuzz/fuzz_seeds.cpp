// The libFuzzer programs' start: the built-in seeds are written as files into the folder that the
// environment variable FUZZ_SEED_DIR names (when set), so that a run can take them as a second corpus
// folder next to the repository's own, which receives the new entries.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("FUZZ_SEED_DIR");
  if (!folder || !*folder) return 0;
  int n = 0;
  for (const std::string& seed : FuzzSeeds()) {
    const std::string path = std::string(folder) + "/seed-" + std::to_string(n++);
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(seed.data(), 1, seed.size(), f);
      std::fclose(f);
    }
  }
  return 0;
}
