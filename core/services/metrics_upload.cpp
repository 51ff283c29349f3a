// The metrics upload at exit and the remote settings that decide it.
#include "core/services/metrics_upload.h"

#include <tinyxml.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <filesystem>

#include "core/resources/file_map.h"
#include "core/runtime/log.h"
#include "core/runtime/settings.h"
#include "core/runtime/str_format.h"
#include "core/runtime/xml_text.h"
#include "core/services/simple_http.h"
#include "core/ui/flash_host.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/system.h"

namespace QB50 {

namespace {

constexpr const char* kMetricsFile = "user:metrics.txt";
constexpr const char* kRemoteSettingsFile = "user:postsettings.xml";
// A reply is never longer than the client's limit; an older file of any size is read no further.
constexpr size_t kRemoteSettingsMax = 1 << 20;

bool ReadDiskFile(const std::string& path, std::string& out, size_t max) {
  out.clear();
  Platform::DiskStream stream;
  if (path.empty() || !stream.Open(path.c_str(), "rb")) return false;
  char buffer[16384];
  while (out.size() < max) {
    const size_t n = stream.Read(buffer, std::min(sizeof buffer, max - out.size()));
    if (n == 0) break;
    out.append(buffer, n);
  }
  return true;
}

// The leading integer of an attribute text (blanks, a sign, digits), clamped to the int range; false without
// digits.
bool ParseInteger(const char* text, long long& value) {
  while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') ++text;
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  if (*text < '0' || *text > '9') return false;
  value = 0;
  for (; *text >= '0' && *text <= '9'; ++text)
    if (value <= INT_MAX) value = value * 10 + (*text - '0');
  if (negative) value = -value;
  value = std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, value));
  return true;
}

// host[:port]: letters, digits, dots and hyphens, then an optional port of 1 to 65535.
bool IsSiteValid(const std::string& site) {
  const size_t colon = site.find(':');
  const std::string host = site.substr(0, colon);
  if (host.empty()) return false;
  for (char c : host)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'))
      return false;
  if (colon == std::string::npos) return true;
  const std::string port = site.substr(colon + 1);
  if (port.empty() || port.size() > 5) return false;
  for (char c : port)
    if (c < '0' || c > '9') return false;
  const int number = std::stoi(port);
  return number >= 1 && number <= 65535;
}

// The query of the settings request: the setting when it is a plain query, else the game's.
std::string SettingsQuery() {
  const std::string wanted = GetSetting("postsettingsparam", "").CStr();
  bool plain = !wanted.empty() && wanted[0] == '?';
  for (unsigned char c : wanted)
    if (c <= 0x20 || c == 0x7F) plain = false;
  if (plain) return wanted;
  return "?game=" + UrlEncodeBytes(GetSetting("gamename", "").CStr());
}

std::atomic<uint32_t> gFetchLimitMs{ExitUploadLimits().fetchMs};
std::atomic<uint32_t> gPostLimitMs{ExitUploadLimits().postMs};

// A request that ends itself at its time limit has this long more to report it before the exit gives up on it.
constexpr uint32_t kGiveUpMarginMs = 1000;

// Sends and waits for the end, no longer than the time limit the request is given and the margin. A request
// still running then is abandoned (by the caller's client going), with a line naming the URL.
int SendAndWait(TSimpleHttp& http, const std::string& url, uint32_t limitMs) {
  http.SetTimeLimit(limitMs);
  http.Send(1);
  const uint32_t start = Platform::TimeGetTime();
  const uint32_t wait = limitMs + kGiveUpMarginMs;
  int state = http.GetStatus();
  while (state == kHttpRunning && Platform::TimeGetTime() - start < wait) {
    Platform::SleepMs(50);
    state = http.GetStatus();
  }
  if (state == kHttpRunning)
    LogWrite(StrPrintf("Metrics upload: %s did not end within %u ms and is given up", url.c_str(), wait));
  return state;
}

void FetchRemoteSettings(const std::string& site) {
  TSimpleHttp http;
  const std::string url = "http://" + site + "/servlet/postSettings";
  http.Init(str((url + SettingsQuery()).c_str()), false, kRemoteSettingsFile);
  SendAndWait(http, url, gFetchLimitMs.load());
}

}  // namespace

void SetExitUploadLimits(const ExitUploadLimits& limits) {
  gFetchLimitMs.store(limits.fetchMs);
  gPostLimitMs.store(limits.postMs);
}

size_t MetricsUploadLength(std::string_view front) {
  const std::string_view within = front.substr(0, kMetricsUploadLimit);
  const size_t newline = within.rfind('\n');
  if (newline != std::string_view::npos) return newline + 1;
  return front.size() > kMetricsUploadLimit ? kMetricsUploadLimit : 0;
}

bool IsPostingDisabledBy(std::string_view document, int today) {
  TiXmlDocument doc(kRemoteSettingsFile);
  if (!XmlParseText(doc, document.data(), document.size(), TIXML_DEFAULT_ENCODING)) return false;
  const TiXmlElement* root = doc.RootElement();
  const TiXmlElement* disable = root ? root->FirstChildElement("disablepostmetrics") : nullptr;
  const char* until = disable ? disable->Attribute("until") : nullptr;
  long long value = 0;
  if (!until || !ParseInteger(until, value)) return false;
  return value < 0 || (value > 0 && today < value);
}

bool IsPostMetricsDisabled() {
  std::string text;
  if (!ReadDiskFile(ResolveDiskPath(kRemoteSettingsFile).CStr(), text, kRemoteSettingsMax)) return false;
  const Platform::LocalDateTime now = Platform::LocalNow();
  return IsPostingDisabledBy(text, now.year * 10000 + now.month * 100 + now.day);
}

bool IsPostMetricsEnabled(bool fetch) {
  if (!GetSettingBool("postmetrics")) return false;
  if (IsPostMetricsDisabled()) return false;
  if (!fetch) return true;
  const std::string site = GetSetting("site", "").CStr();
  if (IsSiteValid(site)) FetchRemoteSettings(site);
  return !IsPostMetricsDisabled();
}

std::string ReadMetricsUpload() {
  std::string front;
  ReadDiskFile(ResolveDiskPath(kMetricsFile).CStr(), front, kMetricsUploadLimit + 1);
  front.resize(MetricsUploadLength(front));
  return front;
}

bool DropSentMetrics(std::string_view sent) {
  const std::string path = ResolveDiskPath(kMetricsFile).CStr();
  std::string text;
  if (!ReadDiskFile(path, text, SIZE_MAX) || text.compare(0, sent.size(), sent) != 0) return false;
  const std::string temp = path + ".sent";
  {
    Platform::DiskStream out;
    const size_t rest = text.size() - sent.size();
    if (!out.Open(temp.c_str(), "wb") || out.Write(text.data() + sent.size(), rest) != rest) {
      out.Close();
      Platform::RemoveFile(temp.c_str());
      return false;
    }
  }
  std::error_code error;
  std::filesystem::rename(temp, path, error);
  if (error) Platform::RemoveFile(temp.c_str());
  return !error;
}

void PostExitStats() {
  const std::string site = GetSetting("site", "").CStr();
  if (!IsSiteValid(site)) return;
  const std::string upload = ReadMetricsUpload();
  if (upload.empty()) return;
  TSimpleHttp http;
  const std::string url = "http://" + site + "/servlet/exitStats";
  http.Init(str(url.c_str()), true, str());
  const str game = GetSetting("zngamehandle", "");
  const str version = GetSetting("version", "");
  const str portal = GetSetting("portalname", "");
  const str guid = GetSetting("postmetricsid", GetSetting("computerid", ""));
  http.AddParam("game", game);
  http.AddParam("game_version", version);
  http.AddParam("game_variant", "windows");
  http.AddParam("portalname", portal);
  http.AddParam("guid", guid);
  http.AddParamBytes("game_data", upload);
  // The identifier stays out of the log.
  LogWrite(StrPrintf("PostMetrics{ game = '%s', game_version = '%s', game_variant = '%s', portalname = '%s', "
                     "guid = '%s' }",
                     game.CStr(), version.CStr(), "windows", portal.CStr(), "hidden"));
  if (SendAndWait(http, url, gPostLimitMs.load()) == kHttpDone) DropSentMetrics(upload);
}

}  // namespace QB50
