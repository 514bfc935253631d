// Rules and packets written the way an administrator reads them, for the
// matcher and shadowing tests.
#pragma once
#include <arpa/inet.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "proto/RuleEntry.h"
#include "model/RuleMatcher.h"
#include "proto/Vocabulary.h"

namespace ruletest {
inline IPv4 A(const std::string& dotted) {
  in_addr a{};
  if (inet_pton(AF_INET, dotted.c_str(), &a) != 1) throw std::invalid_argument(dotted);
  IPv4 out;
  const auto* b = reinterpret_cast<const uint8_t*>(&a.s_addr);
  for (size_t i = 0; i < 4; ++i) out[i] = b[i];
  return out;
}

// A rule of protocol code and action; the sides default to any host, any port.
struct R {
  RuleEntry e = RuleEntry::NewRule();
  R(uint16_t proto, uint16_t act) { e.flags = static_cast<uint16_t>(act | proto); }
  R& Src(const std::string& address, const std::string& mask) {
    e.src = A(address);
    e.srcMask = A(mask);
    return *this;
  }
  R& Dst(const std::string& address, const std::string& mask) {
    e.dst = A(address);
    e.dstMask = A(mask);
    return *this;
  }
  // Source ports come first in the list, so set them before the destination's.
  R& SrcPorts(std::vector<uint16_t> ports, bool range = false) {
    Put(ports, e.srcPortCount, range ? ruleflag::kSrcRange : 0);
    return *this;
  }
  R& DstPorts(std::vector<uint16_t> ports, bool range = false) {
    Put(ports, e.dstPortCount, range ? ruleflag::kDstRange : 0);
    return *this;
  }
  operator RuleEntry() const { return e; }

 private:
  void Put(const std::vector<uint16_t>& ports, uint16_t& count, uint16_t rangeBit) {
    size_t at = e.srcPortCount + e.dstPortCount;
    for (uint16_t p : ports) e.ports[at++] = p;
    count = static_cast<uint16_t>(ports.size());
    e.flags |= rangeBit;
  }
};

inline Packet P(uint8_t proto, const std::string& src, uint16_t srcPort, const std::string& dst,
                uint16_t dstPort) {
  return Packet{proto, A(src), srcPort, A(dst), dstPort};
}
}  // namespace ruletest
