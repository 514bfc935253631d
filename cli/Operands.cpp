/*
 * Turns operand text into chain codes, action flags and rule numbers, and checks host names and
 * document names. The parsers return nullopt for text they refuse, while CheckHostName returns the
 * reason as text.
 */
#include "cli/Operands.h"

#include <cctype>
#include <cstdint>

#include "link/CConnectDlg.h"
#include "link/CFirewallLink.h"
#include "link/HostPort.h"
#include "proto/Vocabulary.h"

namespace {
std::string Lower(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}
}  // namespace

std::optional<uint16_t> ParseChainName(const std::string& text) {
  // The lookup's result alone does not show whether the name was known, so the code is turned back
  // into a name and must match the typed text.
  const uint16_t code = ChainFromName(text);
  if (ChainName(code) != Lower(text)) return std::nullopt;
  return code;
}

std::optional<uint16_t> ParseActionName(const std::string& text) {
  const uint16_t flags = ActionFromName(text);
  if (ActionName(flags) != Lower(text)) return std::nullopt;
  return flags;
}

std::optional<unsigned> ParseRuleNumber(const std::string& text) {
  // Ten digits are enough for 4294967295 and cannot overflow the 64-bit sum, so the range test
  // after the loop is exact.
  if (text.empty() || text.size() > 10) return std::nullopt;
  uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  if (n > UINT32_MAX) return std::nullopt;
  return static_cast<unsigned>(n);
}

std::string CheckHostName(const std::string& host) {
  if (host.empty()) return "the host name is empty";
  if (host.size() > CConnectDlg::kMaxHost)
    return "the host name '" + host + "' is longer than " + std::to_string(CConnectDlg::kMaxHost) +
           " characters";
  std::string why;
  if (!SplitHostPort(host, CFirewallLink::kPort, &why)) return host + ": " + why;
  return {};
}

bool NamesDocument(const std::string& operand) {
  const std::string suffix = ".cvn";
  // The suffix needs something before it and its case counts: "a.cvn" is a document, ".cvn" and
  // "a.CVN" are not.
  return operand.find('/') != std::string::npos ||
         (operand.size() > suffix.size() &&
          operand.compare(operand.size() - suffix.size(), suffix.size(), suffix) == 0);
}
