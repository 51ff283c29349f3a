// Game state, plug-in handlers, portal and metrics entry points (start-up subset).
#include "core/services/game_state.h"

#include "core/resources/file_map.h"
#include "core/runtime/log.h"
#include "core/runtime/settings.h"
#include "core/runtime/str_format.h"
#include "core/ui/window_manager.h"
#include "core/ui/window_script.h"
#include "platform/paths.h"
#include "platform/system.h"

namespace QB50 {

namespace {
TGameState* gGameState = nullptr;

bool EndsWith(const std::string& s, const char* tail) {
  const std::string t(tail);
  return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}
}  // namespace

TGameState* TGameState::GetInstance() {
  if (!gGameState) {
    gGameState = new TGameState();
    gGameState->BindLuaGlobals();
  }
  return gGameState;
}

void TGameState::BindLuaGlobals() {
  TWindowManager* wm = TWindowManager::Instance();
  TWindowScript* script = wm ? wm->GetScript() : nullptr;
  if (!script) return;
  script->BindMember("GetState", this, &TGameState::GetState);
  script->BindMember("_SetState", this, &TGameState::SetState);
  script->BindMember("QueryMuteGame", this, &TGameState::QueryMuteGame);
  script->BindMember("QueryRestartMode", this, &TGameState::QueryRestartMode);
  script->BindMember("QueryJumpToMenu", this, &TGameState::QueryJumpToMenu);
}

void TGameState::DestroyInstance() {
  delete gGameState;
  gGameState = nullptr;
}

bool TGameState::Exists() { return gGameState != nullptr; }

TGameState::~TGameState() {
  // The globals stay in the window script, which may outlive this service: they must call nothing then.
  if (TWindowManager* wm = TWindowManager::Instance())
    if (TWindowScript* script = wm->GetScript())
      script->DoLuaString(str("GetState = nil; _SetState = nil; QueryMuteGame = nil; QueryRestartMode = nil; "
                              "QueryJumpToMenu = nil"));
  for (TGameStateHandler* h : handlers_) delete h;
}

void TGameState::AddHandler(TGameStateHandler* handler) {
  if (handler) handlers_.push_back(handler);
}

void TGameState::SetState(const str& key, const str& value) {
  const std::string text = key.CStr();
  if (text.compare(0, 2, "++") == 0) {
    const str name(text.c_str() + 2);
    SetState(name, StrPrintf("%d", GetState(name).ToInt() + 1));
    return;
  }
  values_[key] = value;
  for (TGameStateHandler* h : handlers_) h->OnStateChanged(key, value);
}

void TGameState::SetStateInt(const str& key, int value) { SetState(key, StrPrintf("%d", value)); }

str TGameState::GetState(const str& key) const {
  auto it = values_.find(key);
  return it == values_.end() ? str() : it->second;
}

bool TGameState::QueryMuteGame() const { return GetState(str("mute")).ToInt() != 0; }

TDllGameState::TDllGameState() = default;

TDllGameState::~TDllGameState() {
  // The handler goes while its module's code is still mapped: through the module's own "DestroyHandler" when
  // it offers one, else through the handler's virtual destructor.
  if (handler_ && destroy_) {
    destroy_(handler_);
  } else {
    delete handler_;
  }
  if (module_) Platform::FreeModule(module_);
}

bool TDllGameState::Load(const str& name) {
  const std::string disk = ResolvePath(name, true).CStr();
  if (disk.empty() || !EndsWith(disk, ".znmod")) return false;
  // Only a plain file directly in the install's assets folder: archive entries, memory files and the data
  // folders never provide native code.
  const std::string file = Platform::GetCanonicalPath(disk.c_str());
  const std::string assets = Platform::GetCanonicalPath((GetSetting("programdir").CStr() + std::string("assets")).c_str());
  if (file.empty() || assets.empty() || file.compare(0, assets.size() + 1, assets + "/") != 0 ||
      file.find('/', assets.size() + 1) != std::string::npos || !EndsWith(file, ".znmod")) {
    return false;
  }
  module_ = Platform::LoadModule(file.c_str());
  if (!module_) return false;
  using CreateFn = TGameStateHandler* (*)();
  auto create = reinterpret_cast<CreateFn>(Platform::GetModuleSymbol(module_, "CreateHandler"));
  destroy_ = reinterpret_cast<void (*)(TGameStateHandler*)>(Platform::GetModuleSymbol(module_, "DestroyHandler"));
  if (!create) return false;
  handler_ = create();
  return handler_ != nullptr;
}

void TDllGameState::OnStateChanged(const str& key, const str& value) {
  if (handler_) handler_->OnStateChanged(key, value);
}

void PortalStartMsn() { TGameState::GetInstance(); }
void PortalStartZylom() { TGameState::GetInstance(); }
void PortalStartAol() { TGameState::GetInstance(); }
unsigned PortalGetPausedTotal() { return 0; }

// A placeholder until the identifier is built from the network hardware.
str BuildComputerId() { return "AAAAAAAAAAAAAAAA"; }
bool IsPostMetricsEnabled(bool) { return false; }
void PostExitStats() {}

}  // namespace QB50
