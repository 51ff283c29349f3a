// The engine's small HTTP client: one request prepared (URL, GET or POST, an optional output file), its
// parameters added, sent to a worker thread of its own and polled for its state, so the caller never waits on
// the network.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/runtime/str.h"

namespace QB50 {

// The states of a sent request.
enum THttpState : int {
  kHttpRunning = 0,
  kHttpDone = 1,          // a success reply (2xx), read whole
  kHttpFailed = 2,        // no connection, a refused URL, a reply that is no success, too long or cut
  kHttpOutputFailed = 3,  // the output file could not be written
};

class THttpRequest;

class TSimpleHttp {
 public:
  TSimpleHttp();
  virtual ~TSimpleHttp();
  TSimpleHttp(const TSimpleHttp&) = delete;
  TSimpleHttp& operator=(const TSimpleHttp&) = delete;

  // Starts over: the URL, the method and the output file (an engine name such as "user:postsettings.xml";
  // empty keeps the reply in memory). The request sent before is abandoned.
  void Init(const str& url, bool post, const str& outputFile);
  // name=value with the value URL-encoded: for POST into the form body (pairs joined by "&"), for GET onto the
  // URL after "?" for the first parameter (even when the URL holds a query) and "&" for the others.
  void AddParam(const str& name, const str& value);
  // The same for a value of any bytes.
  void AddParamBytes(const str& name, std::string_view value);
  // The requests sent from now on fail once they have taken ms milliseconds (0: the HTTP layer's own limit).
  void SetTimeLimit(uint32_t ms);
  // Abandons the request sent before and sends a new one. Bit 0 of the flags asks caches to stay out of it.
  void Send(uint32_t flags);
  // The last sent request's state; kHttpFailed when none was sent.
  int GetStatus() const;

 private:
  void Abandon();

  str url_;
  str outputFile_;
  std::string params_;
  bool firstParam_ = true;
  bool post_ = false;
  uint32_t timeLimitMs_ = 0;
  std::shared_ptr<THttpRequest> request_;
};

}  // namespace QB50
