// The loopback server as a program for the end-to-end runs: a metrics server on 127.0.0.1 that answers over
// TLS. Its plain port sends every request on to the TLS port (307, so a POST stays a POST); the TLS port
// answers "/servlet/postSettings" with the document in FOLDER/postsettings.xml (read at each request; an empty
// settings document while there is none) and every other request with an empty 200.
// Usage: loopback_server FOLDER. Writes FOLDER/port (the plain port), FOLDER/ca.pem (the authority to trust),
// and one line per request received over TLS to FOLDER/requests.log: "METHOD TARGET BODY". Runs until SIGTERM
// or SIGINT.
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "tests/platform/loopback_server.h"

using QB50Test::LoopbackReply;
using QB50Test::LoopbackRequest;
using QB50Test::LoopbackServer;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  // The servers' threads inherit the mask: the signals wait for sigwait below.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  std::mutex logMutex;
  LoopbackServer secure(true, [&](const LoopbackRequest& request) {
    {
      std::lock_guard<std::mutex> lock(logMutex);
      std::ofstream log(folder / "requests.log", std::ios::app);
      log << request.method << ' ' << request.target << ' ' << request.body << '\n';
    }
    LoopbackReply reply;
    if (request.target.rfind("/servlet/postSettings", 0) == 0) {
      std::ifstream document(folder / "postsettings.xml", std::ios::binary);
      std::ostringstream text;
      if (document) text << document.rdbuf();
      reply.body = document ? text.str() : "<settings/>";
    }
    return reply;
  });
  const int securePort = secure.Port();
  LoopbackServer plain(false, [securePort](const LoopbackRequest& request) {
    LoopbackReply reply;
    reply.status = 307;
    reply.headers.push_back("Location: https://127.0.0.1:" + std::to_string(securePort) + request.target);
    return reply;
  });
  std::filesystem::copy_file(secure.CaFile(), folder / "ca.pem", std::filesystem::copy_options::overwrite_existing);
  {
    std::ofstream port(folder / "port.part");
    port << plain.Port() << '\n';
  }
  std::filesystem::rename(folder / "port.part", folder / "port");
  int received = 0;
  sigwait(&signals, &received);
  return 0;
}
