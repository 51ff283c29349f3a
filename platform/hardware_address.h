// The machine's network hardware address, the raw material of the engine's computer identifier. The system's
// source reads the adapters; tests install a fixed one.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace Platform {

class HardwareAddressSource {
 public:
  virtual ~HardwareAddressSource() = default;
  // The link-layer address of the adapter with the lowest interface index that is not a loopback and whose
  // address is not all zeros; empty when there is none.
  virtual std::vector<uint8_t> FirstAddress() = 0;
};

// getifaddrs' packet-family entries.
class SystemAddressSource : public HardwareAddressSource {
 public:
  std::vector<uint8_t> FirstAddress() override;
};

// Always the address it was given (empty: a machine without adapters).
class FixedAddressSource : public HardwareAddressSource {
 public:
  explicit FixedAddressSource(std::vector<uint8_t> address) : address_(std::move(address)) {}
  std::vector<uint8_t> FirstAddress() override { return address_; }

 private:
  std::vector<uint8_t> address_;
};

// The source the engine asks: the system's unless another is installed.
HardwareAddressSource& GetHardwareAddressSource();
// Installs a source (null goes back to the system's); returns the one installed before, null for the system's.
HardwareAddressSource* SetHardwareAddressSource(HardwareAddressSource* source);

}  // namespace Platform
