// The saved firewall, in the client's document layout: archive string "CV",
// host name, then forward, output and input, each a 16-bit policy, a 32-bit
// rule count and 52 bytes per rule.
#pragma once
#include <string>

#include "server/FirewallBackend.h"

namespace corvaned {
std::string EncodeState(const std::string& hostName, const FirewallState& state);
// False with error set when the bytes are not a whole, valid state.
bool DecodeState(const std::string& bytes, FirewallState& state, std::string& error);

enum class LoadState { kLoaded, kMissing, kBad };
LoadState LoadStateFile(const std::string& path, FirewallState& state, std::string& error);
bool SaveStateFile(const std::string& path, const std::string& hostName,
                   const FirewallState& state, std::string& error);
}  // namespace corvaned
