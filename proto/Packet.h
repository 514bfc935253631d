// The packet layout shared by both directions: a 7-byte header, an optional
// payload and a 4-byte checksum, at most 255 bytes in all.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace packet {
constexpr size_t kHeader = 7;
constexpr size_t kTrailer = 4;
constexpr size_t kMinimum = kHeader + kTrailer;  // 11, a packet without payload
constexpr size_t kMaximum = 255;
constexpr size_t kMaxPayload = kMaximum - kMinimum;  // 244
constexpr size_t kRecvBuffer = 1024;
constexpr size_t kSendBuffer = 256;

// Where each header field stands, in both directions.
namespace at {
constexpr size_t kKind = 0;      // the request's kind, the reply's code
constexpr size_t kArg = 1;       // the chain
constexpr size_t kValue = 2;     // two bytes, big-endian
constexpr size_t kLength = 4;    // the whole packet's size
constexpr size_t kReserved = 5;  // the extension's bits (proto/Capability.h)
constexpr size_t kFlag = 6;      // 1: a payload follows; the delete request's rule number
constexpr size_t kPayload = kHeader;
}  // namespace at
}  // namespace packet

namespace kind {
constexpr uint8_t kLogin = 1, kListChain = 2, kAddRule = 3, kDeleteRule = 4, kSetPolicy = 5,
                  kBeginChain = 6, kListMasq = 7, kAck = 8, kAckEmpty = 9, kEnd = 10,
                  kBeginAll = 11, kWriteScript = 12;
// Kinds from here on are our daemon's extensions (proto/Capability.h).
constexpr uint8_t kFirstExtension = 0x20;
}  // namespace kind

namespace code {
constexpr uint8_t kWelcome = 0x81, kLoggedIn = 0x82, kNotAllowed = 0x83, kEntry = 0x84,
                  kChanged = 0x85, kMasqEntry = 0x87, kDone = 0x88, kRefused = 0x89;
}  // namespace code

// The outgoing record. For kind 1 the payload is the login text, owned; for
// kind 3 it is the caller's 72-byte rule image, copied in when the request is
// made so the request never points at freed memory.
struct Request {
  uint8_t kind = 0;
  uint8_t arg = 0;
  uint16_t value = 0;
  uint8_t flag = 0;
  uint8_t reserved = 0;  // byte 5; non-zero only towards a daemon with the extension
  std::string payload;   // the bytes sent after the header
};

// Fills value and flag by kind, as the protocol says: kinds 1 and 3 carry
// flag 1, kind 4 the low 8 bits of the rule number, kind 5 the policy value.
std::unique_ptr<Request> MakeRequest(uint8_t kind, uint8_t arg, uint16_t number,
                                     const void* payload = nullptr, size_t payloadSize = 0);

// Assembles the request into buf (at least 256 bytes); returns the packet size.
// Kind 1 and an extension kind with flag 1 carry their payload as it is,
// kind 3 (and any other with a flag but kind 4) 72 bytes. reserved: bits
// sent in byte 5 besides the request's own.
size_t EncodeRequest(const Request& req, uint8_t* buf, uint8_t reserved = 0);

// A generic packet, used by the daemon to send replies and read requests.
// The value is sent in full (replies carry the policy in it).
size_t EncodePacket(uint8_t kindOrCode, uint8_t arg, uint16_t value, uint8_t flag,
                    const uint8_t* payload, size_t payloadSize, uint8_t* buf,
                    uint8_t reserved = 0);

// The incoming record.
struct Reply {
  uint8_t code = 0;
  uint8_t arg = 0;
  uint16_t number = 0;
  uint8_t length = 0;
  uint8_t reserved = 0;
  uint8_t flag = 0;
  // A block of 1024 bytes when the flag is set, else none.
  std::unique_ptr<std::array<uint8_t, packet::kRecvBuffer>> payload;
  size_t payloadSize = 0;  // bytes copied into payload
  uint32_t checksum = 0;
};

// Fills reply from n received bytes (n >= 11). Never reads beyond n: the
// payload count is what the length byte announces, cut to what arrived.
// Returns true when the checksum matches.
bool DecodeReply(const uint8_t* buf, size_t n, Reply& reply);
