// Compiled Lua files as assets: each script file is read through the file layer (so it may lie in an archive)
// and compiled once, and the compiled chunk is shared through the asset manager's cache.
#pragma once

#include <memory>
#include <string>

#include "core/resources/asset.h"
#include "core/runtime/str.h"

namespace QB50 {

class TScriptCode;
using TScriptCodePtr = std::shared_ptr<TScriptCode>;

class TScriptCode : public TAsset {
 public:
  explicit TScriptCode(std::string code);

  static void GetClassId();
  const char* GetClassName() const override { return "TScriptCode"; }
  bool IsKindOf(TClassId id) const override { return id == &TScriptCode::GetClassId || TAsset::IsKindOf(id); }
  bool IsA(TClassId id) const override { return id == &TScriptCode::GetClassId; }

  // The compiled chunk of name (options after a "?" are dropped), from the cache or compiled now; empty on
  // failure, with the compiler's or the file layer's message in *error when error is given. packagePath is
  // kept for the callers' symmetry with the hosts' module search: a file name is never searched along it.
  static TScriptCodePtr Load(const str& name, const str& packagePath = str(), str* error = nullptr);
  static TScriptCodePtr FromAsset(const TAssetPtr& asset);

  // The compiled bytes (LuaJIT bytecode).
  const std::string& GetCode() const { return code_; }
  int GetSize() const { return static_cast<int>(code_.size()); }

 private:
  std::string code_;
};

// Whether a script may load name: a relative name inside the asset tree (archives included), with no
// data-folder or disk prefix ("user:", "::"), no absolute path and no ".." step.
bool IsScriptNameInsideAssets(const str& name);

// Makes the asset manager build ".lua" assets with TScriptCode::Load; run once at start-up.
void RegisterScriptCodeAssets();

}  // namespace QB50
