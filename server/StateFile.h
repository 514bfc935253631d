// The saved firewall, in the client's document layout (proto/CvnCodec.h),
// written 0600 like the users file: it describes the whole firewall.
#pragma once
#include <string>

#include "server/backend/FirewallBackend.h"

namespace corvaned {
std::string EncodeState(const std::string& hostName, const FirewallState& state);
// False with error set when the bytes are not a whole, valid state.
bool DecodeState(const std::string& bytes, FirewallState& state, std::string& error);

// The ruleset file saved beside the state file: same name, extension .nft.
std::string RulesetPath(const std::string& statePath);

enum class LoadState { kLoaded, kMissing, kBad };
// Also removes what an interrupted save left beside the file.
LoadState LoadStateFile(const std::string& path, FirewallState& state, std::string& error);
bool SaveStateFile(const std::string& path, const std::string& hostName,
                   const FirewallState& state, std::string& error);
}  // namespace corvaned
