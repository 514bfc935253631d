// The firewall kept from before a change on probation, read at start to put
// it back: any bytes are refused or a state within the limits that encodes
// back to the very same bytes.
#include "FuzzSupport.h"
#include "server/kernel/KernelBackend.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes = fuzz::Text(data, size);
  corvaned::FirewallState state;
  if (!corvaned::DecodePrevious(bytes, state)) return 0;
  for (const ChainState& c : state)
    fuzz::Require(c.rules.size() <= corvaned::kMaxRules, "a chain within its limit");
  fuzz::Require(corvaned::EncodePrevious(state) == bytes, "a kept firewall reads back as written");
  return 0;
}
