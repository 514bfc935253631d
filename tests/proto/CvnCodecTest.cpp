// The one .cvn codec: what documents read leniently and the daemon strictly.
#include <gtest/gtest.h>

#include "proto/CvnCodec.h"

namespace {
// The output chain gets two rules so that a limit of one fails there and nowhere else.
FirewallState Sample() {
  FirewallState s;
  s[chain::kInput].policy = action::kBlock;
  RuleEntry r = RuleEntry::NewRule();
  r.dst = {10, 1, 2, 3};
  s[chain::kOutput].rules = {r, r};
  return s;
}

bool KnownPolicy(uint16_t p) { return p == action::kAccept || p == action::kBlock; }
}  // namespace

TEST(CvnCodec, LenientAndStrictReadersDifferOnlyInTheirChecks) {
  const std::vector<uint8_t> good = EncodeCvn("gw", Sample());
  std::vector<uint8_t> trailing = good;
  trailing.push_back(0);
  std::vector<uint8_t> oddPolicy = good;
  oddPolicy[6] = 7;  // forward's policy, right after "\x02CV\x02gw"
  // The limit is below the two output rules, so unchanged bytes would fail as well. It is reported
  // before the trailing byte or the cut is noticed, which shows that the count is checked before
  // the rules are read.
  const CvnChecks strict{.policyOk = KnownPolicy, .maxRules = 1, .wholeInput = true};
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    CvnStatus lenient, strictStatus;
    uint16_t strictChain;
  } cases[] = {
      {"trailing bytes", trailing, CvnStatus::kOk, CvnStatus::kTooManyRules, chain::kOutput},
      {"unknown policy", oddPolicy, CvnStatus::kOk, CvnStatus::kUnknownPolicy, chain::kForward},
      {"cut in a rule", {good.begin(), good.end() - 60}, CvnStatus::kEndsEarly,
       CvnStatus::kTooManyRules, chain::kOutput},
      {"cut in the signature", {good.begin(), good.begin() + 2}, CvnStatus::kEndsEarly,
       CvnStatus::kEndsEarly, 0},
      {"other signature", {0x02, 'C', 'W', 0}, CvnStatus::kWrongSignature,
       CvnStatus::kWrongSignature, 0},
  };
  for (const auto& c : cases) {
    std::string host = "kept";
    FirewallState state;
    // A marker that differs from what the sample holds, so a partial write by a failing read would
    // show.
    state[0].policy = 1;
    EXPECT_EQ(DecodeCvn(c.bytes, host, state).status, c.lenient) << c.name;
    if (c.lenient == CvnStatus::kOk) {
      EXPECT_EQ(host, "gw") << c.name;
    } else {
      EXPECT_EQ(host, "kept") << c.name;  // nothing changes on a failed read
      EXPECT_EQ(state[0].policy, 1) << c.name;
    }
    // This second read checks the status and the chain it blames; errors in the signature report
    // chain 0.
    host = "kept";
    const CvnResult r = DecodeCvn(c.bytes, host, state, strict);
    EXPECT_EQ(r.status, c.strictStatus) << c.name;
    EXPECT_EQ(r.chain, c.strictChain) << c.name;
  }
  // Within the limits, the strict reader refuses only what follows the input chain.
  const CvnChecks roomy{.policyOk = KnownPolicy, .maxRules = 2, .wholeInput = true};
  std::string host;
  FirewallState back;
  EXPECT_EQ(DecodeCvn(trailing, host, back, roomy).status, CvnStatus::kTrailingBytes);
  // The same bytes without the extra one pass the same limits, and comparing with Sample closes
  // the round trip through EncodeCvn.
  ASSERT_TRUE(DecodeCvn(good, host, back, roomy).ok());
  EXPECT_EQ(back, Sample());
}
