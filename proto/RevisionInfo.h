// What a revision of a gateway's firewall is known by: its number, time,
// author and one-line summary. The daemon stores it in its revision files
// and sends it in answer to the history requests (proto/Capability.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

class ArchiveReader;
class ArchiveWriter;

struct RevisionInfo {
  uint32_t number = 0;
  int64_t time = 0;  // seconds since 1970, UTC
  std::string user;     // empty for the firewall the daemon started with
  std::string address;  // the client's, "-" for none
  std::string summary;
  bool operator==(const RevisionInfo&) const = default;
};

// "2026-12-19 01:02:26 UTC"
std::string RevisionTimeText(int64_t seconds);

// The number, the time (low, then high 32 bits), user, address and summary
// as archive strings.
void WriteRevisionInfo(ArchiveWriter& ar, const RevisionInfo& info);
bool ReadRevisionInfo(ArchiveReader& ar, RevisionInfo& info);

// The same as one packet's payload, at most maxBytes: a summary too long for
// it is cut at a character and ends in "...".
std::string EncodeRevisionPayload(const RevisionInfo& info, size_t maxBytes);
// False unless the payload is exactly one RevisionInfo.
bool DecodeRevisionPayload(std::span<const uint8_t> payload, RevisionInfo& info);
