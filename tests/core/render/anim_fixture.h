// Test helpers for animated textures and atlases: a private "user:" folder holding generated sprite sheets,
// animation files and ".anm" images, an asset manager, and the log read back.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/resources/asset_manager.h"
#include "core/resources/file_map.h"
#include "core/runtime/log.h"
#include "tests/core/render/image_files.h"

namespace QB50::test {

// The data folders point at a fresh temporary folder while the object lives; logging goes there too.
class DataFolder {
 public:
  DataFolder() {
    static int counter = 0;
    root_ = std::filesystem::temp_directory_path() /
            ("qb_anim_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
    std::filesystem::create_directories(root_ / "user");
    ClearFileMap();
    str user((root_ / "user").c_str());
    SetDataFolders(user, user, user);
    LogInit(str((root_ / "log").c_str()));
  }
  ~DataFolder() {
    LogInit(nullptr);
    ClearFileMap();
    SetDataFolders(str(), str(), str());
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  DataFolder(const DataFolder&) = delete;
  DataFolder& operator=(const DataFolder&) = delete;

  std::string Disk(const std::string& name) const { return (root_ / "user" / name).string(); }
  static std::string Name(const std::string& name) { return "user:" + name; }
  static str Str(const std::string& name) { return str(Name(name).c_str()); }

  void Write(const std::string& name, const std::string& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(Disk(name)).parent_path());
    std::ofstream(Disk(name), std::ios::binary) << bytes;
  }
  // A sheet whose pixel (x, y) is 0xFF000000 | y << 8 | x, so every copied pixel tells where it came from.
  void Sheet(const std::string& name, int w, int h) const {
    std::filesystem::create_directories(std::filesystem::path(Disk(name)).parent_path());
    std::vector<uint32_t> px(size_t(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) px[size_t(y) * w + x] = 0xFF000000u | uint32_t(y) << 8 | uint32_t(x);
    ASSERT_TRUE(WriteRgbaPng(Disk(name), w, h, px));
  }
  std::string Log() const {
    std::ifstream in((root_ / "log" / "logfile.txt").string());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  size_t LogCount(const std::string& needle) const {
    std::string text = Log();
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
  }

 private:
  std::filesystem::path root_;
};

// An animation XML with one frame element per rectangle (x, y, w, h), on image "sheet.png".
inline std::string FramesXml(const std::vector<std::array<int, 4>>& frames, const std::string& extra = "",
                             const std::string& image = "sheet.png") {
  std::string xml = "<sequence name=\"s\"><img name=\"" + image + "\"/><framelist>";
  for (const auto& f : frames)
    xml += "<frame x=\"" + std::to_string(f[0]) + "\" y=\"" + std::to_string(f[1]) + "\" w=\"" +
           std::to_string(f[2]) + "\" h=\"" + std::to_string(f[3]) + "\"/>";
  return xml + "</framelist>" + extra + "</sequence>";
}

// Little-endian writers for ".anm" files.
inline void AnmInt(std::string& out, int32_t v) {
  for (int i = 0; i < 4; ++i) out += char((uint32_t(v) >> (8 * i)) & 0xFF);
}
inline void AnmFloat(std::string& out, float f) {
  int32_t v;
  std::memcpy(&v, &f, 4);
  AnmInt(out, v);
}
inline void AnmString(std::string& out, const std::string& s) {
  AnmInt(out, int32_t(s.size()));
  out += s;
}

}  // namespace QB50::test
