// The HTTP client: each sent request runs on a detached worker that shares the request with its owner, so
// either may let go first.
#include "core/services/simple_http.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "core/resources/file_map.h"
#include "core/runtime/log.h"
#include "core/runtime/str_format.h"
#include "core/ui/flash_host.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/system.h"

namespace QB50 {

namespace {

// The reply kept in memory when no output file is named (a success reply is at most the transfer's limit).
class MemoryReceiver : public Platform::HttpReceiver {
 public:
  bool Begin() override { return true; }
  bool Write(const char* bytes, size_t count) override {
    reply_.append(bytes, count);
    return true;
  }

 private:
  std::string reply_;
};

// The reply written to a temporary file beside the output file, made at the first byte and put in the output
// file's place only once the whole reply is in, so a failed request leaves the old file as it was.
class FileReceiver : public Platform::HttpReceiver {
 public:
  explicit FileReceiver(std::string path) : path_(std::move(path)) {}
  ~FileReceiver() override { Discard(); }

  bool Begin() override {
    if (path_.empty()) return false;
    uint8_t random[4];
    Platform::RandomBytes(random, sizeof random);
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".part-%02x%02x%02x%02x", random[0], random[1], random[2], random[3]);
    temp_ = path_ + suffix;
    return stream_.Open(temp_.c_str(), "wb");
  }
  bool Write(const char* bytes, size_t count) override { return stream_.Write(bytes, count) == count; }

  // Puts the finished reply in place; false when that fails (the temporary file is gone then too).
  bool Commit() {
    stream_.Close();
    std::error_code error;
    std::filesystem::rename(temp_, path_, error);
    if (error) {
      Discard();
      return false;
    }
    temp_.clear();
    return true;
  }

  void Discard() {
    stream_.Close();
    if (!temp_.empty()) Platform::RemoveFile(temp_.c_str());
    temp_.clear();
  }

 private:
  std::string path_;
  std::string temp_;
  Platform::DiskStream stream_;
};

}  // namespace

// One sent request, shared by its owner (who only reads the state and may abandon it) and its worker.
class THttpRequest {
 public:
  Platform::HttpRequest request;
  bool toFile = false;
  std::string outputName;  // the output file as the caller named it ("user:postsettings.xml")
  std::string outputPath;  // its disk path; empty when it has none
  std::atomic<int> state{kHttpRunning};
  std::atomic<bool> abandoned{false};

  // One line for a failed request: its URL (without the query, which may carry what identifies the player), the
  // reply's HTTP status or, without a reply, the connection's failure, and why.
  void LogFailure(const Platform::HttpResult& result, int outcome) const {
    std::string url = request.url.substr(0, request.url.find('?'));
    for (char& c : url)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    std::string reason = result.reason;
    if (outcome == kHttpOutputFailed) reason = "the reply could not be written to " + outputName;
    if (result.status == 0) {
      const char* way = request.url.compare(0, 6, "https:") == 0 ? "HTTPS"
                        : request.post                           ? "POST"
                                                                 : "InternetOpenUrl";
      LogWrite(StrPrintf("Error creating connection (%s) %d: %s: %s", way, result.libraryCode, url.c_str(),
                         reason.c_str()));
    } else {
      LogWrite(StrPrintf("HTTP %s failed: %s: HTTP status %ld: %s", request.post ? "POST" : "GET", url.c_str(),
                         result.status, reason.c_str()));
    }
  }

  void Run() {
    MemoryReceiver memory;
    FileReceiver file(outputPath);
    Platform::HttpReceiver& receiver = toFile ? static_cast<Platform::HttpReceiver&>(file) : memory;
    const Platform::HttpResult result = Platform::HttpTransfer(request, receiver, abandoned);
    int outcome = kHttpFailed;
    switch (result.outcome) {
      case Platform::HttpOutcome::kDone:
        outcome = !toFile || file.Commit() ? kHttpDone : kHttpOutputFailed;
        break;
      case Platform::HttpOutcome::kOutputFailed:
        outcome = kHttpOutputFailed;
        break;
      case Platform::HttpOutcome::kFailed:
      case Platform::HttpOutcome::kAbandoned:
        break;
    }
    if (outcome != kHttpDone && result.outcome != Platform::HttpOutcome::kAbandoned) LogFailure(result, outcome);
    file.Discard();
    state.store(outcome);
  }
};

TSimpleHttp::TSimpleHttp() = default;

TSimpleHttp::~TSimpleHttp() { Abandon(); }

void TSimpleHttp::Abandon() {
  if (request_) request_->abandoned.store(true);
  request_.reset();
}

void TSimpleHttp::Init(const str& url, bool post, const str& outputFile) {
  url_ = url;
  post_ = post;
  outputFile_ = outputFile;
  params_.clear();
  firstParam_ = true;
  Abandon();
}

void TSimpleHttp::AddParam(const str& name, const str& value) {
  AddParamBytes(name, std::string_view(value.CStr(), size_t(value.ByteLength())));
}

void TSimpleHttp::AddParamBytes(const str& name, std::string_view value) {
  const std::string pair = std::string(name.CStr()) + "=" + UrlEncodeBytes(value);
  if (post_) {
    if (!firstParam_) params_ += "&";
    params_ += pair;
  } else {
    url_ = url_ + str(firstParam_ ? "?" : "&") + str(pair.c_str());
  }
  firstParam_ = false;
}

void TSimpleHttp::SetTimeLimit(uint32_t ms) { timeLimitMs_ = ms; }

void TSimpleHttp::Send(uint32_t flags) {
  // Every request asks caches to stay out of it, whatever the flags say.
  (void)flags;
  Abandon();
  auto request = std::make_shared<THttpRequest>();
  request->request.url = url_.CStr();
  request->request.post = post_;
  if (post_) request->request.body = params_;
  request->request.timeLimitMs = timeLimitMs_;
  request->toFile = outputFile_.HasText();
  if (request->toFile) {
    request->outputName = outputFile_.CStr();
    request->outputPath = ResolveDiskPath(outputFile_).CStr();
  }
  request_ = request;
  std::thread([request] {
    const Platform::HttpRunningScope running;
    request->Run();
  }).detach();
}

int TSimpleHttp::GetStatus() const { return request_ ? request_->state.load() : kHttpFailed; }

}  // namespace QB50
