// The opt-in extension our daemon offers and our client uses: uploads
// written ahead of their answers, and listings without per-entry
// acknowledgements. The daemon advertises it in its greeting, in fields a
// client gives no meaning to; a client that sees any other greeting speaks
// the lock-step protocol unchanged.
#pragma once
#include <cstddef>
#include <cstdint>

namespace capability {
// A greeting 0x81 whose reserved byte and value are exactly these.
constexpr uint8_t kMarkReserved = 0xC5;
constexpr uint16_t kMarkValue = 0x5049;

// Bits of a request's reserved byte; a lock-step client sends 0 there, and
// the client sets them only towards a daemon that sent the mark.
// Kinds 2 and 7: every entry and the closing 0x88 follow in one go, and the
// client sends no acknowledgements for them.
constexpr uint8_t kStreamListing = 0x01;
// Written without waiting for the answer to the request before it. After a
// refusal the daemon discards the staged upload and passes over every
// request so marked that was already in flight, up to the next one without
// the mark.
constexpr uint8_t kWrittenAhead = 0x02;

// True for n bytes of greeting that carry the mark.
bool IsMarkedGreeting(const uint8_t* packet, size_t n);
// The daemon's greeting 0x81 with the mark, into buf (at least 11 bytes);
// returns its size.
size_t EncodeMarkedGreeting(uint8_t* buf);
}  // namespace capability
