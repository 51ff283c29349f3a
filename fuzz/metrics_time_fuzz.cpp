// Fuzz target: the metrics' running total ("time.dat" in the data folder) of any bytes. Four bytes are the total
// in milliseconds, low byte first; any other length counts as no earlier time. What the recorder writes back
// reads again as the total plus this session's time.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/services/metrics_handler.h"
#include "fuzz/fuzz_target.h"

using namespace QB50;

namespace {

namespace fs = std::filesystem;

const fs::path& Folder() {
  static const fs::path folder = MakeFuzzFolder("metrics-time");
  return folder;
}

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "metrics time: %s\n", what);
  std::abort();
}

// A recorder of this session that has read the total from the folder.
uint32_t ReadTotal(TMetricsRecorder& recorder) {
  Check(recorder.SetDataFolder(str(Folder().c_str())), "the data folder was refused");
  return recorder.GetStoredTotal();
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
  std::string total;
  FuzzPutU32(total, 3600000);
  std::string near_wrap;
  FuzzPutU32(near_wrap, 0xFFFFFFF0u);
  return {total, near_wrap, std::string(4, '\0'), "abc", total + "x", std::string(4096, '\xFF'), ""};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path file = Folder() / "time.dat";
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);

  uint32_t expected = 0;
  if (size == 4)
    expected = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
  TMetricsRecorder recorder;
  const uint32_t stored = ReadTotal(recorder);
  Check(stored == expected, "the total is not the file's four bytes");

  recorder.WriteTimeFile();
  Check(fs::file_size(file) == 4, "the written total is not four bytes");
  TMetricsRecorder next;
  // Only this session's milliseconds come on top (the sum wraps as the stored number does).
  Check(ReadTotal(next) - stored < 3600000u, "the total read back is not the one written");
  return 0;
}
