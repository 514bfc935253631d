// Small helpers shared by the link tests.
#pragma once
#include <arpa/inet.h>

#include <string>

#include "app/Toolkit.h"
#include "proto/RuleEntry.h"

inline HostRecord HostAt(const std::string& address, const std::string& name = "gateway") {
  HostRecord host;
  host.officialName = name;
  IPv4 a{};
  inet_pton(AF_INET, address.c_str(), a.data());
  host.addresses.push_back(a);
  return host;
}

inline std::vector<uint8_t> RuleImage(uint8_t n) {
  RuleEntry e = RuleEntry::NewRule();
  e.src = {10, 0, 0, n};
  e.srcMask = {255, 255, 255, 255};
  e.flags = 0x0004 | 1;
  e.dstPortCount = 1;
  e.ports[0] = static_cast<uint16_t>(1000 + n);
  std::vector<uint8_t> w(RuleEntry::kWireSize);
  e.ToWire(w.data());
  return w;
}
