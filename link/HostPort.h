// A host as the user types it: a name or dotted address, optionally with
// ":PORT" (SSH tunnels often forward another port). Without one, the port is
// the firewall server's own.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

struct HostPort {
  std::string host;
  uint16_t port = 0;
};

// Splits "HOST[:PORT]". nullopt for a port that is no number from 1 to 65535
// or a missing host; why then says what is wrong.
std::optional<HostPort> SplitHostPort(const std::string& typed, uint16_t defaultPort,
                                      std::string* why = nullptr);
