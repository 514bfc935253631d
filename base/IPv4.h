// Addresses as every layer passes them: the rule entries, the link and the
// name look-up. A leaf: it includes nothing of the project.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

// An IPv4 address or mask, network byte order, first octet first.
using IPv4 = std::array<uint8_t, 4>;

// A host as the name look-up gives it: official name and IPv4 addresses.
struct HostRecord {
  std::string officialName;
  std::vector<IPv4> addresses;
};

// The dotted text of an address held as a host-order number ("10.0.0.1").
std::string DottedText(uint32_t address);
