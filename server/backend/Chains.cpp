/*
 * Accepts exactly four policy codes; any other 16-bit value is refused.
 */
#include "server/backend/Chains.h"

namespace corvaned {
bool IsPolicy(uint16_t value) {
  return value == action::kAccept || value == action::kConvert || value == action::kReject ||
         value == action::kBlock;
}
}  // namespace corvaned
