// Test helper: an X connection that is lost at a known point of a program's start. It listens on a free TCP
// display (127.0.0.1, port 6000 + N), prints N once it listens, and relays each connection to the X server of
// the local display given. When a client sends a request with the opcode given (8, MapWindow: the program shows
// its window), that request is not passed on: the server side is closed and the client reads the end of its
// connection, as when the server goes away. What the client writes afterwards is read and dropped, so it sees
// no broken pipe. Runs until killed; prints "cut" on standard error at each cut.
// Usage: x_cut_relay <server display number> <opcode>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Link {
  int client = -1;
  int server = -1;      // -1 once cut
  bool setupDone = false;
  bool bigEndian = false;
  std::size_t remaining = 0;  // bytes of the current request still to pass on
  std::string pending;        // client bytes not yet passed on
};

std::size_t Pad4(std::size_t n) { return (n + 3) & ~std::size_t(3); }

unsigned Card16(const Link& l, std::size_t at) {
  const auto* b = reinterpret_cast<const unsigned char*>(l.pending.data()) + at;
  return l.bigEndian ? (b[0] << 8 | b[1]) : (b[1] << 8 | b[0]);
}

std::uint32_t Card32(const Link& l, std::size_t at) {
  const auto* b = reinterpret_cast<const unsigned char*>(l.pending.data()) + at;
  return l.bigEndian ? (std::uint32_t(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3])
                     : (std::uint32_t(b[3]) << 24 | b[2] << 16 | b[1] << 8 | b[0]);
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= std::size_t(n);
  }
  return true;
}

void Cut(Link& l) {
  close(l.server);
  l.server = -1;
  shutdown(l.client, SHUT_WR);
  l.pending.clear();
  std::fprintf(stderr, "cut\n");
}

// Passes on whole requests from pending, up to the one to cut.
void Relay(Link& l, int opcode) {
  for (;;) {
    if (l.server < 0) {
      l.pending.clear();
      return;
    }
    if (l.remaining > 0) {
      std::size_t n = std::min(l.remaining, l.pending.size());
      if (n == 0) return;
      if (!WriteAll(l.server, l.pending.data(), n)) return Cut(l);
      l.pending.erase(0, n);
      l.remaining -= n;
      continue;
    }
    if (!l.setupDone) {
      if (l.pending.size() < 12) return;
      l.bigEndian = l.pending[0] == 'B';
      l.remaining = 12 + Pad4(Card16(l, 6)) + Pad4(Card16(l, 8));
      l.setupDone = true;
      continue;
    }
    if (l.pending.size() < 4) return;
    std::size_t length = Card16(l, 2);
    if (length == 0) {
      if (l.pending.size() < 8) return;
      length = Card32(l, 4);
    }
    if (static_cast<unsigned char>(l.pending[0]) == opcode) return Cut(l);
    l.remaining = std::max<std::size_t>(length * 4, 4);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: x_cut_relay <server display number> <opcode>\n");
    return 2;
  }
  const std::string serverPath = std::string("/tmp/.X11-unix/X") + argv[1];
  const int opcode = std::atoi(argv[2]);
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  int yes = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  int display = -1;
  for (int n = 20; n < 100 && display < 0; ++n) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(6000 + n));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) display = n;
  }
  if (display < 0 || listen(listener, 8) != 0) {
    std::fprintf(stderr, "no free display to listen on\n");
    return 1;
  }
  std::printf("%d\n", display);
  std::fflush(stdout);

  std::vector<Link> links;
  char buffer[65536];
  for (;;) {
    std::vector<pollfd> fds{{listener, POLLIN, 0}};
    for (const Link& l : links) {
      fds.push_back({l.client, POLLIN, 0});
      fds.push_back({l.server, short(l.server >= 0 ? POLLIN : 0), 0});
    }
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents & POLLIN) {
      int client = accept(listener, nullptr, nullptr);
      int server = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::snprintf(address.sun_path, sizeof address.sun_path, "%s", serverPath.c_str());
      if (client >= 0 && connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        Link l;
        l.client = client;
        l.server = server;
        links.push_back(l);
      } else {
        if (client >= 0) close(client);
        close(server);
      }
      continue;
    }
    for (std::size_t i = 0; i < links.size(); ++i) {
      Link& l = links[i];
      const pollfd& c = fds[1 + 2 * i];
      const pollfd& s = fds[2 + 2 * i];
      bool closed = false;
      if (c.revents & (POLLIN | POLLHUP | POLLERR)) {
        ssize_t n = read(l.client, buffer, sizeof buffer);
        if (n <= 0) {
          closed = true;
        } else if (l.server >= 0) {
          l.pending.append(buffer, std::size_t(n));
          Relay(l, opcode);
        }
      }
      if (!closed && l.server >= 0 && (s.revents & (POLLIN | POLLHUP | POLLERR))) {
        ssize_t n = read(l.server, buffer, sizeof buffer);
        if (n <= 0 || !WriteAll(l.client, buffer, std::size_t(n))) closed = true;
      }
      if (closed) {
        close(l.client);
        if (l.server >= 0) close(l.server);
        l.client = -1;
      }
    }
    std::erase_if(links, [](const Link& l) { return l.client < 0; });
  }
}
