/*
 * Turns typed protocols, ports and addresses into packet values, and protocols and shadowing
 * findings back into text. The parsers return nothing for text they do not accept, and only
 * ResolvePacketAddress may ask the resolver.
 */
#include "model/PacketText.h"

#include <arpa/inet.h>

#include <cstring>

#include "app/Toolkit.h"
#include "proto/Vocabulary.h"

namespace {
std::optional<unsigned> Decimal(std::string_view text, unsigned max) {
  // Five digits suffice for 65535 and keep n at 99999 or less, so it cannot overflow. Leading
  // zeros count: "00080" is 80, "000080" is refused.
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (n > max) return std::nullopt;
  return n;
}
}  // namespace

std::optional<uint8_t> ParseIpProtocol(std::string_view text) {
  // The rule vocabulary's names, whose other texts all mean "all protocols".
  if (const auto named = IpProtocolOf(ProtocolFromName(text))) return named;
  if (const auto n = Decimal(text, 255)) return static_cast<uint8_t>(*n);
  return std::nullopt;
}

std::optional<IPv4> ParseDottedQuad(std::string_view text) {
  // inet_pton takes only the strict form: no octal, no short forms.
  const std::string s(text);
  in_addr a{};
  // Needs the terminated copy s, as a string_view may lack the final zero.
  if (inet_pton(AF_INET, s.c_str(), &a) != 1) return std::nullopt;
  IPv4 out;
  // s_addr is in network order, so the octets land in the order they were written.
  std::memcpy(out.data(), &a.s_addr, 4);
  return out;
}

std::optional<uint16_t> ParsePortNumber(std::string_view text) {
  if (const auto n = Decimal(text, 65535)) return static_cast<uint16_t>(*n);
  return std::nullopt;
}

std::optional<IPv4> ResolvePacketAddress(const std::string& text) {
  // Tried first, so a dotted quad never costs a look-up.
  if (auto a = ParseDottedQuad(text)) return a;
  if (text.empty()) return std::nullopt;
  const auto host = CurrentToolkit().resolver->ByName(text);
  if (!host || host->addresses.empty()) return std::nullopt;
  return host->addresses.front();
}

std::string IpProtocolText(uint8_t protocol) {
  switch (protocol) {
    case ipproto::kTcp: return "tcp";
    case ipproto::kUdp: return "udp";
    case ipproto::kIcmp: return "icmp";
    default: return "protocol " + std::to_string(protocol);
  }
}

std::string ShadowNote(const ShadowFinding& finding, std::span<const RuleEntry> rules) {
  std::string text = finding.redundant ? "Redundant: " : "Never takes effect: ";
  text += finding.covering.size() == 1 ? "rule " : "rules ";
  for (size_t i = 0; i < finding.covering.size(); ++i) {
    // With three covering rules the separators are ", " and then " and ", giving "1 (...), 2 (...)
    // and 4 (...)".
    if (i > 0) text += i + 1 == finding.covering.size() ? " and " : ", ";
    // The finding holds indexes from 0 into rules, which must therefore be the list that was
    // analysed.
    const size_t r = finding.covering[i];
    text += std::to_string(r + 1) + " (" + RuleActionName(ActionOf(rules[r].flags)) + ")";
  }
  text += finding.covering.size() == 1 ? " takes" : " take";
  return text + " all its packets first";
}
