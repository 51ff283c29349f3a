// The optional locale module: a native library next to the program (or in its assets folder) whose
// "znCollate" function decides the order of every engine string.
#pragma once

#include <memory>
#include <string>

#include "core/runtime/str.h"

namespace QB50 {

class TDllCollateHandler {
 public:
  // int znCollate(const char* a, const char* b): below, at or above 0 as a sorts before, with or after b.
  using CollateFunction = int (*)(const char* a, const char* b);

  virtual ~TDllCollateHandler();
  TDllCollateHandler(TDllCollateHandler&& other) noexcept;
  TDllCollateHandler& operator=(TDllCollateHandler&& other) noexcept;
  TDllCollateHandler(const TDllCollateHandler&) = delete;
  TDllCollateHandler& operator=(const TDllCollateHandler&) = delete;

  // Loads "znlocale.so" from the program folder, else from its "assets/" folder, by absolute path only;
  // null when neither loads or the module lacks "znCollate".
  static std::unique_ptr<TDllCollateHandler> Create();
  // The same for one module file given by absolute path.
  static std::unique_ptr<TDllCollateHandler> CreateFromFile(const str& path);
  // The search of Create in a given folder (absolute, ending in "/"). The first module that loads decides: one
  // without "znCollate" means no handler, not a look in "assets/".
  static std::unique_ptr<TDllCollateHandler> CreateInFolder(const std::string& folder);

  int Collate(const char* a, const char* b) const { return function_(a, b); }
  CollateFunction GetFunction() const { return function_; }

 private:
  TDllCollateHandler(void* module, CollateFunction function) : module_(module), function_(function) {}
  // Takes over a loaded module when it exports the comparison; otherwise unloads it.
  static std::unique_ptr<TDllCollateHandler> FromModule(void* module);

  void* module_ = nullptr;
  CollateFunction function_ = nullptr;
};

// Makes StrCollate ask for the locale module on its first comparison. Called once at start-up, before any
// ordered container of strings is filled.
void InstallDllCollation();

}  // namespace QB50
