// Small helpers for stream sockets that client and daemon share.
#pragma once
#include <cstddef>
#include <cstdint>

// Sends all n bytes; false when the socket refused them.
bool SendAll(int fd, const uint8_t* data, size_t n);
