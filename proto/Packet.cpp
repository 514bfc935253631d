/*
 * Builds outgoing packets and takes incoming ones apart. MakeRequest gathers a Request,
 * EncodeRequest lays out its header and decides how many payload bytes follow, and Finish adds
 * length and checksum; EncodePacket ends in the same step. DecodeReply reverses the layout. The
 * value field is big-endian, but the checksum is little-endian.
 */
#include "proto/Packet.h"

#include <algorithm>
#include <cstring>

#include "proto/Checksum.h"
#include "proto/RuleEntry.h"

std::unique_ptr<Request> MakeRequest(uint8_t k, uint8_t arg, uint16_t number, const void* payload,
                                     size_t payloadSize) {
  auto req = std::make_unique<Request>();
  req->kind = k;
  req->arg = arg;
  if (payload && payloadSize)
    req->payload.assign(static_cast<const char*>(payload), payloadSize);
  // Extension kinds take the default and keep flag 0; EncodeRequest sends their payload only once
  // the caller has set the flag.
  switch (k) {
    case kind::kLogin:
    case kind::kAddRule: req->flag = 1; break;
    case kind::kDeleteRule: req->flag = static_cast<uint8_t>(number & 0xFF); break;
    case kind::kSetPolicy: req->value = number; break;
    default: break;
  }
  return req;
}

namespace {
// Header and payload must be in place before this call, as the checksum covers both and the length
// byte too. A 72-byte rule gives length 83 and a checksum over 79 bytes.
size_t Finish(uint8_t* buf, size_t n) {
  buf[packet::at::kLength] = static_cast<uint8_t>(packet::kMinimum + n);
  const uint32_t sum = Checksum(buf, packet::kHeader + n);
  for (int i = 0; i < 4; ++i) buf[packet::kHeader + n + i] = static_cast<uint8_t>(sum >> (8 * i));
  return packet::kMinimum + n;
}
}  // namespace

size_t EncodeRequest(const Request& req, uint8_t* buf, uint8_t reserved) {
  buf[packet::at::kKind] = req.kind;
  buf[packet::at::kArg] = req.arg;
  buf[packet::at::kValue] = static_cast<uint8_t>(req.value >> 8);
  buf[packet::at::kValue + 1] = static_cast<uint8_t>(req.value & 0x0F);
  buf[packet::at::kReserved] = req.reserved | reserved;
  buf[packet::at::kFlag] = req.flag;
  size_t n = 0;
  if (req.kind == kind::kLogin || (req.kind >= kind::kFirstExtension && req.flag != 0)) {
    n = std::min(req.payload.size(), packet::kMaxPayload);
  } else if (req.flag != 0 && req.kind != kind::kDeleteRule) {
    // A delete request is left out because its flag is a rule number. The zero fill pads a payload
    // shorter than 72 bytes.
    n = RuleEntry::kWireSize;
    std::memset(buf + packet::kHeader, 0, n);
  }
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result): bytes, not a C string
  std::memcpy(buf + packet::kHeader, req.payload.data(), std::min(n, req.payload.size()));
  return Finish(buf, n);
}

size_t EncodePacket(uint8_t k, uint8_t arg, uint16_t value, uint8_t flag, const uint8_t* payload,
                    size_t payloadSize, uint8_t* buf, uint8_t reserved) {
  buf[packet::at::kKind] = k;
  buf[packet::at::kArg] = arg;
  buf[packet::at::kValue] = static_cast<uint8_t>(value >> 8);
  buf[packet::at::kValue + 1] = static_cast<uint8_t>(value);
  buf[packet::at::kReserved] = reserved;
  buf[packet::at::kFlag] = flag;
  // Bytes beyond 244 are dropped. A payload needs a non-zero flag, or DecodeReply looks for the
  // checksum directly after the header.
  const size_t n = std::min(payloadSize, packet::kMaxPayload);
  if (n) std::memcpy(buf + packet::kHeader, payload, n);
  return Finish(buf, n);
}

bool DecodeReply(const uint8_t* buf, size_t n, Reply& reply) {
  if (n < packet::kMinimum) return false;
  reply.code = buf[packet::at::kKind];
  reply.arg = buf[packet::at::kArg];
  reply.number = static_cast<uint16_t>(buf[packet::at::kValue] * 256 + buf[packet::at::kValue + 1]);
  reply.length = buf[packet::at::kLength];
  reply.reserved = buf[packet::at::kReserved];
  reply.flag = buf[packet::at::kFlag];
  size_t count = 0;
  reply.payload.reset();
  if (reply.flag) {
    reply.payload = std::make_unique<std::array<uint8_t, packet::kRecvBuffer>>();
    reply.payload->fill(0);
    // Never past the bytes that arrived, whatever the length byte says.
    const size_t announced = reply.length > packet::kMinimum ? reply.length - packet::kMinimum : 0;
    // With length 83 but only 50 bytes received, 72 are announced and 39 copied; the checksum is
    // then read from offset 46.
    count = std::min(announced, n - packet::kMinimum);
    std::memcpy(reply.payload->data(), buf + packet::kHeader, count);
  }
  reply.payloadSize = count;
  const uint8_t* c = buf + packet::kHeader + count;
  reply.checksum = static_cast<uint32_t>(c[0]) | (static_cast<uint32_t>(c[1]) << 8) |
                   (static_cast<uint32_t>(c[2]) << 16) | (static_cast<uint32_t>(c[3]) << 24);
  return Checksum(buf, packet::kHeader + count) == reply.checksum;
}
