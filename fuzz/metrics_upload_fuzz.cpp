// Fuzz target: the upload's cut of a metrics file of any bytes. What one upload carries is at most the limit
// and ends at a line end unless it is the limit; once it has left the file, what is sent followed by what
// stays is the file as it was.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/resources/file_map.h"
#include "core/services/metrics_upload.h"
#include "fuzz/fuzz_target.h"

using namespace QB50;

namespace {

namespace fs = std::filesystem;

// The user folder, where the metrics file is.
const fs::path& Folder() {
  static const fs::path folder = [] {
    fs::path made = MakeFuzzFolder("upload");
    const str path(made.c_str());
    SetDataFolders(path, path, path);
    return made;
  }();
  return folder;
}

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "metrics upload: %s\n", what);
  std::abort();
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
  std::string lines;
  for (int i = 0; i < 700; ++i) lines += "SessionData,15.12.2026,05:00:00," + std::to_string(i) + ",\"x\"\r\n";
  return {"SessionData,15.12.2026,05:00:00,12\r\nProgress-15,15.12.2026,05:15:00,900\r\n",
          lines,
          std::string(70000, 'x'),
          std::string(65536, 'x') + "\n",
          "a\n" + std::string(70000, '\0'),
          "no line end",
          ""};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path file = Folder() / "metrics.txt";
  const std::string original(reinterpret_cast<const char*>(data), size);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << original;
  const std::string sent = ReadMetricsUpload();
  Check(sent.size() <= kMetricsUploadLimit, "more than the limit");
  Check(original.compare(0, sent.size(), sent) == 0, "not the file's front");
  Check(sent.empty() || sent.back() == '\n' || sent.size() == kMetricsUploadLimit, "a line cut short");
  if (!sent.empty()) Check(DropSentMetrics(sent), "the sent part did not leave the file");
  std::ifstream in(file, std::ios::binary);
  const std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Check(sent + rest == original, "sent and kept differ from the file");
  return 0;
}
