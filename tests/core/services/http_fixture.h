// What the HTTP client's and the upload's tests share: an empty user folder behind "user:", the HTTP library
// started with short time limits, and helpers for files and for waiting on a request.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "core/resources/file_map.h"
#include "core/runtime/settings.h"
#include "core/services/simple_http.h"
#include "platform/http.h"
#include "tests/test_support.h"

namespace QB50Test {

// Percent-decoding of a form value.
inline std::string FormDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

class HttpFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.Path().empty());
    QB50::ClearFileMap();
    QB50::SetDataFolders(folder_.Path().c_str(), folder_.Path().c_str(), folder_.Path().c_str());
    Platform::HttpStartUp();
    Platform::HttpLimits limits;
    limits.connectTimeoutMs = 2000;
    limits.totalTimeoutMs = 3000;
    Platform::SetHttpLimits(limits);
  }
  void TearDown() override {
    Platform::SetHttpLimits(Platform::HttpLimits());
    Platform::SetHttpCaFile("");
    QB50::ClearSettings();
    QB50::ClearFileMap();
    QB50::SetDataFolders("", "", "");
  }

  std::string Path(const std::string& name) const { return folder_.Path() + "/" + name; }
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(Path(name)); }
  size_t FolderEntries() const {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder_.Path())) ++n;
    return n;
  }

  // The request's final state; kHttpRunning when it has not ended within ten seconds.
  static int Finish(const QB50::TSimpleHttp& http) {
    for (int i = 0; i < 1000 && http.GetStatus() == QB50::kHttpRunning; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return http.GetStatus();
  }

  TestSupport::TempFolder folder_{"qb_http"};
};

}  // namespace QB50Test
