// The network hardware address the computer identifier is made from.
#include "platform/hardware_address.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(HardwareAddress, TheSystemGivesTheSameNonZeroAddressEachTimeOrNone) {
  Platform::SystemAddressSource system;
  const std::vector<uint8_t> address = system.FirstAddress();
  EXPECT_EQ(system.FirstAddress(), address);
  EXPECT_LE(address.size(), 8u);
  if (!address.empty()) {
    EXPECT_TRUE(std::any_of(address.begin(), address.end(), [](uint8_t b) { return b != 0; }));
  }
  // The engine asks an installed source until it is removed again.
  Platform::FixedAddressSource fixed({1, 2, 3, 4, 5, 6});
  Platform::HardwareAddressSource* before = Platform::SetHardwareAddressSource(&fixed);
  EXPECT_EQ(Platform::GetHardwareAddressSource().FirstAddress(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  Platform::SetHardwareAddressSource(before);
  EXPECT_EQ(Platform::GetHardwareAddressSource().FirstAddress(), address);
}

}  // namespace
