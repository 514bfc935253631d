/*
 * Turns a packet's bytes into an Incoming and a login payload into its two parts. Each parser
 * finishes its checks before it writes to out, so a refusal leaves out unchanged.
 */
#include "server/RequestCodec.h"

#include <algorithm>

#include "proto/Checksum.h"

namespace corvaned {
size_t AnnouncedLength(const uint8_t* header) {
  const size_t length = header[packet::at::kLength];
  return length < packet::kMinimum ? 0 : length;
}

DecodeStatus DecodeRequest(const uint8_t* bytes, size_t n, Incoming& out) {
  if (n < packet::kMinimum || n > packet::kMaximum || AnnouncedLength(bytes) != n)
    return DecodeStatus::kBadLength;
  const uint8_t kind = bytes[packet::at::kKind];
  const uint8_t flag = bytes[packet::at::kFlag];
  const size_t payloadBytes = n - packet::kMinimum;
  const bool carriesPayload = flag != 0 && kind != kind::kDeleteRule;
  // Without a payload only n == kMinimum passes; with one due any size does, even 0.
  if ((carriesPayload ? payloadBytes : 0) != payloadBytes) return DecodeStatus::kBadLength;
  const size_t sumAt = n - packet::kTrailer;
  uint32_t sent = 0;
  // Low byte first, unlike value below, where bytes 1, 2 give 258.
  for (size_t i = 0; i < packet::kTrailer; ++i)
    sent |= static_cast<uint32_t>(bytes[sumAt + i]) << (8 * i);
  if (Checksum(bytes, sumAt) != sent) return DecodeStatus::kBadChecksum;
  out.kind = kind;
  out.arg = bytes[packet::at::kArg];
  out.value = static_cast<uint16_t>(bytes[packet::at::kValue] << 8 |
                                    bytes[packet::at::kValue + 1]);
  out.flag = flag;
  out.reserved = bytes[packet::at::kReserved];
  out.payload.assign(bytes + packet::at::kPayload, bytes + packet::at::kPayload + payloadBytes);
  return DecodeStatus::kOk;
}

bool ParseLoginText(const std::vector<uint8_t>& payload, LoginRequest& out) {
  if (payload.size() < kLoginHashSize + 2) return false;
  // Counted from the end, as the hash has a fixed size: 20 bytes give userBytes 6, the line feed
  // at 6 and the hash from 7 to 19. A line feed within the name or hash does not move the split.
  const size_t userBytes = payload.size() - kLoginHashSize - 1;
  if (payload[userBytes] != '\n') return false;
  out.user.assign(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(userBytes));
  out.hash.assign(payload.end() - static_cast<std::ptrdiff_t>(kLoginHashSize), payload.end());
  return true;
}

bool ParsePasswordLogin(const std::vector<uint8_t>& payload, LoginRequest& out) {
  const auto lf = std::find(payload.begin(), payload.end(), '\n');
  // The end test must precede lf + 1, which would step past the end when there is no line feed.
  if (lf == payload.begin() || lf == payload.end() || lf + 1 == payload.end()) return false;
  out.user.assign(payload.begin(), lf);
  out.hash.assign(lf + 1, payload.end());
  return true;
}
}  // namespace corvaned
