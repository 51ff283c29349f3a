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

std::unique_ptr<TDllCollateHandler> TDllCollateHandler::CreateFromFile(const str& path) {
  // Native code is loaded only by absolute path, so the loader never searches its own folder list.
  if (path.CStr()[0] != '/') return nullptr;
  void* module = Platform::LoadModule(path.CStr());
  if (!module) return nullptr;
  auto function = reinterpret_cast<CollateFunction>(Platform::GetModuleSymbol(module, "znCollate"));
  if (!function) {
    Platform::FreeModule(module);
    return nullptr;
  }
  return std::unique_ptr<TDllCollateHandler>(new TDllCollateHandler(module, function));
}

std::unique_ptr<TDllCollateHandler> TDllCollateHandler::Create() {
  std::string exe = Platform::GetExecutablePath();
  size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return nullptr;
  std::string folder = exe.substr(0, slash + 1);
  std::string file = Platform::ModuleFileName("znlocale.dll");
  for (const std::string& candidate : {folder + file, folder + "assets/" + file}) {
    if (auto handler = CreateFromFile(str(candidate.c_str()))) return handler;
  }
  return nullptr;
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
