// Small helpers shared by the test programs: a throw-away folder and a scoped environment variable.
#pragma once

#include <stdlib.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>

namespace TestSupport {

// A fresh folder under the system temp folder, removed with its contents afterwards.
class TempFolder {
 public:
  explicit TempFolder(const char* prefix = "qb_test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "_XXXXXX")).string();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Sets an environment variable (or unsets it, for null) for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value) setenv(name, value, 1); else unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_) setenv(name_.c_str(), old_.c_str(), 1); else unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_, old_;
  bool had_ = false;
};

// A test-case name for a parameter described in words: its letters and digits ("frame size 2^31" -> "framesize231").
inline std::string CaseName(const char* words) {
  std::string name;
  for (const char* p = words; *p; ++p)
    if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
  return name;
}

}  // namespace TestSupport
