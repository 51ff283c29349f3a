// The host link over an inherited stream socket, the record framing and the machine's host services.
#include "platform/host_link.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/framework.h"
#include "platform/system.h"

namespace Platform {

namespace {
constexpr int kFullSocketWaitMs = 100;
std::uint32_t ReadWord(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
void PutWord(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}
}  // namespace

void HostRecordReader::Append(const std::uint8_t* data, std::size_t size) {
  if (read_ > 0 && read_ == buffer_.size()) {
    buffer_.clear();
    read_ = 0;
  }
  buffer_.insert(buffer_.end(), data, data + size);
}

bool HostRecordReader::Next(HostRecord& record) {
  if (buffer_.size() - read_ < kHostRecordSize) {
    // Keep only the unfinished tail.
    if (read_ > 0) {
      buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(read_));
      read_ = 0;
    }
    return false;
  }
  const std::uint8_t* p = buffer_.data() + read_;
  record.message = ReadWord(p);
  record.wparam = ReadWord(p + 4);
  record.lparam = ReadWord(p + 8);
  read_ += kHostRecordSize;
  return true;
}

void EncodeHostRecord(const HostRecord& record, std::uint8_t out[kHostRecordSize]) {
  PutWord(out, record.message);
  PutWord(out + 4, record.wparam);
  PutWord(out + 8, record.lparam);
}

SocketHostLink::SocketHostLink(int fd) : fd_(fd) {
  const int flags = fcntl(fd_, F_GETFL);
  if (flags >= 0) fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
  // Not handed on to the programs the game starts (a browser).
  fcntl(fd_, F_SETFD, FD_CLOEXEC);
}

SocketHostLink::~SocketHostLink() {
  if (fd_ >= 0) close(fd_);
}

SocketHostLink* SocketHostLink::Open(int fd) {
  if (fd < 0) return nullptr;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return nullptr;
  int type = 0;
  socklen_t length = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) return nullptr;
  return new SocketHostLink(fd);
}

void SocketHostLink::Post(std::uint32_t message, std::uint32_t wparam, std::uint32_t lparam) {
  if (closed_) return;
  std::uint8_t bytes[kHostRecordSize];
  EncodeHostRecord({message, wparam, lparam}, bytes);
  std::size_t sent = 0;
  int waits = 0;
  while (sent < sizeof bytes) {
    // A host that went away must not end the game with SIGPIPE.
    const ssize_t n = send(fd_, bytes + sent, sizeof bytes - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += std::size_t(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waits < kFullSocketWaitMs) {
      // A full socket: wait a little rather than cut a record in half.
      ++waits;
      SleepMs(1);
    } else {
      // The host has gone, or has stopped reading for so long that waiting on would freeze the game: the link
      // is given up (a record cut in half would garble every one after it).
      closed_ = true;
      return;
    }
  }
}

bool SocketHostLink::Receive(HostRecord& record) {
  while (!reader_.Next(record)) {
    if (closed_ || hostClosed_) return false;
    std::uint8_t bytes[512];
    const ssize_t n = recv(fd_, bytes, sizeof bytes, 0);
    if (n > 0) {
      reader_.Append(bytes, std::size_t(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // The host's end of its stream: it sends nothing more, but may still read what the game posts.
      if (n == 0) hostClosed_ = true;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) closed_ = hostClosed_ = true;
      return false;
    }
  }
  return true;
}

namespace {
class MachineHostSystem : public HostSystem {
 public:
  std::uint32_t TickCount() override { return TimeGetTime(); }
  void ReleaseMouseCapture() override {
    Window* window = Framework::Instance().GetWindow();
    if (window && window->HasCapture()) window->SetCapture(false);
  }
  void ShowSystemArrow() override {
    Window* window = Framework::Instance().GetWindow();
    if (!window) return;
    window->SetCursorImage(nullptr, 0, 0, 0, 0);
    window->ShowCursor(true);
  }
};
}  // namespace

HostSystem& DefaultHostSystem() {
  static MachineHostSystem system;
  return system;
}

}  // namespace Platform
