// The script-driven preloader: the private Lua state, name selection with option prefixes and atlas groups,
// the loads it starts and the progress it reports.
#include "core/resources/asset_loader.h"

#include <lua.hpp>

#include <atomic>
#include <cstring>
#include <string>

#include "core/resources/asset_manager.h"
#include "core/resources/file.h"
#include "core/resources/file_map.h"
#include "core/runtime/log.h"
#include "core/runtime/lua_bind.h"
#include "core/runtime/settings.h"
#include "core/runtime/str_format.h"
#include "platform/system.h"

namespace QB50 {

extern const char kAssetLoaderSupportText[];
const char* const kAssetLoaderSupportChunkName = "assetloadersupport.lua";

const char* GetAssetLoaderSupportChunk() { return kAssetLoaderSupportText; }

namespace {

std::atomic<TPreloadAtlasFactory> gAtlasFactory{nullptr};

// The byte size of the named file (options dropped); 0 when it does not open.
int32_t FileWeight(const str& name) {
  TFileHandle file;
  if (!file.Open(StripAssetOptions(name), FileModeRead)) return 0;
  return file.GetSize();
}

bool EndsWithXml(const str& name) {
  int n = name.ByteLength();
  return n >= 4 && std::memcmp(name.CStr() + n - 4, ".xml", 4) == 0;
}

bool StartsWith(const str& text, const str& prefix) {
  return std::strncmp(text.CStr(), prefix.CStr(), size_t(prefix.ByteLength())) == 0;
}

// An animation description stands for its frames' images: "anim/walk.xml" covers "anim/walk_01.png" and
// anything else beginning with "anim/walk".
void DropCoveredNames(std::set<str>& names) {
  std::vector<str> descriptions;
  for (const str& name : names)
    if (EndsWithXml(name)) descriptions.push_back(name);
  for (const str& description : descriptions) {
    str base = description.Substr(0, description.Length() - 4);
    for (auto it = names.begin(); it != names.end();) {
      if (*it != description && StartsWith(*it, base))
        it = names.erase(it);
      else
        ++it;
    }
  }
}

// The error reporter of the private state; as an error handler it hands the message back.
int LuaAlert(lua_State* L) {
  LogWrite(StrPrintf("Lua error: %s", LuaToStr(L, 1).CStr()));
  lua_settop(L, 1);
  return 1;
}

// Loads and runs a script file read through the file layer, errors going to _ALERT.
bool RunLuaFile(lua_State* L, const str& name) {
  int status = LUA_ERRFILE;
  TFileHandle file;
  if (file.Open(name, FileModeRead)) {
    std::string text(size_t(std::max(file.GetSize(), 0)), '\0');
    text.resize(size_t(std::max(file.Read(text.data(), int(text.size())), 0)));
    // The loader's own handler, whatever a script left in the global "_ALERT".
    lua_pushcfunction(L, LuaAlert);
    int handler = lua_gettop(L);
    // Source text only: LuaJIT runs bytecode unverified.
    status = LuaLoadText(L, text.data(), text.size(), name.CStr());
    if (status == 0) {
      TLuaCall call;
      status = lua_pcall(L, 0, 0, handler);
    } else {
      lua_pushcfunction(L, LuaAlert);
      lua_insert(L, -2);
      lua_call(L, 1, 0);
    }
    lua_settop(L, handler - 1);
  }
  if (status != 0) LogWrite(StrPrintf("Failed to run script %s: %d", name.CStr(), status));
  return status == 0;
}

}  // namespace

void SetPreloadAtlasFactory(TPreloadAtlasFactory factory) { gAtlasFactory.store(factory); }

TAssetLoader::TAssetLoader() : state_(std::make_unique<TAssetLoaderState>()) {}

TAssetLoader::~TAssetLoader() = default;

str TAssetLoader::FindNextFile(const str& folder, const str& previous, bool recursive) {
  str name = previous;
  return FindNextMappedName(folder, name, recursive) ? name : str();
}

bool TAssetLoader::RunScript(const str& script, const str& table) {
  lua_State* L = LuaNewState();
  if (!L) return false;
  // Only what list scripts need: no io, os, package or debug.
  static const luaL_Reg kLibraries[] = {{"", luaopen_base}, {LUA_TABLIBNAME, luaopen_table},
                                        {LUA_STRLIBNAME, luaopen_string}};
  for (const luaL_Reg& lib : kLibraries) {
    lua_pushcfunction(L, lib.func);
    lua_pushstring(L, lib.name);
    lua_call(L, 1, 0);
  }
  LuaSandboxLibraries(L);
  // The base library's file functions read the disk past the file layer; list scripts get their files only
  // through the loader's own functions.
  for (const char* name : {"dofile", "loadfile", "load", "loadstring"}) {
    lua_pushnil(L);
    lua_setglobal(L, name);
  }
  lua_register(L, "_ALERT", LuaAlert);
  LuaSetGlobalMember(L, "_AddFiles", this, &TAssetLoader::AddFiles);
  LuaSetGlobalMember(L, "SetFlags", this, &TAssetLoader::SetFlags);
  LuaSetGlobalMember(L, "Start", this, &TAssetLoader::Start);
  LuaSetGlobalMember(L, "GetNextFile", this, &TAssetLoader::GetNextFile);
  LuaSetGlobalMember(L, "_StartAtlas", this, &TAssetLoader::StartAtlas);
  LuaSetGlobalMember(L, "_EndAtlas", this, &TAssetLoader::EndAtlas);

  const char* support = GetAssetLoaderSupportChunk();
  if (luaL_loadbuffer(L, support, std::strlen(support), kAssetLoaderSupportChunkName) == 0) lua_pcall(L, 0, 0, 0);
  lua_settop(L, 0);

  bool result = RunLuaFile(L, script);
  if (result && table.HasText()) {
    lua_pushcfunction(L, LuaAlert);
    lua_getglobal(L, "Load");
    lua_getglobal(L, table.CStr());
    if (lua_istable(L, -1)) {
      TLuaCall call;
      lua_pcall(L, 1, 0, 1);
    } else {
      result = false;
    }
  }
  LuaCloseState(L);
  return result;
}

int TAssetLoader::AddFiles(const str& name, bool remove, bool recursive) {
  TAssetLoaderState& s = *state_;
  for (str current = FindNextFile(name, str(), recursive); current.HasText();
       current = FindNextFile(name, current, recursive)) {
    std::set<str>& target = s.atlasDepth != 0 ? s.atlasNames : s.queuedNames;
    if (remove)
      target.erase(current);
    else if (!target.count(current))
      target.insert(ApplyFlags(current));
  }
  return 0;
}

str TAssetLoader::ApplyFlags(const str& name) const {
  const auto& flags = state_->flags;
  auto it = flags.lower_bound(name);
  if (it == flags.begin()) return name;
  str out = name;
  // From the nearest key below the name towards smaller ones, while each is a prefix: the longest matching
  // prefix comes first.
  for (--it;; --it) {
    if (!StartsWith(name, it->first)) break;
    out += str(out.FindChar('?') >= 0 ? "," : "?");
    out += it->second;
    if (it == flags.begin()) break;
  }
  return out;
}

void TAssetLoader::SetFlags(const str& prefix, const str& options) { state_->flags[prefix] = options; }

void TAssetLoader::StartAtlas(const str& name) {
  TAssetLoaderState& s = *state_;
  ++s.atlasDepth;
  if (name.HasText() && s.atlasName.IsEmpty()) s.atlasName = name;
}

void TAssetLoader::EndAtlas() {
  TAssetLoaderState& s = *state_;
  if (--s.atlasDepth != 0) return;
  DropCoveredNames(s.atlasNames);
  TPreloadAtlasFactory factory = gAtlasFactory.load();
  std::shared_ptr<TPreloadAtlas> atlas = s.atlasNames.empty() || !factory ? nullptr : factory(s.atlasName);
  if (!atlas) {
    s.atlasNames.clear();
    s.atlasName = str();
    return;
  }
  s.atlases.push_back(atlas);
  s.atlasWeights.push_back(0);
  for (const str& name : s.atlasNames) {
    atlas->AddTexture(name);
    s.atlasWeights.back() += FileWeight(name);
  }
  s.atlasNames.clear();
  atlas->Build(false);
  s.atlasName = str();
}

void TAssetLoader::Start() {
  if (state_->atlasDepth != 0) EndAtlas();
  StartLoading();
}

void TAssetLoader::StartLoading() {
  TAssetLoaderState& s = *state_;
  if (s.queuedNames.empty() && s.atlases.empty()) return;
  DropCoveredNames(s.queuedNames);
  TAssetManager* manager = GetAssetManager();
  for (const str& name : s.queuedNames) {
    TAssetPtr asset = manager ? manager->LoadAsset(name, false) : nullptr;
    if (!asset) {
      LogWrite(StrPrintf("TAssetLoader Failed to load %s", name.CStr()));
      continue;
    }
    int32_t weight = FileWeight(name);
    s.assetWeights[asset.get()] = weight;
    s.pendingAssets.push_back(asset);
    s.totalWeight += weight;
  }
  s.queuedNames.clear();
  for (; s.atlasesCounted < s.atlases.size(); ++s.atlasesCounted) s.totalWeight += s.atlasWeights[s.atlasesCounted];
}

float TAssetLoader::GetProgress() {
  const TAssetLoaderState& s = *state_;
  int64_t done = 0;
  for (const TAssetPtr& asset : s.pendingAssets)
    if (asset->loadState.load() != TAsset::NotLoaded) done += s.assetWeights.at(asset.get());
  for (size_t i = 0; i < s.atlases.size(); ++i)
    done += int64_t(s.atlases[i]->GetProgress() * float(s.atlasWeights[i]));
  // Nothing selected counts as loaded, which is what the window scripts wait for.
  if (s.totalWeight == 0) return 1.0f;
  if (done < s.totalWeight) {
    int delay = GetSetting(str("assetloaderdelay"), str("25")).ToInt();
    if (delay > 0) Platform::SleepMs(uint32_t(delay));
  }
  return float(double(done) / double(s.totalWeight));
}

}  // namespace QB50
