/*
 * Splits the text at its last colon and checks the port by hand, so signs and spaces are refused.
 * Without a colon, substr takes the whole text as host and the default port stays.
 */
#include "link/HostPort.h"

std::optional<HostPort> SplitHostPort(const std::string& typed, uint16_t defaultPort,
                                      std::string* why) {
  const auto fail = [why](std::string text) -> std::optional<HostPort> {
    if (why) *why = std::move(text);
    return std::nullopt;
  };
  const size_t colon = typed.rfind(':');
  HostPort out{typed.substr(0, colon), defaultPort};
  if (out.host.empty()) return fail("no host name before the port");
  if (colon == std::string::npos) return out;
  const std::string text = typed.substr(colon + 1);
  unsigned long port = 0;
  // Five characters at most keep the sum below 100000: "00080" reads as 80, "000080" is refused.
  bool digits = !text.empty() && text.size() <= 5;
  for (char c : text) {
    digits = digits && c >= '0' && c <= '9';
    if (digits) port = port * 10 + static_cast<unsigned long>(c - '0');
  }
  if (!digits || port < 1 || port > 65535)
    return fail("the port '" + text + "' is no number from 1 to 65535");
  out.port = static_cast<uint16_t>(port);
  return out;
}
