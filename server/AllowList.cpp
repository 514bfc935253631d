/*
 * Parses a list of IPv4 networks and tests addresses against it. Addresses are turned to host byte
 * order on parsing, so masks are plain shifts and a match is one AND and one compare. A list is
 * taken over whole or not at all.
 */
#include "server/AllowList.h"

#include <arpa/inet.h>

#include <charconv>

namespace corvaned {
bool ParseIPv4(const std::string& text, uint32_t& out) {
  in_addr a{};
  // inet_pton takes only the strict dotted-quad form, no octal or short forms.
  if (inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
  out = ntohl(a.s_addr);
  return true;
}

bool ParseNetwork(const std::string& text, Network& out) {
  const auto slash = text.find('/');
  uint32_t address = 0;
  if (!ParseIPv4(text.substr(0, slash), address)) return false;
  unsigned bits = 32;
  if (slash != std::string::npos) {
    const char* first = text.data() + slash + 1;
    const char* last = text.data() + text.size();
    const auto [end, ec] = std::from_chars(first, last, bits);
    // Refuses a missing length, trailing characters and values above 32. from_chars itself takes
    // no spaces and no sign here.
    if (first == last || ec != std::errc() || end != last || bits > 32) return false;
  }
  // Shifting a 32-bit value by 32 is undefined, so /0 is handled apart. /24 shifts by 8 and gives
  // 0xFFFFFF00.
  out.mask = bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
  // Clears the host bits; Allows compares against this masked form, so leftover bits would never
  // match.
  out.address = address & out.mask;
  return true;
}

bool AllowList::Parse(const std::string& text, std::string& error) {
  std::vector<Network> networks;
  size_t start = 0;
  // The <= lets a trailing comma yield one more, empty item, which is refused; so is an empty
  // text.
  while (start <= text.size()) {
    const size_t comma = std::min(text.find(',', start), text.size());
    std::string item = text.substr(start, comma - start);
    while (!item.empty() && item.front() == ' ') item.erase(item.begin());
    while (!item.empty() && item.back() == ' ') item.pop_back();
    Network n;
    if (!ParseNetwork(item, n)) {
      error = "not a network: \"" + item + "\"";
      return false;
    }
    networks.push_back(n);
    start = comma + 1;
  }
  // Reached only when every item parsed, so an error leaves the previous list in force.
  m_networks = std::move(networks);
  return true;
}

bool AllowList::Allows(uint32_t address) const {
  for (const Network& n : m_networks)
    if ((address & n.mask) == n.address) return true;
  // An empty list allows no address.
  return false;
}
}  // namespace corvaned
