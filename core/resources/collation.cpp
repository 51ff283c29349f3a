// Finding and loading the locale module, and handing its comparison to the engine string.
#include "core/resources/collation.h"

#include <string>

#include "platform/paths.h"
#include "platform/system.h"

namespace QB50 {

TDllCollateHandler::~TDllCollateHandler() {
  if (module_) Platform::FreeModule(module_);
}

TDllCollateHandler::TDllCollateHandler(TDllCollateHandler&& other) noexcept
    : module_(other.module_), function_(other.function_) {
  other.module_ = nullptr;
  other.function_ = nullptr;
}

TDllCollateHandler& TDllCollateHandler::operator=(TDllCollateHandler&& other) noexcept {
  if (this != &other) {
    if (module_) Platform::FreeModule(module_);
    module_ = other.module_;
    function_ = other.function_;
    other.module_ = nullptr;
    other.function_ = nullptr;
  }
  return *this;
}

namespace {

// Loads one module by absolute path (native code is loaded only so, so the loader never searches its own
// folder list); null when it does not load.
void* LoadByAbsolutePath(const std::string& path) {
  if (path.empty() || path[0] != '/') return nullptr;
  return Platform::LoadModule(path.c_str());
}

}  // namespace

std::unique_ptr<TDllCollateHandler> TDllCollateHandler::CreateFromFile(const str& path) {
  void* module = LoadByAbsolutePath(path.CStr());
  return module ? FromModule(module) : nullptr;
}

std::unique_ptr<TDllCollateHandler> TDllCollateHandler::CreateInFolder(const std::string& folder) {
  const std::string file = Platform::ModuleFileName("znlocale.dll");
  void* module = LoadByAbsolutePath(folder + file);
  if (!module) module = LoadByAbsolutePath(folder + "assets/" + file);
  return module ? FromModule(module) : nullptr;
}

std::unique_ptr<TDllCollateHandler> TDllCollateHandler::Create() {
  std::string exe = Platform::GetExecutablePath();
  size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return nullptr;
  return CreateInFolder(exe.substr(0, slash + 1));
}

std::unique_ptr<TDllCollateHandler> TDllCollateHandler::FromModule(void* module) {
  auto function = reinterpret_cast<CollateFunction>(Platform::GetModuleSymbol(module, "znCollate"));
  if (!function) {
    Platform::FreeModule(module);
    return nullptr;
  }
  return std::unique_ptr<TDllCollateHandler>(new TDllCollateHandler(module, function));
}

namespace {

StrCollateHandler ProvideCollation() {
  // Kept until process exit: every ordered string container depends on the module's order.
  static TDllCollateHandler* handler = TDllCollateHandler::Create().release();
  return handler ? handler->GetFunction() : nullptr;
}

}  // namespace

void InstallDllCollation() { SetCollateHandlerProvider(ProvideCollation); }

}  // namespace QB50
