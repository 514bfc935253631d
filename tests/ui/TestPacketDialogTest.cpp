/*
 * Runs ReportMatch over a table of match results and checks that each yields exactly one message
 * with the expected wording.
 */
#include <gtest/gtest.h>

#include "support/RecordingMessages.h"
#include "ui/CTestPacketDlg.h"

TEST(TestPacketDialog, TheAnswerNamesTheRuleOrThePolicyAndTheAction) {
  using K = MatchResult::Kind;
  // The rule index counts from 0 but the message from 1, so index 4 reads "Rule 5". Without an
  // index the policy is named instead, for a refusal too.
  const std::pair<MatchResult, const char*> cases[] = {
      {{K::kRule, 4, RuleAction::kConvert, ""}, "Rule 5 matches this packet: convert"},
      {{K::kPolicy, std::nullopt, RuleAction::kReject, ""},
       "No rule matches this packet: the policy applies: reject"},
      {{K::kRefused, 0, RuleAction::kBlock, "a via address is set"},
       "Rule 1 cannot be installed by the kernel firewall (a via address is set): what happens "
       "to this packet is unknown"},
      {{K::kRefused, std::nullopt, RuleAction::kBlock, "policy 7 is no action"},
       "The policy cannot be installed by the kernel firewall (policy 7 is no action): what "
       "happens to this packet is unknown"},
  };
  for (const auto& [match, text] : cases) {
    // A new recorder for each case, so Texts() holds this case's message alone.
    RecordingMessages messages{RecordingMessages::Cautious{}};
    ReportMatch(match);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{text});
  }
}
