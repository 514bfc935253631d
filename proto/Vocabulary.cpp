/*
 * Translates words to the 16-bit codes of actions, protocols and chains and back, without keeping
 * state. A word that is not recognized becomes a default code, never an error, so a caller that
 * must tell a typo from the default has to check first.
 */
#include "proto/Vocabulary.h"

namespace {
// Folds only A to Z, so the result does not depend on the locale.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}
}  // namespace

uint16_t ActionFromName(std::string_view name) {
  const std::string t = Lower(name);
  if (t == "accept") return action::kAccept;
  if (t == "convert") return action::kConvert;
  if (t == "reject") return action::kReject;
  return action::kBlock;
}

uint16_t ProtocolFromName(std::string_view name) {
  const std::string t = Lower(name);
  if (t == "tcp") return protocol::kTcp;
  if (t == "udp") return protocol::kUdp;
  if (t == "icmp") return protocol::kIcmp;
  return protocol::kAll;
}

uint16_t ChainFromName(std::string_view name) {
  const std::string t = Lower(name);
  if (t == "input") return chain::kInput;
  if (t == "output") return chain::kOutput;
  return chain::kForward;
}

// Convert is tested first because 0x0204 contains the accept bit: 0x0204 & 0x0004 is nonzero and
// would read as accept.
std::string ActionName(uint16_t flags) {
  if ((flags & 0x0204) == 0x0204) return "convert";
  if (flags & 0x0004) return "accept";
  if (flags & 0x0100) return "reject";
  return "block";
}

std::string ProtocolName(uint16_t code) {
  switch (code) {
    case protocol::kTcp: return "tcp";
    case protocol::kUdp: return "udp";
    case protocol::kIcmp: return "icmp";
    default: return "All protocols";
  }
}

std::string ChainName(uint16_t code) {
  switch (code) {
    case chain::kInput: return "input";
    case chain::kOutput: return "output";
    case chain::kForward: return "forward";
    default: return {};
  }
}
