// The host link's framing and its socket: records cut anywhere come out whole, both ways over a socket pair.
#include "platform/host_link.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

TEST(HostRecordReaderTest, RecordsSplitAnywhereComeOutWhole) {
  std::string wire;
  for (uint32_t i = 1; i <= 3; ++i) {
    uint8_t bytes[Platform::kHostRecordSize];
    Platform::EncodeHostRecord({0x400, i, 0x01020304u * i}, bytes);
    wire.append(reinterpret_cast<char*>(bytes), sizeof bytes);
  }
  for (size_t piece : {1u, 5u, 12u, 13u, 36u}) {
    Platform::HostRecordReader reader;
    std::vector<uint32_t> got;
    for (size_t at = 0; at < wire.size(); at += piece) {
      const size_t n = std::min(piece, wire.size() - at);
      reader.Append(reinterpret_cast<const uint8_t*>(wire.data() + at), n);
      Platform::HostRecord r;
      while (reader.Next(r)) {
        EXPECT_EQ(r.lparam, 0x01020304u * r.wparam);
        got.push_back(r.wparam);
      }
    }
    EXPECT_EQ(got, (std::vector<uint32_t>{1, 2, 3})) << piece;
    EXPECT_EQ(reader.Pending(), 0u);
  }
}

TEST(SocketHostLinkTest, CarriesRecordsBothWaysAndOnlyOnStreamSockets) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  std::unique_ptr<Platform::SocketHostLink> link(Platform::SocketHostLink::Open(pair[0]));
  ASSERT_TRUE(link);
  Platform::HostRecord r;
  EXPECT_FALSE(link->Receive(r));  // nothing yet, and no blocking
  link->Post(0x400, 0x74736552u, 0x00747261u);
  uint8_t bytes[12];
  ASSERT_EQ(read(pair[1], bytes, sizeof bytes), 12);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 12), std::string("\x00\x04\x00\x00Restart\x00", 12));
  // Half a record waits for its rest.
  Platform::EncodeHostRecord({0x400, 7, 0}, bytes);
  ASSERT_EQ(write(pair[1], bytes, 5), 5);
  EXPECT_FALSE(link->Receive(r));
  ASSERT_EQ(write(pair[1], bytes + 5, 7), 7);
  ASSERT_TRUE(link->Receive(r));
  EXPECT_EQ(r.wparam, 7u);
  // A host gone: nothing more, and posting does not kill the process.
  close(pair[1]);
  EXPECT_FALSE(link->Receive(r));
  link->Post(0x400, 1, 2);

}

// A host that shuts its sending side still reads: the game's records go on reaching it.
TEST(SocketHostLinkTest, AHostThatClosesItsSendingSideStillReceives) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  std::unique_ptr<Platform::SocketHostLink> link(Platform::SocketHostLink::Open(pair[0]));
  ASSERT_TRUE(link);
  ASSERT_EQ(shutdown(pair[1], SHUT_WR), 0);
  Platform::HostRecord r;
  EXPECT_FALSE(link->HostClosed());
  EXPECT_FALSE(link->Receive(r));
  EXPECT_TRUE(link->HostClosed());
  link->Post(0x400, 9, 0);
  uint8_t bytes[12];
  ASSERT_EQ(recv(pair[1], bytes, sizeof bytes, MSG_DONTWAIT), 12);
  EXPECT_EQ(bytes[4], 9);
  close(pair[1]);
}

TEST(SocketHostLinkTest, AHostThatStopsReadingIsGivenUpBetweenWholeRecords) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  std::unique_ptr<Platform::SocketHostLink> link(Platform::SocketHostLink::Open(pair[0]));
  ASSERT_TRUE(link);
  // Far more than the socket holds: posting must come back rather than wait on the host for ever.
  for (int i = 0; i < 200000; ++i) link->Post(0x400, uint32_t(i), 0);
  size_t total = 0;
  uint8_t bytes[4096];
  for (ssize_t n; (n = recv(pair[1], bytes, sizeof bytes, MSG_DONTWAIT)) > 0;) total += size_t(n);
  EXPECT_GT(total, 0u);
  EXPECT_EQ(total % 12, 0u);
  close(pair[1]);
}

TEST(SocketHostLinkTest, OpensOnlyStreamSockets) {
  int files[2];
  ASSERT_EQ(pipe(files), 0);
  EXPECT_EQ(Platform::SocketHostLink::Open(files[0]), nullptr);
  EXPECT_EQ(Platform::SocketHostLink::Open(-1), nullptr);
  close(files[0]);
  close(files[1]);
}

}  // namespace
