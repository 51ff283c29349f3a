// HTTP transfers of the platform layer (libcurl): one request at a time per caller, run on the caller's thread,
// with the reply's body handed to a receiver only when the server answered with success.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Platform {

// Limits that hold for every transfer. The defaults are the engine's; tests shorten the times.
struct HttpLimits {
  uint32_t connectTimeoutMs = 10000;
  uint32_t totalTimeoutMs = 30000;  // the whole request, redirects included
  size_t maxReplyBytes = 1 << 20;   // a longer reply fails
  int maxRedirects = 5;
};
void SetHttpLimits(const HttpLimits& limits);
HttpLimits GetHttpLimits();

// The program's start of HTTP, on the main thread before the first transfer. The library itself is loaded and
// started by the first transfer (on whatever thread runs it), so that a start-up never waits for it.
void HttpStartUp();
// Waits up to waitMs for the transfers still running (an abandoned one stops within 100 ms), then releases the
// library, unless a transfer still runs: then it stays, which only costs memory at the process's end.
void HttpShutDown(uint32_t waitMs);
// The transfers running at this moment, on any thread.
int HttpTransfersRunning();

// Counts as a running transfer from construction to destruction: a worker that does more around its transfer
// holds one, so that the shutdown's wait covers all of it.
class HttpRunningScope {
 public:
  HttpRunningScope();
  ~HttpRunningScope();
  HttpRunningScope(const HttpRunningScope&) = delete;
  HttpRunningScope& operator=(const HttpRunningScope&) = delete;
};

// Certificates of this PEM file are trusted in place of the system's for the transfers started afterwards;
// an empty path returns to the system's. For test runs against a server with a certificate of their own.
void SetHttpCaFile(const std::string& path);

// True for an absolute "http://" or "https://" URL (scheme in any letter case) without blanks or control
// characters.
bool IsHttpUrlAcceptable(const std::string& url);

struct HttpRequest {
  std::string url;
  bool post = false;
  std::string body;  // a POST's form body (application/x-www-form-urlencoded)
  // The whole request fails after this many milliseconds when the limits' total is longer; 0: the limits' total.
  uint32_t timeLimitMs = 0;
};

// Receives the body of a successful (2xx) reply. Begin comes once, before the first byte, or at the end of an
// empty reply; false from Begin or Write ends the transfer as kOutputFailed.
class HttpReceiver {
 public:
  virtual ~HttpReceiver() = default;
  virtual bool Begin() = 0;
  virtual bool Write(const char* bytes, size_t count) = 0;
};

enum class HttpOutcome {
  kDone,          // a 2xx reply, read whole
  kFailed,        // no connection, a refused URL or redirect, a reply that is no success, too long or cut
  kOutputFailed,  // the receiver would not take the reply
  kAbandoned,     // the caller's flag stopped it
};

struct HttpResult {
  HttpOutcome outcome = HttpOutcome::kFailed;
  int libraryCode = 0;  // libcurl's CURLcode of a failed transfer, 0 when the library reported none
  long status = 0;      // the last reply's HTTP status; 0 when no reply came
  // Why a transfer that was not kDone failed, for its log line: the transfer's own refusal (a reply that is no
  // success or too long, a redirect not followed, a URL not taken) and the library's text of libraryCode, the
  // two joined by "; " when both are there. Empty for kDone and kAbandoned.
  std::string reason;
};

// Runs one request on the calling thread. Agent "znlib", no-cache headers, the proxy of the environment, http
// and https only, the server's certificate and name checked. Redirects are followed up to the limit, never from
// https to http; 307 and 308 repeat a POST, the others continue with a GET. The abandoned flag is looked at
// every 50 ms at the latest.
HttpResult HttpTransfer(const HttpRequest& request, HttpReceiver& receiver, const std::atomic<bool>& abandoned);

}  // namespace Platform
