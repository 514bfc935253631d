#include "support/DaemonRules.h"

#include <arpa/inet.h>

#include "app/Toolkit.h"
#include "link/CFirewallLink.h"
#include "proto/Packet.h"

namespace testing_support {
bool AddRules(const TestDaemon& d, uint16_t chain, const std::vector<RuleEntry>& rules) {
  IPv4 address{};
  if (inet_pton(AF_INET, d.Address().c_str(), address.data()) != 1) return false;
  CFirewallLink link;
  if (!link.Open(HostRecord{d.Address(), {address}}) || !link.Login(d.User(), d.Password()))
    return false;
  bool added = true;
  for (const RuleEntry& e : rules) {
    uint8_t image[RuleEntry::kWireSize];
    e.ToWire(image);
    // Once a request fails, the && skips sending the later ones; rules already added are not taken
    // back.
    added = added && link.Transact(MakeRequest(kind::kAddRule, static_cast<uint8_t>(chain), 0,
                                               image, sizeof image));
  }
  // Disconnect stands first so that it runs even when a rule failed.
  return link.Disconnect() && added;
}
}  // namespace testing_support
