/*
 * Recognises and builds the greeting that offers the extension; the mark's value is read high byte
 * first, 0x50 and then 0x49.
 */
#include "link/Capability.h"

#include "link/Packet.h"

namespace capability {
bool IsMarkedGreeting(const uint8_t* p, size_t n) {
  // The length is tested first, which keeps p[5] within the packet.
  return n >= packet::kMinimum && p[0] == code::kWelcome && p[5] == kMarkReserved &&
         p[2] == (kMarkValue >> 8) && p[3] == (kMarkValue & 0xFF);
}

size_t EncodeMarkedGreeting(uint8_t* buf) {
  return EncodePacket(code::kWelcome, 0, kMarkValue, 0, nullptr, 0, buf, kMarkReserved);
}
}  // namespace capability
