// Fuzz target: the byte stream a portal host sends over its link, cut into pieces of any size, taken as host
// commands by the bridge in the mode the first byte picks, with game states set between the records.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/services/game_state.h"
#include "core/services/portal_bridge.h"
#include "fuzz/fuzz_target.h"
#include "platform/host_link.h"

using namespace QB50;

namespace {

// Hands the records on as the engine's link does, from a reader fed in pieces.
class StreamLink : public Platform::HostLink {
 public:
  StreamLink(const uint8_t* data, size_t size, size_t piece) : data_(data), size_(size), piece_(piece) {}
  void Post(uint32_t message, uint32_t wparam, uint32_t lparam) override {
    if (message != 0x0400) abort();  // the bridge posts nothing but WM_USER
    posted.push_back(wparam);
    posted.push_back(lparam);
  }
  bool Receive(Platform::HostRecord& record) override {
    while (!reader_.Next(record)) {
      if (at_ >= size_) return false;
      const size_t n = std::min(piece_, size_ - at_);
      reader_.Append(data_ + at_, n);
      at_ += n;
    }
    return true;
  }
  std::vector<uint32_t> posted;

 private:
  const uint8_t* data_;
  size_t size_, piece_, at_ = 0;
  Platform::HostRecordReader reader_;
};

const char* const kKeys[] = {"pause", "score", "gameover", "breaknow", "gamemode", "sessionready", "loadbroadcast",
                             "restartbutton", "mute", "level", "sublevel", "systemmode"};

void Deliver(uint32_t, uint32_t wparam, uint32_t lparam) {
  TGameState* state = TGameState::GetInstance();
  state->SetStateInt(str("windowmessage"), int(wparam));
  const uint32_t key = lparam & 0xFF;
  if (key < sizeof kKeys / sizeof kKeys[0]) state->SetStateInt(str(kKeys[key]), int(lparam >> 8));
  if ((lparam & 0xFF) == 0xFF) state->GetState(str("restartbutton"));
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
  std::vector<std::string> seeds;
  for (const char* mode : {"\x01", "\x02", "\x03"}) {
    std::string s = std::string(mode) + "\x05";
    for (uint32_t command : {7u, 4u, 5u, 1u, 8u, 2u, 3u, 99u, 6u, 9u, 10u}) {
      FuzzPutU32(s, 0x0400);
      FuzzPutU32(s, command);
      FuzzPutU32(s, (command * 257u) & 0xFFFF);
    }
    FuzzPutU32(s, 0x0100);  // a foreign message, then a short record
    FuzzPutU32(s, 1);
    FuzzPutU32(s, 0);
    s += "\x00\x04\x00";
    seeds.push_back(s);
  }
  seeds.push_back("");
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  SetApplicationPresenceQuery([] { return true; });
  Platform::FakeHostSystem host;
  host.tick = 50000;
  PortalSetHostSystem(&host);
  const char* lines[] = {"-msn", "-zylom -com_interval=1", "-pq=x", "-aol"};
  const char* line = lines[data[0] % 4];
  PortalSetCommandLine(line);
  if (data[0] % 4 == 0 || data[0] % 4 == 2) PortalStartMsn();
  if (data[0] % 4 == 1) PortalStartZylom();
  if (data[0] % 4 == 3) PortalStartAol();
  auto* link = new StreamLink(data + 2, size - 2, size_t(data[1] % 13) + 1);
  PortalSetHostLink(std::unique_ptr<Platform::HostLink>(link));
  TGameState::GetInstance()->SetState(str("cmdline"), str(line));
  PortalPollHost(Deliver);
  // Every event ends with its zero byte inside its last message.
  if (!link->posted.empty()) {
    const uint32_t last = link->posted.back(), before = link->posted[link->posted.size() - 2];
    bool zero = false;
    for (int i = 0; i < 4; ++i) zero = zero || ((before >> (8 * i)) & 0xFF) == 0 || ((last >> (8 * i)) & 0xFF) == 0;
    if (!zero) abort();
  }
  TGameState::DestroyInstance();
  PortalShutdown();
  PortalSetHostSystem(nullptr);
  SetApplicationPresenceQuery(nullptr);
  return 0;
}
