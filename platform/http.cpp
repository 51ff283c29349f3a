// HTTP transfers on libcurl's multi interface, so that a transfer notices its caller's abandonment quickly.
#include "platform/http.h"

#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <strings.h>

namespace Platform {

namespace {

std::mutex gMutex;  // guards the values below
std::condition_variable gIdle;
HttpLimits gLimits;
std::string gCaFile;
bool gStarted = false;
int gRunning = 0;

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

// What one hop of a request hands to its receiver: only a 2xx body, within the size limit.
struct HopSink {
  CURL* easy = nullptr;
  HttpReceiver* receiver = nullptr;
  size_t* received = nullptr;  // over all hops: the limit holds for the reply that is kept
  size_t limit = 0;
  bool begun = false;
  bool refused = false;       // not a success reply, or too long: the body is not wanted
  bool outputFailed = false;  // the receiver would not take it

  static size_t Write(char* bytes, size_t size, size_t count, void* context) {
    auto* sink = static_cast<HopSink*>(context);
    const size_t n = size * count;
    long status = 0;
    curl_easy_getinfo(sink->easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
      sink->refused = true;
      return 0;
    }
    if (n > sink->limit - *sink->received) {
      sink->refused = true;
      return 0;
    }
    if (!sink->begun) {
      sink->begun = true;
      if (!sink->receiver->Begin()) {
        sink->outputFailed = true;
        return 0;
      }
    }
    if (n > 0 && !sink->receiver->Write(bytes, n)) {
      sink->outputFailed = true;
      return 0;
    }
    *sink->received += n;
    return n;
  }
};

struct CurlHandles {
  CURL* easy = curl_easy_init();
  CURLM* multi = curl_multi_init();
  curl_slist* headers = nullptr;
  ~CurlHandles() {
    if (multi && easy) curl_multi_remove_handle(multi, easy);
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
    curl_slist_free_all(headers);
  }
};

}  // namespace

HttpRunningScope::HttpRunningScope() {
  std::lock_guard<std::mutex> lock(gMutex);
  ++gRunning;
}

HttpRunningScope::~HttpRunningScope() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (--gRunning == 0) gIdle.notify_all();
}

void SetHttpLimits(const HttpLimits& limits) {
  std::lock_guard<std::mutex> lock(gMutex);
  gLimits = limits;
}

HttpLimits GetHttpLimits() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gLimits;
}

void HttpStartUp() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gStarted) return;
  gStarted = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
}

void HttpShutDown(uint32_t waitMs) {
  std::unique_lock<std::mutex> lock(gMutex);
  if (!gIdle.wait_for(lock, std::chrono::milliseconds(waitMs), [] { return gRunning == 0; })) return;
  if (!gStarted) return;
  curl_global_cleanup();
  gStarted = false;
}

int HttpTransfersRunning() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gRunning;
}

void SetHttpCaFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(gMutex);
  gCaFile = path;
}

bool IsHttpUrlAcceptable(const std::string& url) {
  if (!StartsWithNoCase(url, "http://") && !StartsWithNoCase(url, "https://")) return false;
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7F) return false;
  return true;
}

HttpResult HttpTransfer(const HttpRequest& request, HttpReceiver& receiver, const std::atomic<bool>& abandoned) {
  const HttpRunningScope running;
  HttpLimits limits;
  std::string caFile;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    limits = gLimits;
    caFile = gCaFile;
  }
  HttpResult result;
  if (!IsHttpUrlAcceptable(request.url)) {
    result.libraryCode = CURLE_URL_MALFORMAT;
    return result;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.totalTimeoutMs);
  std::string url = request.url;
  bool post = request.post;
  size_t received = 0;
  for (int hop = 0;; ++hop) {
    CurlHandles h;
    if (!h.easy || !h.multi) {
      result.libraryCode = CURLE_FAILED_INIT;
      return result;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.libraryCode = CURLE_OPERATION_TIMEDOUT;
      return result;
    }
    HopSink sink;
    sink.easy = h.easy;
    sink.receiver = &receiver;
    sink.received = &received;
    sink.limit = limits.maxReplyBytes;
    curl_easy_setopt(h.easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h.easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h.easy, CURLOPT_USERAGENT, "znlib");
    curl_easy_setopt(h.easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h.easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h.easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h.easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.empty()) curl_easy_setopt(h.easy, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(h.easy, CURLOPT_CONNECTTIMEOUT_MS, long(limits.connectTimeoutMs));
    curl_easy_setopt(h.easy, CURLOPT_TIMEOUT_MS, long(left.count()));
    curl_easy_setopt(h.easy, CURLOPT_WRITEFUNCTION, &HopSink::Write);
    curl_easy_setopt(h.easy, CURLOPT_WRITEDATA, &sink);
    h.headers = curl_slist_append(h.headers, "Cache-Control: no-cache");
    h.headers = curl_slist_append(h.headers, "Pragma: no-cache");
    if (post) {
      h.headers = curl_slist_append(h.headers, "Content-Type: application/x-www-form-urlencoded");
      // The body goes at once, without waiting for the server's leave.
      h.headers = curl_slist_append(h.headers, "Expect:");
      curl_easy_setopt(h.easy, CURLOPT_POST, 1L);
      curl_easy_setopt(h.easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
      curl_easy_setopt(h.easy, CURLOPT_POSTFIELDS, request.body.data());
    } else {
      curl_easy_setopt(h.easy, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(h.easy, CURLOPT_HTTPHEADER, h.headers);
    curl_multi_add_handle(h.multi, h.easy);

    CURLcode code = CURLE_OK;
    for (;;) {
      int active = 0;
      if (curl_multi_perform(h.multi, &active) != CURLM_OK) {
        code = CURLE_FAILED_INIT;
        break;
      }
      if (active == 0) {
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(h.multi, &queued))
          if (message->msg == CURLMSG_DONE) code = message->data.result;
        break;
      }
      if (abandoned.load()) break;
      curl_multi_poll(h.multi, nullptr, 0, 50, nullptr);
    }
    if (abandoned.load()) {
      result.outcome = HttpOutcome::kAbandoned;
      return result;
    }
    curl_easy_getinfo(h.easy, CURLINFO_RESPONSE_CODE, &result.status);
    if (sink.outputFailed) {
      result.outcome = HttpOutcome::kOutputFailed;
      return result;
    }
    if (result.status >= 300 && result.status <= 399 && result.status != 304) {
      char* location = nullptr;
      curl_easy_getinfo(h.easy, CURLINFO_REDIRECT_URL, &location);
      const std::string next = location ? location : "";
      if (next.empty() || hop >= limits.maxRedirects || !IsHttpUrlAcceptable(next) ||
          (StartsWithNoCase(url, "https://") && !StartsWithNoCase(next, "https://"))) {
        result.libraryCode = next.empty() ? int(code) : int(CURLE_TOO_MANY_REDIRECTS);
        return result;
      }
      url = next;
      if (result.status != 307 && result.status != 308) post = false;
      continue;
    }
    if (code != CURLE_OK && !sink.refused) {
      result.libraryCode = int(code);
      return result;
    }
    if (result.status < 200 || result.status > 299 || sink.refused) return result;
    if (!sink.begun && !receiver.Begin()) {
      result.outcome = HttpOutcome::kOutputFailed;
      return result;
    }
    result.outcome = HttpOutcome::kDone;
    return result;
  }
}

}  // namespace Platform
