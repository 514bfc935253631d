/*
 * Builds and recognises greetings that carry the extension's mark. The tests check the length
 * before any byte, so a short packet counts as unmarked.
 */
#include "proto/Capability.h"

#include "proto/Packet.h"

namespace capability {
bool IsMarkedGreeting(const uint8_t* p, size_t n) {
  // The value travels high byte first: 0x50, then 0x49.
  return n >= packet::kMinimum && p[packet::at::kKind] == code::kWelcome &&
         p[packet::at::kReserved] == kMarkReserved && p[packet::at::kValue] == (kMarkValue >> 8) &&
         p[packet::at::kValue + 1] == (kMarkValue & 0xFF);
}

bool IsMarkedAnswer(const uint8_t* p, size_t n) {
  return n >= packet::kMinimum && p[5] == kMarkReserved;
}

uint8_t GreetingFeatures(const uint8_t* p, size_t n) { return IsMarkedGreeting(p, n) ? p[1] : 0; }

size_t EncodeMarkedGreeting(uint8_t* buf, uint8_t features) {
  return EncodePacket(code::kWelcome, features, kMarkValue, 0, nullptr, 0, buf, kMarkReserved);
}
}  // namespace capability
