// HTTP transfers on libcurl's multi interface, so that a transfer notices its caller's abandonment quickly. The
// library (with its TLS and name-service libraries) is loaded when the first transfer starts: a game that never
// goes online never maps it, and start-up does not wait for it.
#include "platform/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <strings.h>

#include "platform/module_function.h"

namespace Platform {

namespace {

// The libcurl functions used here, looked up in the loaded library.
struct CurlApi {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_global_cleanup) global_cleanup = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_multi_init) multi_init = nullptr;
  decltype(&curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&curl_multi_perform) multi_perform = nullptr;
  decltype(&curl_multi_info_read) multi_info_read = nullptr;
  decltype(&curl_multi_poll) multi_poll = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
};

std::mutex gMutex;  // guards the values below
// Signalled when gRunning drops to 0; HttpShutDown waits on it.
std::condition_variable gIdle;
HttpLimits gLimits;
std::string gCaFile;
CurlApi gCurl;         // written once, under the mutex, before the first transfer uses it
bool gLoaded = false;  // every member of gCurl is there
// True between a successful global_init and the next global_cleanup. Unlike gLoaded it can go back
// to false, so a transfer after HttpShutDown starts the library again without looking it up again.
bool gStarted = false;
int gRunning = 0;

// Loads and starts the library once; the mutex is held. False when it is not there.
bool LoadLibraryLocked() {
  if (!gLoaded) {
    void* library = LoadModule("libcurl.so.4");
    if (!library) library = LoadModule("libcurl-gnutls.so.4");
    if (!library) return false;
    // Filled as a local copy first: if one function is missing, gCurl stays untouched and gLoaded
    // false, and the next transfer tries again from the start.
    CurlApi api;
    const bool all = FindModuleFunction(library, "curl_global_init", api.global_init) &&
                     FindModuleFunction(library, "curl_global_cleanup", api.global_cleanup) &&
                     FindModuleFunction(library, "curl_easy_init", api.easy_init) &&
                     FindModuleFunction(library, "curl_easy_cleanup", api.easy_cleanup) &&
                     FindModuleFunction(library, "curl_easy_setopt", api.easy_setopt) &&
                     FindModuleFunction(library, "curl_easy_getinfo", api.easy_getinfo) &&
                     FindModuleFunction(library, "curl_easy_strerror", api.easy_strerror) &&
                     FindModuleFunction(library, "curl_multi_init", api.multi_init) &&
                     FindModuleFunction(library, "curl_multi_cleanup", api.multi_cleanup) &&
                     FindModuleFunction(library, "curl_multi_add_handle", api.multi_add_handle) &&
                     FindModuleFunction(library, "curl_multi_remove_handle", api.multi_remove_handle) &&
                     FindModuleFunction(library, "curl_multi_perform", api.multi_perform) &&
                     FindModuleFunction(library, "curl_multi_info_read", api.multi_info_read) &&
                     FindModuleFunction(library, "curl_multi_poll", api.multi_poll) &&
                     FindModuleFunction(library, "curl_slist_append", api.slist_append) &&
                     FindModuleFunction(library, "curl_slist_free_all", api.slist_free_all);
    // The library stays mapped to the end of the process, whatever happens.
    if (!all) return false;
    gCurl = api;
    gLoaded = true;
  }
  // A failed start is not remembered, so a later transfer makes another attempt.
  if (!gStarted) gStarted = gCurl.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return gStarted;
}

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
  bool tooLong = false;       // refused for its length
  bool outputFailed = false;  // the receiver would not take it

  // libcurl's body callback, called once per arriving piece. Returning fewer bytes than were
  // offered makes libcurl end the transfer with a write error; the flags set here tell
  // HttpTransfer the real cause.
  static size_t Write(char* bytes, size_t size, size_t count, void* context) {
    auto* sink = static_cast<HopSink*>(context);
    const size_t n = size * count;
    long status = 0;
    gCurl.easy_getinfo(sink->easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
      sink->refused = true;
      return 0;
    }
    // The subtraction cannot wrap, because received grows only by amounts that passed this test.
    // With a limit of 1000 and 900 received, a piece of 100 is taken and one of 101 refused.
    if (n > sink->limit - *sink->received) {
      sink->refused = true;
      sink->tooLong = true;
      return 0;
    }
    // Begin waits for the first accepted piece, so the body of a redirect or an error reply never
    // opens the receiver's output.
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

// The libcurl objects of one hop, released together on whichever path leaves it. Build it only
// after LoadLibraryLocked has succeeded, since the initializers call through gCurl.
struct CurlHandles {
  CURL* easy = gCurl.easy_init();
  CURLM* multi = gCurl.multi_init();
  curl_slist* headers = nullptr;
  ~CurlHandles() {
    // The easy handle leaves the multi handle before either is destroyed, the order libcurl asks
    // for. The header list goes last because libcurl uses the caller's list without copying it.
    if (multi && easy) gCurl.multi_remove_handle(multi, easy);
    if (easy) gCurl.easy_cleanup(easy);
    if (multi) gCurl.multi_cleanup(multi);
    gCurl.slist_free_all(headers);
  }
};

// The library's text for a failed transfer: what it wrote into the transfer's error buffer, else the code's
// general text.
std::string LibraryText(int code, const char* errorBuffer) {
  // HttpTransfer empties the buffer before each hop, so text in it belongs to the current one.
  if (errorBuffer && errorBuffer[0]) {
    std::string text = errorBuffer;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }
  return gCurl.easy_strerror ? gCurl.easy_strerror(CURLcode(code)) : "error " + std::to_string(code);
}

std::string Joined(const std::string& a, const std::string& b) { return a.empty() ? b : b.empty() ? a : a + "; " + b; }

}  // namespace

// Takes gMutex itself, so a scope must not be created or destroyed by code that already holds it.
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
  // Transfers already running keep the copy they took at their start.
  gLimits = limits;
}

HttpLimits GetHttpLimits() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gLimits;
}

void HttpStartUp() {
  // Nothing to do until a transfer starts: the library is loaded and started then.
}

void HttpShutDown(uint32_t waitMs) {
  std::unique_lock<std::mutex> lock(gMutex);
  // Waits up to waitMs for the running transfers. If some remain, the library is left started,
  // because global_cleanup must not run while their handles are in use.
  if (!gIdle.wait_for(lock, std::chrono::milliseconds(waitMs), [] { return gRunning == 0; })) return;
  if (!gStarted) return;
  gCurl.global_cleanup();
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

// Used for the caller's URL and again for each redirect target. The scheme may be in either case;
// spaces, control characters and DEL are refused, so no line break gets through.
bool IsHttpUrlAcceptable(const std::string& url) {
  if (!StartsWithNoCase(url, "http://") && !StartsWithNoCase(url, "https://")) return false;
  // Unsigned matters: as a negative signed char, a byte from 0x80 up would count as below 0x20 and
  // be refused.
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7F) return false;
  return true;
}

// Runs the whole request on the calling thread and blocks until it ends. Each pass of the hop loop
// makes one request on fresh handles, then either returns or goes on to a redirect's target. The
// receiver sees only a success body, but may already hold part of it when the transfer fails or is
// abandoned.
HttpResult HttpTransfer(const HttpRequest& request, HttpReceiver& receiver, const std::atomic<bool>& abandoned) {
  // Declared first, so it is destroyed after the hop's handles: HttpShutDown cannot count this
  // transfer as finished while libcurl objects still exist. It also covers the loading of the
  // library.
  const HttpRunningScope running;
  HttpLimits limits;
  std::string caFile;
  {
    // Copies, so that the lock is not held during the transfer and a change of settings cannot
    // affect it midway.
    std::lock_guard<std::mutex> lock(gMutex);
    limits = gLimits;
    caFile = gCaFile;
  }
  HttpResult result;
  if (!IsHttpUrlAcceptable(request.url)) {
    result.libraryCode = CURLE_URL_MALFORMAT;
    result.reason = "not a plain http or https URL";
    return result;
  }
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (!LoadLibraryLocked()) {
      result.libraryCode = CURLE_FAILED_INIT;
      result.reason = "the HTTP library (libcurl) cannot be loaded or started";
      return result;
    }
  }
  uint32_t total = limits.totalTimeoutMs;
  // A request can only shorten the general limit: with 30000 ms in general, 5000 gives 5000, while
  // 60000 or 0 leaves 30000.
  if (request.timeLimitMs > 0 && request.timeLimitMs < total) total = request.timeLimitMs;
  // One deadline for all hops together, set after the library is loaded so that loading does not
  // use up the time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(total);
  std::string url = request.url;
  bool post = request.post;
  size_t received = 0;
  for (int hop = 0;; ++hop) {
    CurlHandles h;
    if (!h.easy || !h.multi) {
      result.libraryCode = CURLE_FAILED_INIT;
      result.reason = LibraryText(CURLE_FAILED_INIT, nullptr);
      return result;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Must return at 0 too: libcurl reads a timeout of 0 as no limit at all.
    if (left.count() <= 0) {
      result.libraryCode = CURLE_OPERATION_TIMEDOUT;
      result.reason = Joined("out of time after " + std::to_string(hop) + " redirects",
                             LibraryText(CURLE_OPERATION_TIMEDOUT, nullptr));
      return result;
    }
    char errorBuffer[CURL_ERROR_SIZE] = "";
    HopSink sink;
    sink.easy = h.easy;
    sink.receiver = &receiver;
    sink.received = &received;
    sink.limit = limits.maxReplyBytes;
    gCurl.easy_setopt(h.easy, CURLOPT_URL, url.c_str());
    // Keeps libcurl from using signals for its timeouts, which does not suit a program with
    // several threads.
    gCurl.easy_setopt(h.easy, CURLOPT_NOSIGNAL, 1L);
    gCurl.easy_setopt(h.easy, CURLOPT_USERAGENT, "znlib");
    gCurl.easy_setopt(h.easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed by the loop here instead, so that each target is checked and the
    // remaining time applied.
    gCurl.easy_setopt(h.easy, CURLOPT_FOLLOWLOCATION, 0L);
    gCurl.easy_setopt(h.easy, CURLOPT_SSL_VERIFYPEER, 1L);
    gCurl.easy_setopt(h.easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.empty()) gCurl.easy_setopt(h.easy, CURLOPT_CAINFO, caFile.c_str());
    gCurl.easy_setopt(h.easy, CURLOPT_ERRORBUFFER, errorBuffer);
    // Connecting gets no more than what is left overall: a 10000 ms connect limit with 3000 ms
    // left becomes 3000.
    gCurl.easy_setopt(h.easy, CURLOPT_CONNECTTIMEOUT_MS, long(std::min<long long>(limits.connectTimeoutMs, left.count())));
    gCurl.easy_setopt(h.easy, CURLOPT_TIMEOUT_MS, long(left.count()));
    gCurl.easy_setopt(h.easy, CURLOPT_WRITEFUNCTION, &HopSink::Write);
    gCurl.easy_setopt(h.easy, CURLOPT_WRITEDATA, &sink);
    h.headers = gCurl.slist_append(h.headers, "Cache-Control: no-cache");
    h.headers = gCurl.slist_append(h.headers, "Pragma: no-cache");
    if (post) {
      h.headers = gCurl.slist_append(h.headers, "Content-Type: application/x-www-form-urlencoded");
      // The body goes at once, without waiting for the server's leave.
      h.headers = gCurl.slist_append(h.headers, "Expect:");
      gCurl.easy_setopt(h.easy, CURLOPT_POST, 1L);
      // With an explicit size the body may contain zero bytes. POSTFIELDS is not copied by
      // libcurl, so request.body must stay unchanged until the transfer ends.
      gCurl.easy_setopt(h.easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
      gCurl.easy_setopt(h.easy, CURLOPT_POSTFIELDS, request.body.data());
    } else {
      gCurl.easy_setopt(h.easy, CURLOPT_HTTPGET, 1L);
    }
    gCurl.easy_setopt(h.easy, CURLOPT_HTTPHEADER, h.headers);
    gCurl.multi_add_handle(h.multi, h.easy);

    CURLcode code = CURLE_OK;
    // Drives the transfer until nothing is active. Each wait lasts at most 50 ms, so that is about
    // how long abandonment can go unnoticed between steps.
    for (;;) {
      int active = 0;
      if (gCurl.multi_perform(h.multi, &active) != CURLM_OK) {
        code = CURLE_FAILED_INIT;
        break;
      }
      if (active == 0) {
        int queued = 0;
        // The transfer's own result comes only through this queue; multi_perform reports just the
        // state of the multi handle.
        while (CURLMsg* message = gCurl.multi_info_read(h.multi, &queued))
          if (message->msg == CURLMSG_DONE) code = message->data.result;
        break;
      }
      if (abandoned.load()) break;
      gCurl.multi_poll(h.multi, nullptr, 0, 50, nullptr);
    }
    // Tested again after the loop, so abandonment wins even over a transfer that has just
    // completed.
    if (abandoned.load()) {
      result.outcome = HttpOutcome::kAbandoned;
      return result;
    }
    gCurl.easy_getinfo(h.easy, CURLINFO_RESPONSE_CODE, &result.status);
    // Comes before the tests of status and code, since a receiver's failure would otherwise be
    // reported as libcurl's write error.
    if (sink.outputFailed) {
      result.outcome = HttpOutcome::kOutputFailed;
      result.reason = "the reply could not be written";
      return result;
    }
    // 304 is no redirect to follow; it falls through to the no-success answer below.
    if (result.status >= 300 && result.status <= 399 && result.status != 304) {
      char* location = nullptr;
      gCurl.easy_getinfo(h.easy, CURLINFO_REDIRECT_URL, &location);
      // The location belongs to the easy handle, which is destroyed at the end of this pass, so it
      // is copied.
      const std::string next = location ? location : "";
      std::string refusal;
      if (next.empty()) {
        refusal = "a redirect without a location";
      } else if (hop >= limits.maxRedirects) {
        refusal = "more than " + std::to_string(limits.maxRedirects) + " redirects";
      } else if (!IsHttpUrlAcceptable(next)) {
        refusal = "a redirect to a URL that is not plain http or https";
      } else if (StartsWithNoCase(url, "https://") && !StartsWithNoCase(next, "https://")) {
        refusal = "a redirect from https to http";
      }
      if (!refusal.empty()) {
        // A missing location keeps the transfer's own code; the other refusals share
        // CURLE_TOO_MANY_REDIRECTS and differ only in the reason text.
        result.libraryCode = next.empty() ? int(code) : int(CURLE_TOO_MANY_REDIRECTS);
        result.reason = Joined(refusal, code != CURLE_OK ? LibraryText(code, errorBuffer) : "");
        return result;
      }
      url = next;
      // 307 and 308 repeat the POST with its body; after other redirects the next hop is a GET
      // without one.
      if (result.status != 307 && result.status != 308) post = false;
      continue;
    }
    // When the sink refused the body, the error code is only the echo of that refusal, and the
    // cases below give the real reason.
    if (code != CURLE_OK && !sink.refused) {
      result.libraryCode = int(code);
      result.reason = LibraryText(code, errorBuffer);
      return result;
    }
    if (sink.tooLong) {
      result.reason = "the reply is longer than " + std::to_string(limits.maxReplyBytes) + " bytes";
      return result;
    }
    if (result.status < 200 || result.status > 299 || sink.refused) {
      result.reason = "the reply is no success";
      return result;
    }
    // A success reply without a body never reaches Write, so Begin is called here and the receiver
    // still gets its empty output.
    if (!sink.begun && !receiver.Begin()) {
      result.outcome = HttpOutcome::kOutputFailed;
      result.reason = "the reply could not be written";
      return result;
    }
    result.outcome = HttpOutcome::kDone;
    return result;
  }
}

}  // namespace Platform
