// The loopback server: a thread that accepts, a thread per connection, OpenSSL for TLS.
#include "tests/platform/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace QB50Test {

namespace {

// Runs an HTTP server on loopback: the constructor prepares the certificates and the listening
// socket and starts AcceptLoop on a thread, which gives each accepted socket a thread of its own
// in Serve. Serve reads and records the request, asks the handler for a reply and writes it, whole
// or in pieces. mutex_ guards the handler, the request list, the closed count and the stop flag,
// and changed_ wakes waiting tests. The threads look at stop_ between short waits, which is what
// lets the destructor join them.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) throw std::runtime_error("loopback server: bad certificate extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for key, signed by signKey as issuer (itself when issuer is null), valid from an hour ago for
// a day.
X509* MakeCertificate(EVP_PKEY* key, EVP_PKEY* signKey, X509* issuer, const char* commonName, bool authority) {
  // Gives each certificate made in this process its own serial number, even when servers are built
  // on several threads at once.
  static std::atomic<long> serial{1};
  X509* cert = X509_new();
  // The field counts from zero, so 2 means X.509 version 3, the one that allows the extensions
  // added below.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                             0);
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
  X509* signer = issuer ? issuer : cert;
  AddExtension(cert, signer, NID_subject_key_identifier, "hash");
  if (authority) {
    AddExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExtension(cert, signer, NID_basic_constraints, "CA:FALSE");
    // Copies the key identifier out of the issuer's certificate, so the authority must already
    // carry the subject key identifier added above.
    AddExtension(cert, signer, NID_authority_key_identifier, "keyid:always");
    AddExtension(cert, signer, NID_key_usage, "critical,digitalSignature");
    AddExtension(cert, signer, NID_ext_key_usage, "serverAuth");
    // A client checks the host it connected to against these names; BaseUrl uses the numeric
    // address, which needs the IP entry, not a DNS one.
    AddExtension(cert, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  }
  // Signing comes last because the signature covers every field and extension set above.
  X509_sign(cert, signKey, EVP_sha256());
  return cert;
}

const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

// Changes ASCII letters only, whatever the locale. Header names pass through it, so the lookup of
// "content-length" works however the client spells it.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

}  // namespace

// Owns the OpenSSL objects. Their free functions accept null, so this can be destroyed after any
// step of the constructor has failed.
struct LoopbackServer::Tls {
  EVP_PKEY* caKey = nullptr;
  X509* caCert = nullptr;
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  SSL_CTX* ctx = nullptr;
  ~Tls() {
    SSL_CTX_free(ctx);
    X509_free(cert);
    EVP_PKEY_free(key);
    X509_free(caCert);
    EVP_PKEY_free(caKey);
  }
};

LoopbackServer::LoopbackServer(bool tls, Handler handler) : handler_(std::move(handler)) {
  // A client that hangs up while a reply is written must not end the test program.
  signal(SIGPIPE, SIG_IGN);
  if (tls) {
    tls_ = std::make_unique<Tls>();
    tls_->caKey = EVP_EC_gen("P-256");
    tls_->key = EVP_EC_gen("P-256");
    if (!tls_->caKey || !tls_->key) throw std::runtime_error("loopback server: no key");
    // The authority signs itself and has to exist first: the server's certificate takes its issuer
    // name and key identifier from it.
    tls_->caCert = MakeCertificate(tls_->caKey, tls_->caKey, nullptr, "Loopback test authority", true);
    tls_->cert = MakeCertificate(tls_->key, tls_->caKey, tls_->caCert, "127.0.0.1", false);
    tls_->ctx = SSL_CTX_new(TLS_server_method());
    if (!tls_->ctx || SSL_CTX_use_certificate(tls_->ctx, tls_->cert) != 1 ||
        SSL_CTX_use_PrivateKey(tls_->ctx, tls_->key) != 1)
      throw std::runtime_error("loopback server: no TLS context");
    // The process id keeps apart the files of test programs running side by side, and the count
    // those of several servers in one program.
    static std::atomic<int> count{0};
    caFile_ = (std::filesystem::temp_directory_path() /
               ("qb-loopback-ca-" + std::to_string(getpid()) + "-" + std::to_string(count++) + ".pem"))
                  .string();
    FILE* out = std::fopen(caFile_.c_str(), "w");
    if (!out || PEM_write_X509(out, tls_->caCert) != 1) throw std::runtime_error("loopback server: no CA file");
    std::fclose(out);
  }
  listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname below reads the choice back into address.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listen_, 16) != 0 || getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("loopback server: cannot listen");
  port_ = ntohs(address.sin_port);
  // Started last, because the thread uses listen_ and, through Serve, tls_. Clients that connect
  // before it runs wait in the listen queue.
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

// The acceptor is joined first, since it alone adds to connections_; after that the vector can be
// walked without the lock. The lock must be free during the joins because the threads take it to
// read stop_. A handler that is running is waited for, not interrupted.
LoopbackServer::~LoopbackServer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  acceptor_.join();
  for (std::thread& t : connections_) t.join();
  close(listen_);
  if (!caFile_.empty()) std::remove(caFile_.c_str());
}

void LoopbackServer::SetHandler(Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handler_ = std::move(handler);
}

std::string LoopbackServer::BaseUrl() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<LoopbackRequest> LoopbackServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

// The condition is tested before the first wait, so requests that came earlier count too, and
// again at the timeout for the result.
bool LoopbackServer::WaitForRequests(size_t count, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return requests_.size() >= count; });
}

int LoopbackServer::ClosedConnections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closed_;
}

void LoopbackServer::AcceptLoop() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return;
    }
    pollfd p{listen_, POLLIN, 0};
    // The 50 ms limit bounds how long a stop goes unnoticed while no client connects.
    if (poll(&p, 1, 50) <= 0) continue;
    const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    // Finished threads stay in the vector until the destructor joins them.
    connections_.emplace_back([this, fd] { Serve(fd); });
  }
}

// Serves one connection. A failed step clears ok, which skips the later steps but not the closing
// and counting at the end.
void LoopbackServer::Serve(int fd) {
  SSL* ssl = nullptr;
  auto stopping = [this] {
    std::lock_guard<std::mutex> lock(mutex_);
    return stop_;
  };
  // Waits for the socket in slices, so that the server's end is not held up; false when stopping or after
  // two seconds of nothing.
  auto wait = [&](short events) {
    for (int slice = 0; slice < 40; ++slice) {
      if (stopping()) return false;
      pollfd p{fd, events, 0};
      // A hang-up or socket error also counts as ready; the read that follows then reports it.
      if (poll(&p, 1, 50) > 0) return true;
    }
    return false;
  };
  auto receive = [&](char* buffer, int size) -> int {
    for (;;) {
      // OpenSSL may already hold decrypted bytes while the socket itself is silent, so polling
      // first could time out on data that has arrived.
      if (!(ssl && SSL_pending(ssl) > 0) && !wait(POLLIN)) return -1;
      if (!ssl) return int(recv(fd, buffer, size_t(size), 0));
      const int n = SSL_read(ssl, buffer, size);
      if (n > 0) return n;
      // Part of a TLS record, or one without application data, yields no bytes yet; the loop then
      // waits for more.
      if (SSL_get_error(ssl, n) != SSL_ERROR_WANT_READ) return -1;
    }
  };
  auto sendAll = [&](const char* bytes, size_t size) {
    while (size > 0) {
      // A call may take only part of the bytes, hence the loop. SSL_write has no flag like
      // MSG_NOSIGNAL and relies on SIGPIPE being ignored.
      const int n = ssl ? SSL_write(ssl, bytes, int(size)) : int(send(fd, bytes, size, MSG_NOSIGNAL));
      if (n <= 0) return false;
      bytes += n;
      size -= size_t(n);
    }
    return true;
  };
  auto pause = [&](int ms) {
    for (int waited = 0; waited < ms; waited += 10) {
      if (stopping()) return false;
      // Sleeps in steps of at most 10 ms to notice a stop: 25 ms becomes 10, 10 and 5.
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(10, ms - waited)));
    }
    return true;
  };

  bool ok = true;
  if (tls_) {
    ssl = SSL_new(tls_->ctx);
    SSL_set_fd(ssl, fd);
    // SSL_accept reads the blocking socket directly, not through wait, so this timeout is what
    // ends a read from a silent client.
    timeval timeout{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ok = SSL_accept(ssl) == 1;
    // SSL_get_error also looks at the thread's error queue, so leftovers of the handshake could
    // distort later reads.
    ERR_clear_error();
  }
  std::string data;
  size_t headerEnd = std::string::npos;
  char buffer[16384];
  while (ok && headerEnd == std::string::npos) {
    const int n = receive(buffer, sizeof buffer);
    if (n <= 0) ok = false;
    else data.append(buffer, size_t(n));
    // Searches all the data each time, so an end mark split over two reads is still found.
    headerEnd = data.find("\r\n\r\n");
  }
  LoopbackRequest request;
  if (ok) {
    const std::string head = data.substr(0, headerEnd);
    size_t lineEnd = head.find("\r\n");
    const std::string first = head.substr(0, lineEnd);
    const size_t space1 = first.find(' '), space2 = first.rfind(' ');
    request.method = first.substr(0, space1);
    // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so 6 characters from 4 give "/a?b=1".
    request.target = first.substr(space1 + 1, space2 - space1 - 1);
    while (lineEnd != std::string::npos) {
      const size_t next = head.find("\r\n", lineEnd + 2);
      const std::string line = head.substr(lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
      const size_t colon = line.find(':');
      if (colon != std::string::npos) {
        size_t valueStart = colon + 1;
        while (valueStart < line.size() && line[valueStart] == ' ') ++valueStart;
        // A header that is sent twice keeps its last value.
        request.headers[Lower(line.substr(0, colon))] = line.substr(valueStart);
      }
      lineEnd = next;
    }
    // The read that completed the headers may have brought the start of the body; only the
    // remainder up to Content-Length is read below.
    request.body = data.substr(headerEnd + 4);
    const auto length = request.headers.find("content-length");
    const size_t wanted = length == request.headers.end() ? 0 : std::stoul(length->second);
    while (ok && request.body.size() < wanted) {
      const int n = receive(buffer, sizeof buffer);
      if (n <= 0) ok = false;
      else request.body.append(buffer, size_t(n));
    }
  }
  if (ok) {
    Handler handler;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
      // The handler is copied so that it runs without the lock: it may take its time or call
      // Requests, and SetHandler can replace it meanwhile.
      handler = handler_;
    }
    changed_.notify_all();
    const LoopbackReply reply = handler ? handler(request) : LoopbackReply();
    ok = pause(reply.delayMs);
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + Reason(reply.status) + "\r\n" +
                       "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n";
    for (const std::string& line : reply.headers) head += line + "\r\n";
    head += "\r\n";
    ok = ok && sendAll(head.data(), head.size());
    // With a body of 100 bytes, cutAfter 60 and pieceSize 25, the pieces are 25, 25 and 10, while
    // Content-Length still says 100.
    const size_t total = std::min(reply.body.size(), reply.cutAfter);
    const size_t piece = reply.pieceSize ? reply.pieceSize : std::max<size_t>(total, 1);
    for (size_t at = 0; ok && at < total; at += piece) {
      ok = sendAll(reply.body.data() + at, std::min(piece, total - at));
      if (ok && reply.pieceSize) ok = pause(reply.pieceDelayMs);
    }
  }
  if (ssl) {
    // OpenSSL forbids SSL_shutdown after a fatal error, so a failed connection is just freed.
    if (ok) SSL_shutdown(ssl);
    SSL_free(ssl);
  }
  close(fd);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counted after close, so a test that sees the new count knows the socket is gone.
    ++closed_;
  }
  changed_.notify_all();
}

}  // namespace QB50Test
