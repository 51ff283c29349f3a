// Game state, plug-in handlers, the metrics handler and the computer identifier.
#include "core/services/game_state.h"

#include <nettle/hmac.h>
#include <nettle/sha2.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <vector>

#include "core/resources/file_map.h"
#include "core/runtime/log.h"
#include "core/runtime/settings.h"
#include "core/runtime/str_format.h"
#include "core/sound/sound_manager.h"
#include "core/ui/window_manager.h"
#include "core/ui/window_script.h"
#include "platform/files.h"
#include "platform/hardware_address.h"
#include "platform/paths.h"
#include "platform/system.h"

namespace QB50 {

namespace {
TGameState* gGameState = nullptr;
TApplicationPresenceQuery gAppPresent = nullptr;

// The handler list outlives the singleton's making: handlers may be added before it exists.
std::vector<TGameStateHandler*>& Handlers() {
  static std::vector<TGameStateHandler*> handlers;
  return handlers;
}

bool EndsWith(const std::string& s, const char* tail) {
  const std::string t(tail);
  return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}
}  // namespace

void SetApplicationPresenceQuery(TApplicationPresenceQuery query) { gAppPresent = query; }

TGameState::TGameState() : record_(std::make_unique<TRecord>()) {}

TGameState* TGameState::GetInstance() {
  if (!gGameState && gAppPresent && gAppPresent()) {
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
  if (!gGameState) return;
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
  std::vector<TGameStateHandler*> handlers;
  handlers.swap(Handlers());
  for (TGameStateHandler* h : handlers) {
    h->Shutdown();
    delete h;
  }
}

void TGameState::AddHandler(TGameStateHandler* handler) {
  if (handler) Handlers().push_back(handler);
}

size_t TGameState::GetHandlerCount() { return Handlers().size(); }

void TGameState::SetState(const str& key, const str& value) {
  const std::string text = key.CStr();
  if (text.compare(0, 2, "++") == 0) {
    const str name(text.c_str() + 2);
    const int current = GetState(name).ToInt();
    SetState(name, StrPrintf("%d", current == std::numeric_limits<int32_t>::max() ? current : current + 1));
    return;
  }
  str& stored = record_->states[key];
  const str previous = stored;
  stored = value;
  for (TGameStateHandler* h : Handlers())
    if (h->HandleState(key.CStr(), value.CStr())) return;
  if (key == str("mute")) ApplyMute(previous);
}

void TGameState::ApplyMute(const str& previous) {
  const bool muted = record_->states[str("mute")].ToInt() != 0;
  const bool wasMuted = previous.ToInt() != 0;
  TSoundManager* sound = TSoundManager::Instance();
  if (!sound || muted == wasMuted) return;
  if (muted) {
    record_->savedVolume = sound->GetGroupVolume(-1);
    sound->SetMasterVolume(0.0f);
  } else {
    sound->SetMasterVolume(record_->savedVolume);
    record_->savedVolume = 0.0f;
  }
}

void TGameState::SetStateInt(const str& key, int value) { SetState(key, StrPrintf("%d", value)); }

str TGameState::GetState(const str& key) {
  str value = record_->states[key];
  for (TGameStateHandler* h : Handlers()) value = str(h->FilterState(key.CStr(), value.CStr()));
  return value;
}

bool TGameState::QueryMuteGame() {
  for (TGameStateHandler* h : Handlers())
    if (h->QueryMuteGame()) return true;
  return GetState(str("mute")).ToInt() != 0;
}

bool TGameState::QueryRestartMode() {
  for (TGameStateHandler* h : Handlers())
    if (h->QueryRestartMode()) return true;
  return false;
}

bool TGameState::QueryJumpToMenu() {
  for (TGameStateHandler* h : Handlers())
    if (h->QueryJumpToMenu()) return true;
  return false;
}

TDllGameState::TDllGameState() = default;

TDllGameState::~TDllGameState() {
  // The module made the handler and takes it back itself, while its code is still mapped.
  if (handler_ && destroy_) destroy_(handler_);
  handler_ = nullptr;
  if (module_) Platform::FreeModule(module_);
  module_ = nullptr;
  destroy_ = nullptr;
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
  // Whoever may rewrite the module may run code in the game.
  if (Platform::IsWritableByOthers(file.c_str())) {
    LogWrite(StrPrintf("ERROR: The module %s is not loaded: users other than its owner may change it", file.c_str()));
    return false;
  }
  module_ = Platform::LoadModule(file.c_str());
  if (!module_) return false;
  using CreateFn = TGameStateHandler* (*)();
  auto create = reinterpret_cast<CreateFn>(Platform::GetModuleSymbol(module_, "CreateHandler"));
  destroy_ = reinterpret_cast<void (*)(TGameStateHandler*)>(Platform::GetModuleSymbol(module_, "DestroyHandler"));
  // A handler that could not be handed back is never made.
  if (!create || !destroy_) return false;
  handler_ = create();
  return handler_ != nullptr;
}

bool TDllGameState::HandleState(const char* key, const char* value) {
  return handler_ && handler_->HandleState(key, value);
}

const char* TDllGameState::FilterState(const char* key, const char* value) {
  return handler_ ? handler_->FilterState(key, value) : value;
}

bool TDllGameState::QueryRestartMode() { return handler_ && handler_->QueryRestartMode(); }
bool TDllGameState::QueryJumpToMenu() { return handler_ && handler_->QueryJumpToMenu(); }
bool TDllGameState::QueryMuteGame() { return handler_ && handler_->QueryMuteGame(); }
bool TDllGameState::QueryPaused() { return handler_ && handler_->QueryPaused(); }

void TDllGameState::Shutdown() { TGameStateHandler::Shutdown(); }

TEarlyLookHandler::~TEarlyLookHandler() {
  CheckElapsedBlocks();
  GetRecorder().WriteTimeFile();
}

void TEarlyLookHandler::WriteRecord(TStatusBlock& block, TMetricsRecorder& recorder) {
  recorder.WriteRecord(block.GetName(), block.Evaluate(recorder));
}

str ComputerIdLetters(const uint8_t bytes[8]) {
  uint8_t b[8];
  std::memcpy(b, bytes, sizeof b);
  b[6] = b[3];
  b[7] = b[4];
  char letters[17];
  for (int i = 0; i < 8; ++i) {
    const uint8_t x = b[i] ^ b[(i + 1) % 8];
    letters[2 * i] = char(0x40 + (x & 0x1F));
    letters[2 * i + 1] = char(0x42 + i + (x >> 5));
  }
  letters[16] = 0;
  return str(letters);
}

namespace {

// Writes the salt beside its place and then puts it there, so that no half-written salt is ever read.
bool SaveComputerIdSalt(const std::string& path, const std::vector<uint8_t>& salt) {
  const std::string temp = path + ".new";
  Platform::DiskStream out;
  if (!out.Open(temp.c_str(), "wb") || out.Write(salt.data(), salt.size()) != salt.size()) {
    out.Close();
    Platform::RemoveFile(temp.c_str());
    return false;
  }
  out.Close();
  std::error_code error;
  std::filesystem::rename(temp, path, error);
  if (error) Platform::RemoveFile(temp.c_str());
  return !error;
}

// The install's salt (see kComputerIdSaltFile); false only when no random salt can be made.
bool ComputerIdSalt(std::vector<uint8_t>& salt) {
  const std::string path = ResolveDiskPath(str(kComputerIdSaltFile)).CStr();
  salt.assign(kComputerIdSaltBytes + 1, 0);
  Platform::DiskStream in;
  if (!path.empty() && in.Open(path.c_str(), "rb")) {
    const size_t n = in.Read(salt.data(), salt.size());
    in.Close();
    if (n == kComputerIdSaltBytes) {
      salt.resize(n);
      return true;
    }
  }
  const bool damaged = !path.empty() && Platform::PathExists(path.c_str());
  salt.resize(kComputerIdSaltBytes);
  // Without a random source there is no salt worth keeping.
  if (!Platform::RandomBytes(salt.data(), salt.size())) return false;
  if (path.empty()) return true;
  if (damaged) LogWrite(StrPrintf("Warning: the computer id salt %s is damaged or unreadable; a new one replaces it",
                                  path.c_str()));
  if (!SaveComputerIdSalt(path, salt))
    LogWrite(StrPrintf("Warning: the computer id salt cannot be saved as %s; the computer id holds for this run only",
                       path.c_str()));
  return true;
}

}  // namespace

str BuildComputerId() {
  std::vector<uint8_t> salt;
  std::vector<uint8_t> address = Platform::GetHardwareAddressSource().FirstAddress();
  // Without a salt the address is not used at all: unsalted, its digest would give it away.
  if (!ComputerIdSalt(salt)) address.clear();
  if (address.empty()) {
    address.resize(8);
    Platform::RandomBytes(address.data(), address.size());
  }
  // Only a digest of the address, keyed by the install's own random salt, goes into the identifier: without
  // the salt no one can find the address by trying the possible ones.
  hmac_sha256_ctx ctx;
  hmac_sha256_set_key(&ctx, salt.size(), salt.data());
  hmac_sha256_update(&ctx, address.size(), address.data());
  uint8_t digest[SHA256_DIGEST_SIZE];
  hmac_sha256_digest(&ctx, sizeof digest, digest);
  std::memset(&ctx, 0, sizeof ctx);
  std::fill(salt.begin(), salt.end(), uint8_t(0));
  uint8_t bytes[8] = {};
  std::memcpy(bytes, digest, 6);
  return ComputerIdLetters(bytes);
}

}  // namespace QB50
