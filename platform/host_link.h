// The link to a page that hosts the game (a distribution portal's player): window-message records both ways,
// the host's millisecond tick and the game window's mouse capture, each behind an interface with a stand-in
// for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace Platform {

// One message of the conversation: a window message id and its two 32-bit parameters.
struct HostRecord {
  std::uint32_t message = 0;
  std::uint32_t wparam = 0;
  std::uint32_t lparam = 0;
};

// A record on the wire: the three fields as 32-bit little-endian words, in that order.
constexpr std::size_t kHostRecordSize = 12;

// Cuts a byte stream into records, whatever the pieces it arrives in; a piece shorter than a record waits for
// the rest.
class HostRecordReader {
 public:
  void Append(const std::uint8_t* data, std::size_t size);
  // The next whole record; false when none is complete.
  bool Next(HostRecord& record);
  // Bytes waiting for the rest of their record.
  std::size_t Pending() const { return buffer_.size() - read_; }

 private:
  std::vector<std::uint8_t> buffer_;
  std::size_t read_ = 0;
};

// The record's 12 wire bytes.
void EncodeHostRecord(const HostRecord& record, std::uint8_t out[kHostRecordSize]);

class HostLink {
 public:
  virtual ~HostLink() = default;
  // Sends one record to the host; delivery is not checked.
  virtual void Post(std::uint32_t message, std::uint32_t wparam, std::uint32_t lparam) = 0;
  // The next record the host sent; false when none has arrived whole (never blocks).
  virtual bool Receive(HostRecord& record) = 0;
  // True once the host has closed its side: nothing more comes from it (what the game posts may still go out).
  virtual bool HostClosed() const { return false; }
};

// The real link: a stream socket the host handed over as an inherited descriptor. The link owns it from then
// on and makes it non-blocking; a failed socket carries nothing more either way, and one the host has shut for
// writing receives nothing more while posting goes on.
class SocketHostLink : public HostLink {
 public:
  explicit SocketHostLink(int fd);
  ~SocketHostLink() override;
  SocketHostLink(const SocketHostLink&) = delete;
  SocketHostLink& operator=(const SocketHostLink&) = delete;

  // A link on the descriptor when it is an open stream socket; null otherwise (the descriptor is left alone).
  static SocketHostLink* Open(int fd);

  void Post(std::uint32_t message, std::uint32_t wparam, std::uint32_t lparam) override;
  bool Receive(HostRecord& record) override;
  bool HostClosed() const override { return hostClosed_; }

 private:
  int fd_;
  bool closed_ = false;
  bool hostClosed_ = false;
  HostRecordReader reader_;
};

// The tests' link: what the game posted, and records queued for it to receive.
class MemoryHostLink : public HostLink {
 public:
  void Post(std::uint32_t message, std::uint32_t wparam, std::uint32_t lparam) override {
    posted.push_back({message, wparam, lparam});
  }
  bool HostClosed() const override { return hostClosed; }
  bool Receive(HostRecord& record) override {
    if (incoming.empty()) return false;
    record = incoming.front();
    incoming.pop_front();
    return true;
  }
  std::vector<HostRecord> posted;
  std::deque<HostRecord> incoming;
  bool hostClosed = false;
};

// The host's side of the machine: its millisecond tick and the pointer.
class HostSystem {
 public:
  virtual ~HostSystem() = default;
  // 32-bit milliseconds of a monotonic clock; wraps.
  virtual std::uint32_t TickCount() = 0;
  // Lets go of the mouse when the game window holds it.
  virtual void ReleaseMouseCapture() = 0;
  // Shows the desktop's arrow over the game window, leaving the game's own cursor picture as it is.
  virtual void ShowSystemArrow() = 0;
};

// The machine's: the monotonic clock and the framework's game window.
HostSystem& DefaultHostSystem();

// The tests' machine: a tick set by hand and a capture flag.
class FakeHostSystem : public HostSystem {
 public:
  std::uint32_t TickCount() override { return tick; }
  void ReleaseMouseCapture() override {
    if (captured) ++releases;
    captured = false;
  }
  void ShowSystemArrow() override { ++arrows; }
  std::uint32_t tick = 0;
  bool captured = false;
  int releases = 0;
  int arrows = 0;
};

}  // namespace Platform
