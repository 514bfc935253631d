// The kernel backend's read-back of its table from a listing: whatever JSON
// the kernel (or someone who changed the table) returns, it is refused with
// a reason or read into chains within their limits, each rule with its handle.
#include "FuzzSupport.h"
#include "server/kernel/NftTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const nlohmann::json listing = nlohmann::json::parse(data, data + size, nullptr, false);
  if (listing.is_discarded()) return 0;
  corvaned::KernelTable table;
  std::string error;
  if (!corvaned::DecodeTable(listing, table, error)) {
    fuzz::Require(!error.empty(), "a refused listing says why");
    return 0;
  }
  for (const corvaned::KernelChain& c : table.chains) {
    fuzz::Require(c.handles.size() == c.state.rules.size(), "every rule has its handle");
    fuzz::Require(c.state.rules.size() <= corvaned::kMaxRules, "a chain within its limit");
  }
  fuzz::Require(corvaned::DescribeChange(table.shape, table.shape).empty(),
                "a shape does not differ from itself");
  return 0;
}
