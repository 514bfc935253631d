// A request packet as the daemon reads it: the header fields by name, the
// payload rule by kind, and the login text split into its parts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "proto/Packet.h"

namespace corvaned {
// The login text: user name, line feed, then the hash of this many bytes.
constexpr size_t kLoginHashSize = 13;

struct Incoming {
  uint8_t kind = 0;
  uint8_t arg = 0;
  uint16_t value = 0;
  uint8_t flag = 0;
  std::vector<uint8_t> payload;
  uint8_t reserved = 0;  // byte 5
};

enum class DecodeStatus { kOk, kBadLength, kBadChecksum };

// The packet size its header announces, or 0 when that cannot be right.
// header holds at least packet::at::kLength + 1 bytes.
size_t AnnouncedLength(const uint8_t* header);

// Decodes a whole packet of n bytes (n as AnnouncedLength said). A flag of 0
// means no payload; the delete request's flag is its rule number and it
// never carries one.
DecodeStatus DecodeRequest(const uint8_t* bytes, size_t n, Incoming& out);

struct LoginRequest {
  std::string user;
  std::string hash;  // the DES-based hash, or the password of kPasswordLogin
};
// False when the payload is not a name, a line feed and a whole hash.
bool ParseLoginText(const std::vector<uint8_t>& payload, LoginRequest& out);
// The password login's payload: a name, a line feed and the password (up to
// the end, line feeds included). False without a name or a password.
bool ParsePasswordLogin(const std::vector<uint8_t>& payload, LoginRequest& out);
}  // namespace corvaned
