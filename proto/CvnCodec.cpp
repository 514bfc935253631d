/*
 * Turns a host name and a firewall into archive bytes and back. Writers and readers come in
 * matching layers, the whole layout over the chain sections over one chain's rules, and both sides
 * walk chain::kOrder, so a field added to a writer has to be added at the same place in its
 * reader. ReadCvn and ReadCvnChains fill local copies and hand them over as their last step;
 * ReadCvnRules appends straight to the vector it is given.
 */
#include "proto/CvnCodec.h"

namespace {
constexpr char kSignature[] = "CV";
}  // namespace

void WriteCvnRules(ArchiveWriter& ar, std::span<const RuleEntry> rules) {
  ar.WriteU32(static_cast<uint32_t>(rules.size()));
  for (const RuleEntry& r : rules) r.Store(ar);
}

CvnStatus ReadCvnRules(ArchiveReader& ar, std::vector<RuleEntry>& rules, uint32_t maxRules) {
  uint32_t count = 0;
  if (!ar.ReadU32(count)) return CvnStatus::kEndsEarly;
  // A count equal to maxRules still passes; a larger one is refused before any rule is read, so
  // rules is unchanged.
  if (count > maxRules) return CvnStatus::kTooManyRules;
  // No room is reserved up front: a count larger than the data ends at the
  // first short entry instead of asking for a huge block.
  for (uint32_t i = 0; i < count; ++i) {
    RuleEntry r;
    if (!RuleEntry::Load(ar, r)) return CvnStatus::kEndsEarly;
    rules.push_back(r);
  }
  return CvnStatus::kOk;
}

void WriteCvnChains(ArchiveWriter& ar, const FirewallState& state) {
  for (const uint16_t c : chain::kOrder) {
    ar.WriteU16(state[c].policy);
    WriteCvnRules(ar, state[c].rules);
  }
}

CvnResult ReadCvnChains(ArchiveReader& ar, FirewallState& state, const CvnChecks& checks) {
  // A failure in the second or third chain comes after earlier chains were filled, so they collect
  // here and the caller's state stays whole.
  FirewallState read;
  for (const uint16_t c : chain::kOrder) {
    ChainState& s = read[c];
    if (!ar.ReadU16(s.policy)) return {CvnStatus::kEndsEarly, c};
    if (checks.policyOk && !checks.policyOk(s.policy)) return {CvnStatus::kUnknownPolicy, c};
    if (const CvnStatus st = ReadCvnRules(ar, s.rules, checks.maxRules); st != CvnStatus::kOk)
      return {st, c};
  }
  state = std::move(read);
  return {};
}

void WriteCvn(ArchiveWriter& ar, const std::string& host, const FirewallState& state) {
  ar.WriteString(kSignature);
  ar.WriteString(host);
  WriteCvnChains(ar, state);
}

std::vector<uint8_t> EncodeCvn(const std::string& host, const FirewallState& state) {
  ArchiveWriter ar;
  WriteCvn(ar, host, state);
  return ar.Bytes();
}

CvnResult ReadCvn(ArchiveReader& ar, std::string& host, FirewallState& state,
                  const CvnChecks& checks) {
  std::string signature, readHost;
  if (!ar.ReadString(signature)) return {CvnStatus::kEndsEarly};
  if (signature != kSignature) return {CvnStatus::kWrongSignature};
  if (!ar.ReadString(readHost)) return {CvnStatus::kEndsEarly};
  FirewallState read;
  if (const CvnResult r = ReadCvnChains(ar, read, checks); !r.ok()) return r;
  // Has to come before the two moves below, or refused input would already have replaced host and
  // state.
  if (checks.wholeInput && !ar.AtEnd()) return {CvnStatus::kTrailingBytes};
  host = std::move(readHost);
  state = std::move(read);
  return {};
}

CvnResult DecodeCvn(std::span<const uint8_t> bytes, std::string& host, FirewallState& state,
                    const CvnChecks& checks) {
  ArchiveReader ar(bytes);
  return ReadCvn(ar, host, state, checks);
}
