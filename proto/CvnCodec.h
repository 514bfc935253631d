// The .cvn layout of a firewall, written by documents, corvane-cli and the
// daemon's state file alike: archive string "CV", host name, then forward,
// output and input, each a 16-bit policy, a 32-bit rule count and 52 bytes per
// rule (RuleEntry::Store).
#pragma once
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "proto/Archive.h"
#include "proto/FirewallState.h"

enum class CvnStatus {
  kOk,
  kWrongSignature,  // the first string was read and is not "CV"
  kEndsEarly,
  kUnknownPolicy,   // only with CvnChecks::policyOk
  kTooManyRules,    // only with CvnChecks::maxRules
  kTrailingBytes,   // only with CvnChecks::wholeInput
};

// What a reader refuses beyond a layout cut short. The desktop reads any
// policy and any number of rules and ignores what follows the input chain, as
// documents have always been read; the daemon is strict about its state.
struct CvnChecks {
  bool (*policyOk)(uint16_t policy) = nullptr;  // none: any policy
  uint32_t maxRules = std::numeric_limits<uint32_t>::max();  // per chain
  bool wholeInput = false;
};

struct CvnResult {
  CvnStatus status = CvnStatus::kOk;
  uint16_t chain = 0;  // the chain whose policy or count was refused
  bool ok() const { return status == CvnStatus::kOk; }
};

void WriteCvn(ArchiveWriter& ar, const std::string& host, const FirewallState& state);
std::vector<uint8_t> EncodeCvn(const std::string& host, const FirewallState& state);
// host and state change only when the whole layout was read and passed the
// checks; a wrong signature stops before anything else is read.
CvnResult ReadCvn(ArchiveReader& ar, std::string& host, FirewallState& state,
                  const CvnChecks& checks = {});
CvnResult DecodeCvn(std::span<const uint8_t> bytes, std::string& host, FirewallState& state,
                    const CvnChecks& checks = {});

// The chain sections alone.
void WriteCvnChains(ArchiveWriter& ar, const FirewallState& state);
CvnResult ReadCvnChains(ArchiveReader& ar, FirewallState& state, const CvnChecks& checks = {});

// One chain's rules alone: the count, then each rule. Reading appends every
// whole rule to rules as it comes, so what was read before a cut stays.
void WriteCvnRules(ArchiveWriter& ar, std::span<const RuleEntry> rules);
CvnStatus ReadCvnRules(ArchiveReader& ar, std::vector<RuleEntry>& rules,
                       uint32_t maxRules = std::numeric_limits<uint32_t>::max());
