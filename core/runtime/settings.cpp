// The settings store behind a reader/writer lock: the main thread writes it while the loader and sound
// threads read it on their passes.
#include "core/runtime/settings.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include <nettle/hmac.h>
#include <nettle/memops.h>
#include <tinyxml.h>

#include "core/runtime/log.h"
#include "core/runtime/log_keep.h"
#include "core/runtime/system_helpers.h"
#include "core/runtime/thread_index.h"
#include "core/runtime/xml_text.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace QB50 {

namespace {

struct Store {
  std::shared_mutex lock;
  std::map<str, str> values;
  SettingChangedHook hook;
  // Moved on, under the write lock, after every change of values.
  std::atomic<uint64_t> generation{1};
};

// Never destroyed: static destructors that run at exit (the framework's "shutdown" write among them) may
// still reach the store after other statics are gone.
Store& TheStore() {
  static Store* store = new Store;
  return *store;
}

bool IsCheatInput(const str& name) {
  return name == str("encryptionkey") || name == str("cheatcode") || name == str("computerid") ||
         name == str("cheatmode");
}

// The code that unlocks "cheatmode" on one computer: HMAC-SHA-256 keyed by the encryption key over the
// computer id, first 16 bytes as lower-case hex. Never logged.
std::string CheatCodeFor(const str& key, const str& computerId) {
  hmac_sha256_ctx ctx;
  hmac_sha256_set_key(&ctx, static_cast<size_t>(key.ByteLength()), reinterpret_cast<const uint8_t*>(key.CStr()));
  hmac_sha256_update(&ctx, static_cast<size_t>(computerId.ByteLength()),
                     reinterpret_cast<const uint8_t*>(computerId.CStr()));
  uint8_t digest[SHA256_DIGEST_SIZE];
  hmac_sha256_digest(&ctx, sizeof digest, digest);
  static const char kHex[] = "0123456789abcdef";
  std::string code;
  for (int i = 0; i < 16; ++i) {
    code += kHex[digest[i] >> 4];
    code += kHex[digest[i] & 15];
  }
  memset(digest, 0, sizeof digest);
  memset(&ctx, 0, sizeof ctx);
  return code;
}

// Caller holds the write lock.
void UpdateCheatModeLocked(Store& s) {
  bool unlocked = false;
  auto key = s.values.find(str("encryptionkey"));
  auto id = s.values.find(str("computerid"));
  auto code = s.values.find(str("cheatcode"));
  if (key != s.values.end() && id != s.values.end() && code != s.values.end() && key->second.HasText() &&
      id->second.HasText() && code->second.HasText()) {
    std::string expected = CheatCodeFor(key->second, id->second);
    const str& given = code->second;
    // Constant time over the code, so the comparison does not reveal how much of a guess was right.
    unlocked = static_cast<size_t>(given.ByteLength()) == expected.size() &&
               memeql_sec(given.CStr(), expected.data(), expected.size());
    std::fill(expected.begin(), expected.end(), '\0');
  }
  s.values[str("cheatmode")] = str(unlocked ? "1" : "0");
  s.generation.fetch_add(1, std::memory_order_release);
}

// The element's own text: its first text child. Comments and nested elements around it do not count.
const char* ElementText(const TiXmlElement* e) {
  for (const TiXmlNode* n = e->FirstChild(); n; n = n->NextSibling())
    if (const TiXmlText* t = n->ToText()) return t->Value();
  return "";
}

SettingsDocumentLoader g_documentLoader = nullptr;

}  // namespace

void SetSettingsDocumentLoader(SettingsDocumentLoader loader) { g_documentLoader = loader; }

str GetSetting(str name, str def) {
  Store& s = TheStore();
  std::shared_lock guard(s.lock);
  auto it = s.values.find(name);
  return it != s.values.end() ? it->second : def;
}

bool GetSettingBool(str name) {
  str value = GetSetting(name, str());
  // strtol follows atoi's reading but saturates instead of overflowing, so a huge number stays non-zero.
  return strtol(value.CStr(), nullptr, 10) != 0;
}

void SetSetting(str name, str value) {
  Store& s = TheStore();
  SettingChangedHook hook;
  {
    std::unique_lock guard(s.lock);
    s.values[name] = value;
    s.generation.fetch_add(1, std::memory_order_release);
    if (IsCheatInput(name)) {
      UpdateCheatModeLocked(s);
      // "cheatmode" is only ever what the lock says; report the value actually stored.
      if (name == str("cheatmode")) value = s.values[name];
    }
    hook = s.hook;
  }
  // Outside the lock: reactions may set further settings ("getspecs" writes "specs").
  if (hook) hook(name, value);
}

void UpdateCheatMode() {
  Store& s = TheStore();
  std::unique_lock guard(s.lock);
  UpdateCheatModeLocked(s);
}

void SetSettingChangedHook(SettingChangedHook hook) {
  Store& s = TheStore();
  std::unique_lock guard(s.lock);
  s.hook = std::move(hook);
}

void ForEachSetting(const std::function<void(const str& name, const str& value)>& fn) {
  std::vector<std::pair<str, str>> snapshot;
  {
    Store& s = TheStore();
    std::shared_lock guard(s.lock);
    snapshot.assign(s.values.begin(), s.values.end());
  }
  for (const auto& [name, value] : snapshot) fn(name, value);
}

void ClearSettings() {
  Store& s = TheStore();
  std::map<str, str> old;
  {
    std::unique_lock guard(s.lock);
    old.swap(s.values);
    s.generation.fetch_add(1, std::memory_order_release);
  }
}

uint64_t SettingsGeneration() { return TheStore().generation.load(std::memory_order_acquire); }

// Without the file layer the settings file is read as plain text from disk.
static bool ParsePlainFile(TiXmlDocument& doc, const char* path) {
  doc.SetValue(path);
  Platform::DiskStream file;
  if (!file.Open(path, "rb")) return false;
  std::string text;
  char chunk[4096];
  for (size_t n; (n = file.Read(chunk, sizeof chunk)) > 0;) text.append(chunk, n);
  return XmlParseText(doc, text.data(), text.size(), TIXML_ENCODING_UTF8);
}

bool LoadSettingsFrom(const char* path) {
  if (!path || !*path) return false;
  TiXmlDocument doc;
  bool loaded = g_documentLoader ? g_documentLoader(doc, path) : ParsePlainFile(doc, path);
  if (!loaded) return false;
  const TiXmlElement* root = doc.RootElement();
  if (!root) return false;
  UpdateCheatMode();
  for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement())
    SetSetting(str(e->Value()), str(ElementText(e)));
  return true;
}

void LoadSettingsFile() {
  AssignThreadIndex();
  // The log opens only once the data folders are known, later in start-up: what is wrong with the settings
  // file is kept until then.
  LogKeepLinesUntilOpen();

  std::string exe = Platform::GetExecutablePath();
  std::string programDir = exe.substr(0, exe.rfind('/') + 1);  // empty when the path is unknown
  SetSetting(str("exepath"), str(exe.c_str()));
  SetSetting(str("programdir"), str(programDir.c_str()));
  SetSetting(str("startupdir"), str(Platform::GetCanonicalPath(Platform::GetCurrentFolder().c_str()).c_str()));
  // Everything after this (the settings file, the asset tree) is found relative to the program.
  if (!programDir.empty()) Platform::SetCurrentFolder(programDir.c_str());

  const std::string file = std::string(GetAssetFolder().CStr()) + "/settings.xml";
  LoadSettingsFrom((g_documentLoader ? "::" + file : file).c_str());
}

}  // namespace QB50
