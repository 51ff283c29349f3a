// The adapters' hardware addresses through getifaddrs.
#include "platform/hardware_address.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>

namespace Platform {

namespace {
// Borrowed, not owned: an installed source must stay alive for as long as callers can reach it
// through GetHardwareAddressSource.
std::atomic<HardwareAddressSource*> gSource{nullptr};
}  // namespace

std::vector<uint8_t> SystemAddressSource::FirstAddress() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  std::vector<uint8_t> best;
  int bestIndex = 0;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    // getifaddrs can list an interface without an address, so the null test has to come before the
    // family is read.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET || (a->ifa_flags & IFF_LOOPBACK)) continue;
    const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
    // sll_addr has room for 8 bytes; a longer reported length is cut to that, so the copy below
    // stays inside the array.
    const int length = std::min<int>(ll->sll_halen, sizeof ll->sll_addr);
    if (length <= 0 || std::all_of(ll->sll_addr, ll->sll_addr + length, [](uint8_t b) { return b == 0; })) continue;
    // The list's order does not matter: indexes 3, 2, 5 leave the address of 2. bestIndex means
    // something only once best is filled.
    if (!best.empty() && ll->sll_ifindex >= bestIndex) continue;
    best.assign(ll->sll_addr, ll->sll_addr + length);
    bestIndex = ll->sll_ifindex;
  }
  freeifaddrs(list);
  return best;
}

HardwareAddressSource& GetHardwareAddressSource() {
  static SystemAddressSource system;
  HardwareAddressSource* source = gSource.load();
  return source ? *source : system;
}

HardwareAddressSource* SetHardwareAddressSource(HardwareAddressSource* source) { return gSource.exchange(source); }

}  // namespace Platform
