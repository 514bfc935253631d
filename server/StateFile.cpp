#include "server/StateFile.h"

#include <span>

#include "model/Archive.h"
#include "server/AtomicFile.h"

namespace corvaned {
std::string EncodeState(const std::string& hostName, const FirewallState& state) {
  ArchiveWriter ar;
  ar.WriteString("CV");
  ar.WriteString(hostName);
  for (const uint16_t c : chain::kOrder) {
    const ChainState& s = state[c];
    ar.WriteU16(s.policy);
    ar.WriteU32(static_cast<uint32_t>(s.rules.size()));
    for (const RuleEntry& r : s.rules) r.Store(ar);
  }
  const auto& bytes = ar.Bytes();
  return {bytes.begin(), bytes.end()};
}

bool DecodeState(const std::string& bytes, FirewallState& state, std::string& error) {
  ArchiveReader ar(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  std::string signature, host;
  if (!ar.ReadString(signature) || signature != "CV") {
    error = "it does not begin with the signature CV";
    return false;
  }
  FirewallState loaded;
  ar.ReadString(host);
  for (const uint16_t c : chain::kOrder) {
    ChainState& s = loaded[c];
    uint32_t count = 0;
    if (!ar.ReadU16(s.policy) || !ar.ReadU32(count)) break;
    if (!IsPolicy(s.policy)) {
      error = "the " + ChainName(c) + " chain has an unknown policy";
      return false;
    }
    if (count > FirewallBackend::kMaxRules) {
      error = "the " + ChainName(c) + " chain has too many rules";
      return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
      RuleEntry r;
      if (!RuleEntry::Load(ar, r)) break;
      s.rules.push_back(r);
    }
  }
  if (ar.Failed()) {
    error = "it ends early";
    return false;
  }
  if (!ar.AtEnd()) {
    error = "it has bytes after the input chain";
    return false;
  }
  state = std::move(loaded);
  return true;
}

LoadState LoadStateFile(const std::string& path, FirewallState& state, std::string& error) {
  std::string bytes;
  switch (ReadWholeFile(path, bytes, error)) {
    case ReadStatus::kMissing: state = FirewallState{}; return LoadState::kMissing;
    case ReadStatus::kFailed: return LoadState::kBad;
    case ReadStatus::kOk: break;
  }
  std::string why;
  if (!DecodeState(bytes, state, why)) {
    error = "state file " + path + " is corrupt: " + why;
    return LoadState::kBad;
  }
  return LoadState::kLoaded;
}

bool SaveStateFile(const std::string& path, const std::string& hostName,
                   const FirewallState& state, std::string& error) {
  return WriteFileAtomically(path, EncodeState(hostName, state), 0644, error);
}
}  // namespace corvaned
