// Compiled Lua files.
#include "core/ui/script_code.h"

#include <lua.hpp>

#include <cstring>
#include <vector>

#include "core/resources/asset_manager.h"
#include "core/resources/file.h"
#include "core/resources/file_map.h"
#include "core/runtime/lua_sandbox.h"

namespace QB50 {

void TScriptCode::GetClassId() {}

TScriptCode::TScriptCode(std::string code) : code_(std::move(code)) { loadState = Loaded; }

TScriptCodePtr TScriptCode::FromAsset(const TAssetPtr& asset) {
  if (!asset || !asset->IsKindOf(&TScriptCode::GetClassId)) return nullptr;
  return std::static_pointer_cast<TScriptCode>(asset);
}

namespace {

int DumpWriter(lua_State*, const void* p, size_t size, void* ud) {
  static_cast<std::string*>(ud)->append(static_cast<const char*>(p), size);
  return 0;
}

// Reads the whole file through the file layer; false when it does not open.
bool ReadWholeFile(const str& name, std::string& out) {
  TFileHandle file;
  if (!file.Open(name, FileModeRead)) return false;
  int size = file.GetSize();
  out.assign(static_cast<size_t>(size > 0 ? size : 0), '\0');
  int got = size > 0 ? file.Read(out.data(), size) : 0;
  out.resize(static_cast<size_t>(got > 0 ? got : 0));
  return true;
}

}  // namespace

TScriptCodePtr TScriptCode::Load(const str& name, const str& packagePath, str* error) {
  (void)packagePath;
  if (name.IsEmpty()) return nullptr;
  TAssetManager* manager = GetAssetManager();
  if (manager != nullptr) {
    if (TScriptCodePtr cached = FromAsset(manager->FindAsset(name))) return cached;
  }

  str fileName = StripAssetOptions(name);
  std::string source;
  if (!ReadWholeFile(fileName, source)) {
    if (error) *error = str("cannot open ") + fileName;
    return nullptr;
  }

  // A private state does the compiling: the caller's state may be a suspended coroutine, on which nothing may
  // be loaded, and the bytecode is independent of the state that made it. The chunk keeps its line
  // information, so that run-time errors name the file and line.
  lua_State* L = LuaNewState();
  if (L == nullptr) {
    if (error) *error = str("not enough memory");
    return nullptr;
  }
  str chunkName = str("@") + fileName;
  TScriptCodePtr code;
  // Source text only: a file holding bytecode is refused, as LuaJIT runs bytecode unverified.
  if (LuaLoadText(L, source.data(), source.size(), chunkName.CStr()) != 0) {
    if (error) *error = str(lua_tostring(L, -1));
  } else {
    std::string bytes;
    if (lua_dump(L, DumpWriter, &bytes) == 0) {
      code = std::make_shared<TScriptCode>(std::move(bytes));
    } else if (error) {
      *error = str("cannot compile ") + fileName;
    }
  }
  LuaCloseState(L);
  if (code && manager != nullptr) manager->AddAsset(name, code, false);
  return code;
}

bool IsScriptNameInsideAssets(const str& name) { return IsNameInsideAssetTree(name); }

void RegisterScriptCodeAssets() {
  TAssetCreator creator;
  creator.create = [](const str& fileName) -> TAssetPtr { return TScriptCode::Load(fileName); };
  RegisterAssetCreator(str("lua"), creator);
}

}  // namespace QB50
