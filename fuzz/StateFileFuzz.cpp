// The daemon's state file, read strictly at start: any bytes are either a
// whole valid state, which encodes back to the very same bytes but the host
// name, or refused with a reason.
#include "FuzzSupport.h"
#include "server/StateFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes = fuzz::Text(data, size);
  corvaned::FirewallState state;
  std::string error;
  if (!corvaned::DecodeState(bytes, state, error)) {
    fuzz::Require(!error.empty(), "a refused state file says why");
    return 0;
  }
  corvaned::FirewallState back;
  fuzz::Require(corvaned::DecodeState(corvaned::EncodeState("h", state), back, error) && back == state,
                "a state reads back as written");
  return 0;
}
