// Whole packets over a blocking stream socket.
#pragma once
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

// Reads exactly one packet into buf: reads again until the count of bytes
// that the length byte announces (at least 11) has arrived, and never reads
// past it, so the next packet stays in the socket. Returns the bytes read:
// fewer than 11 when the peer closed early, 0 when it closed before sending
// anything, -1 on a read error.
ssize_t ReadPacket(int fd, uint8_t* buf, size_t capacity);

// Sends all n bytes; false when the socket refused them.
bool SendAll(int fd, const uint8_t* data, size_t n);
