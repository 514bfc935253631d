/*
 * Turns a firewall state into the bytes of the state file and back, and reads and writes that
 * file. LoadStateFile goes through DecodeState, and SaveStateFile through EncodeState, so both
 * directions share one format. Failures come back as a sentence in error, built by Why from the
 * decoder's status.
 */
#include "server/StateFile.h"

#include <span>

#include "base/FileIO.h"
#include "proto/CvnCodec.h"

namespace corvaned {
namespace {
std::string Why(const CvnResult& r) {
  switch (r.status) {
    case CvnStatus::kOk:
      break;
    case CvnStatus::kWrongSignature:
      return "it does not begin with the signature CV";
    case CvnStatus::kEndsEarly:
      return "it ends early";
    case CvnStatus::kUnknownPolicy:
      return "the " + ChainName(r.chain) + " chain has an unknown policy";
    case CvnStatus::kTooManyRules:
      return "the " + ChainName(r.chain) + " chain has too many rules";
    case CvnStatus::kTrailingBytes:
      return "it has bytes after the input chain";
  }
  return {};
}
}  // namespace

std::string EncodeState(const std::string& hostName, const FirewallState& state) {
  return std::string(AsChars(EncodeCvn(hostName, state)));
}

bool DecodeState(const std::string& bytes, FirewallState& state, std::string& error) {
  // Stricter than decoding alone: an unknown policy, more than kMaxRules rules or bytes left over
  // make the whole file invalid.
  const CvnChecks strict{.policyOk = IsPolicy, .maxRules = kMaxRules, .wholeInput = true};
  std::string host;
  // The caller's state is passed straight to the decoder, with no scratch copy, so it must not be
  // relied on after a false return.
  const CvnResult r = DecodeCvn(
      std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), host, state, strict);
  if (!r.ok()) error = Why(r);
  return r.ok();
}

LoadState LoadStateFile(const std::string& path, FirewallState& state, std::string& error) {
  RemoveStaleTemporaries(path);
  std::string bytes;
  switch (ReadWholeFile(path, bytes, error)) {
    // A missing file is no error: the caller gets a default state and can tell it from kBad, where
    // error is set.
    case FileRead::kMissing: state = FirewallState{}; return LoadState::kMissing;
    case FileRead::kFailed: return LoadState::kBad;
    case FileRead::kOk: break;
  }
  std::string why;
  if (!DecodeState(bytes, state, why)) {
    error = "state file " + path + " is corrupt: " + why;
    return LoadState::kBad;
  }
  return LoadState::kLoaded;
}

// A dot counts as an extension only after the last slash: /a/fw.cvn gives /a/fw.nft, but /a.d/fw
// gives /a.d/fw.nft.
std::string RulesetPath(const std::string& statePath) {
  const auto slash = statePath.rfind('/');
  const auto dot = statePath.rfind('.');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExtension ? statePath.substr(0, dot) : statePath) + ".nft";
}

bool SaveStateFile(const std::string& path, const std::string& hostName,
                   const FirewallState& state, std::string& error) {
  return WriteFileAtomically(path, EncodeState(hostName, state), 0600, error);
}
}  // namespace corvaned
