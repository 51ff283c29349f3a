// A small HTTP server on 127.0.0.1 for the client's tests: any free port, one request per connection, replies
// scripted by the test, optionally over TLS with a certificate authority made at run time (its certificate is
// written to a file the client can be told to trust).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace QB50Test {

struct LoopbackRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

struct LoopbackReply {
  int status = 200;
  std::string body;
  std::vector<std::string> headers;  // extra header lines, such as "Location: ..."
  int delayMs = 0;                   // before the status line (a server that keeps the client waiting)
  size_t pieceSize = 0;              // when set, the body goes in pieces of this size ...
  int pieceDelayMs = 0;              // ... with this pause after each
  size_t cutAfter = SIZE_MAX;        // the connection closes after this many body bytes (the length says more)
};

class LoopbackServer {
 public:
  using Handler = std::function<LoopbackReply(const LoopbackRequest&)>;

  // Listens at once; without a handler every request gets an empty 200 reply.
  explicit LoopbackServer(bool tls = false, Handler handler = nullptr);
  // Stops listening, ends the connections (pauses included) and removes the certificate file.
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  void SetHandler(Handler handler);
  int Port() const { return port_; }
  // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT".
  std::string BaseUrl() const;
  // The PEM file of the authority that signed the server's certificate (for 127.0.0.1 and localhost); empty
  // without TLS.
  const std::string& CaFile() const { return caFile_; }

  // The requests received so far, in order; each is recorded before its reply goes.
  std::vector<LoopbackRequest> Requests() const;
  // Waits until at least count requests came; false after timeoutMs.
  bool WaitForRequests(size_t count, int timeoutMs) const;
  // Connections that have been closed so far (a client that gave up shows here).
  int ClosedConnections() const;

 private:
  struct Tls;
  void AcceptLoop();
  void Serve(int fd);

  std::unique_ptr<Tls> tls_;
  std::string caFile_;
  int listen_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Handler handler_;
  std::vector<LoopbackRequest> requests_;
  int closed_ = 0;
  bool stop_ = false;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace QB50Test
