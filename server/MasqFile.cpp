/*
 * Parses the masquerading table text into entries. Each line loses its comment, is split on white
 * space, and has its fields checked by the small parsers above ParseMasqTable. Entries gather in a
 * local vector that is moved out only when the whole text is good, so a failure leaves the
 * caller's table as it was.
 */
#include "server/MasqFile.h"

#include <charconv>
#include <sstream>

#include "server/AllowList.h"

namespace corvaned {
namespace {
bool ParseNumber16(const std::string& text, uint16_t& out) {
  unsigned v = 0;
  const char* last = text.data() + text.size();
  const auto [end, ec] = std::from_chars(text.data(), last, v);
  // Requiring the parse to end at the last character refuses "80x", and the range check refuses
  // 65536, which still fits an unsigned. Signs and leading spaces fail in from_chars.
  if (text.empty() || ec != std::errc() || end != last || v > 0xFFFF) return false;
  out = static_cast<uint16_t>(v);
  return true;
}

bool ParseEndpoint(const std::string& text, IPv4& address, uint16_t& port) {
  const auto colon = text.rfind(':');
  uint32_t a = 0;
  if (colon == std::string::npos || !ParseIPv4(text.substr(0, colon), a) ||
      !ParseNumber16(text.substr(colon + 1), port))
    return false;
  address = {static_cast<uint8_t>(a >> 24), static_cast<uint8_t>(a >> 16),
             static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a)};
  return true;
}

bool ParseProtocol(const std::string& text, uint16_t& out) {
  if (text == "tcp") out = protocol::kTcp;
  else if (text == "udp") out = protocol::kUdp;
  else if (text == "icmp") out = protocol::kIcmp;
  else if (text == "all") out = protocol::kAll;
  else return ParseNumber16(text, out);
  return true;
}
}  // namespace

bool ParseMasqTable(const std::string& text, std::vector<MasqEntry>& out, std::string& error) {
  std::istringstream in(text);
  std::string line;
  std::vector<MasqEntry> entries;
  for (int number = 1; std::getline(in, line); ++number) {
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream fields(line);
    std::string proto, source, destination, masq, extra;
    // Skipped lines still advance the number, so an error names the line as an editor counts it.
    if (!(fields >> proto)) continue;
    MasqEntry e;
    // Exactly four fields are accepted: reading a fifth one successfully makes the line malformed.
    if (!(fields >> source >> destination >> masq) || (fields >> extra) ||
        !ParseProtocol(proto, e.protocol) || !ParseEndpoint(source, e.src, e.srcPort) ||
        !ParseEndpoint(destination, e.dst, e.dstPort) || !ParseNumber16(masq, e.masqPort)) {
      error = "line " + std::to_string(number) +
              ": expected PROTOCOL SOURCE:PORT DESTINATION:PORT MASQPORT";
      return false;
    }
    entries.push_back(e);
  }
  out = std::move(entries);
  return true;
}
}  // namespace corvaned
