/*
 * Stands in for a movie player that is never there: starting returns the constant from
 * IsFlashInstalled, variable writes are dropped and reads hand back the caller's default. The part
 * that does real work is BuildFlashVars, which collects labels from the string table, derives a
 * key from each and passes the looked-up text through UrlEncode. It is static, so it depends on
 * the application services and not on a host object.
 */
#include "core/ui/flash_host.h"

#include <string>
#include <vector>

#include "core/resources/string_table.h"
#include "core/runtime/app_services.h"

namespace QB50 {

bool IsFlashInstalled() { return false; }

TFlashHost::TFlashHost(const str& movieName) : movieName_(movieName) {}

TFlashHost::~TFlashHost() { Close(); }

bool TFlashHost::Start(bool loop, bool useFlashVars, bool windowed) {
  (void)loop, (void)useFlashVars, (void)windowed;
  return IsFlashInstalled();
}

bool TFlashHost::IsPlaying() { return false; }

void TFlashHost::SetVariable(const str& name, const str& value) { (void)name, (void)value; }

str TFlashHost::GetVariable(const str& name, const str& def) {
  (void)name;
  return def;
}

void TFlashHost::Close() {}

std::string UrlEncodeBytes(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (const char byte : bytes) {
    // Without the unsigned cast, a byte above 127 could be negative and c >> 4 would index before
    // kHex. The byte 0xC3 gives "%C3".
    const unsigned char c = static_cast<unsigned char>(byte);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

str UrlEncode(const str& text) { return str(UrlEncodeBytes(text.CStr()).c_str()); }

str TFlashHost::BuildFlashVars() {
  TAppServices* app = AppServices();
  TStringTable* strings = app ? app->GetStringTable() : nullptr;
  if (!strings) return str();
  std::vector<str> labels;
  strings->CollectFlashStrings(labels);
  std::string out;
  for (const str& label : labels) {
    const std::string name = label.CStr();
    std::string key;
    // Both prefix tests are case-sensitive: "FLASH_TITLE" gives "TITLE", "flashTitle" stays whole,
    // and "Flash_x" is skipped.
    if (name.rfind("FLASH_", 0) == 0)
      key = name.substr(6);
    else if (name.rfind("flash", 0) == 0)
      key = name;
    else
      continue;
    // Testing the output, not the loop position, keeps skipped labels from leaving a stray "&".
    if (!out.empty()) out += '&';
    out += key + "=" + UrlEncode(strings->GetString(label)).CStr();
  }
  return str(out.c_str());
}

}  // namespace QB50
