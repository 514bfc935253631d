/*
 * Turns a RevisionInfo into archive bytes and back, and its time into UTC text. The payload
 * functions wrap the same writer and reader for a single packet, where the summary gives way when
 * space is short.
 */
#include "proto/RevisionInfo.h"

#include <ctime>

#include "proto/Archive.h"

std::string RevisionTimeText(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return text;
}

void WriteRevisionInfo(ArchiveWriter& ar, const RevisionInfo& info) {
  ar.WriteU32(info.number);
  // Unsigned before the shift, so a negative time also splits into two halves and comes back
  // intact.
  const auto time = static_cast<uint64_t>(info.time);
  ar.WriteU32(static_cast<uint32_t>(time));
  ar.WriteU32(static_cast<uint32_t>(time >> 32));
  ar.WriteString(info.user);
  ar.WriteString(info.address);
  ar.WriteString(info.summary);
}

// Fields are filled as they are read, so after false the info may be half changed.
bool ReadRevisionInfo(ArchiveReader& ar, RevisionInfo& info) {
  uint32_t low = 0, high = 0;
  ar.ReadU32(info.number);
  ar.ReadU32(low);
  ar.ReadU32(high);
  ar.ReadString(info.user);
  ar.ReadString(info.address);
  ar.ReadString(info.summary);
  info.time = static_cast<int64_t>(uint64_t{high} << 32 | low);
  return !ar.Failed();
}

std::string EncodeRevisionPayload(const RevisionInfo& info, size_t maxBytes) {
  RevisionInfo cut = info;
  cut.summary.clear();
  ArchiveWriter head;
  WriteRevisionInfo(head, cut);
  const size_t room = maxBytes > head.Bytes().size() ? maxBytes - head.Bytes().size() : 0;
  // One length byte stays with the summary; its text fits in what is left.
  if (info.summary.size() + 1 > room && room > 4) {
    // Of the room, one byte goes to the length and three to the dots: room 20 keeps at most 16
    // bytes. The loop then steps back over UTF-8 continuation bytes.
    size_t keep = room - 4;
    while (keep > 0 && (static_cast<unsigned char>(info.summary[keep]) & 0xC0) == 0x80) --keep;
    cut.summary = info.summary.substr(0, keep) + "...";
  } else if (info.summary.size() + 1 <= room) {
    cut.summary = info.summary;
  }
  ArchiveWriter ar;
  WriteRevisionInfo(ar, cut);
  return std::string(reinterpret_cast<const char*>(ar.Bytes().data()), ar.Bytes().size());
}

bool DecodeRevisionPayload(std::span<const uint8_t> payload, RevisionInfo& info) {
  ArchiveReader ar(payload);
  return ReadRevisionInfo(ar, info) && ar.AtEnd();
}
