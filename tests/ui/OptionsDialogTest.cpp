// The options dialog's checks and the order in which it takes values over.
#include <gtest/gtest.h>

#include <cctype>

#include "UiFakes.h"
#include "support/RecordingMessages.h"
#include "ui/COptionsDlg.h"

namespace {
const char* const kPositive = "Please enter a positive integer.";
const char* const kBetween = "Please enter an integer between 10 and 3600.";

struct OkCase {
  const char* text;
  const char* message;  // none when accepted
  uint32_t interval;    // m_nInterval afterwards (from 30)
};

// Named by the test names; no byte dump.
void PrintTo(const OkCase&, std::ostream*) {}

class OptionsOk : public ::testing::TestWithParam<OkCase> {};

// GoogleTest names may hold just letters, digits and underscores, so other characters become an
// underscore: "-5" at index 6 gives Case6__5. The index keeps the names unique whatever the texts
// turn into.
std::string CaseName(const ::testing::TestParamInfo<OkCase>& param) {
  std::string name = "Case" + std::to_string(param.index) + "_";
  for (const char* c = param.param.text; *c; ++c)
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
}
}  // namespace

TEST_P(OptionsOk, ChecksTheInterval) {
  RecordingMessages messages{RecordingMessages::Cautious{}};
  COptionsDlg dlg;
  const OkCase& c = GetParam();
  EXPECT_EQ(dlg.OnOK(false, c.text), c.message == nullptr);
  if (c.message)
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{c.message});
  else
    EXPECT_TRUE(messages.Texts().empty());
  // Refusal does not always mean unchanged: text that is no positive integer leaves the initial
  // 30, but a number that fails the range check has already been stored.
  EXPECT_EQ(dlg.m_nInterval, c.interval);
}

// 10 and 3600 are themselves allowed; 9 and 3601 are the nearest refused. 0 gets the range
// message, not the positive-integer one, and is stored. 99999999999 exceeds the uint32_t maximum
// of 4294967295 and is refused like unreadable text, so 30 stays.
INSTANTIATE_TEST_SUITE_P(
    Table, OptionsOk,
    ::testing::Values(OkCase{"10", nullptr, 10}, OkCase{"3600", nullptr, 3600},
                      OkCase{" \t45  ", nullptr, 45}, OkCase{"9", kBetween, 9},
                      OkCase{"3601", kBetween, 3601}, OkCase{"0", kBetween, 0},
                      OkCase{"-5", kPositive, 30}, OkCase{"abc", kPositive, 30},
                      OkCase{"", kPositive, 30}, OkCase{"  ", kPositive, 30},
                      OkCase{"12x", kPositive, 30}, OkCase{"99999999999", kPositive, 30}),
    CaseName);

TEST(OptionsDialog, NewDialogShowsUncheckedAnd30) {
  UiFakes fakes;
  COptionsDlg dlg;
  // With no scripted OK, the form records what it shows and returns 2, its Cancel.
  EXPECT_EQ(dlg.DoModal(), 2);
  ASSERT_EQ(fakes.options.shown.size(), 1u);
  EXPECT_FALSE(fakes.options.shown[0].checked);
  EXPECT_EQ(fakes.options.shown[0].text, "30");
}

TEST(OptionsDialog, FailedRangeCheckKeepsWhatWasReadBeforeIt) {
  UiFakes fakes;
  RecordingMessages messages{RecordingMessages::Cautious{}};
  COptionsDlg dlg;
  // Checked, 5, OK: refused; then Cancel.
  fakes.options.oks = {{true, "5"}};
  EXPECT_EQ(dlg.DoModal(), 2);
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{kBetween});
  EXPECT_TRUE(dlg.GetResolveNames());
  EXPECT_EQ(dlg.GetInterval(), 5u);
  // The same dialog object opens again with the script used up, so the last entry shown reveals
  // what the refused OK left in the members.
  dlg.DoModal();
  EXPECT_TRUE(fakes.options.shown.back().checked);
  EXPECT_EQ(fakes.options.shown.back().text, "5");
}

TEST(OptionsDialog, CancelLeavesTheMembers) {
  UiFakes fakes;
  COptionsDlg dlg;
  EXPECT_EQ(dlg.DoModal(), 2);
  EXPECT_FALSE(dlg.GetResolveNames());
  EXPECT_EQ(dlg.GetInterval(), 30u);
}
