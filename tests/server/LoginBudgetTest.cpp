// The login budgets' structure under many addresses: bounded, expired in
// time order, and capped overall. Time is passed in.
#include <gtest/gtest.h>

#include "server/LoginBudget.h"
#include "server/LoginPacing.h"
#include "server/RecentMap.h"
#include "server/ReportLimiter.h"

using namespace corvaned;
using namespace std::chrono;

namespace {
const auto t0 = steady_clock::time_point{} + hours(1);

// One address in each of many /24 networks, so no network budget is shared.
uint32_t Spread(uint32_t i) { return 0x0A000000u + (i << 8) + 1; }
}  // namespace

TEST(RecentMapOrder, TheLeastRecentlyTouchedGivesWayAndStaleKeysGoFromTheFront) {
  RecentMap<int, int> m(3);
  for (int k : {1, 2, 3}) m.Touch(k, t0 + seconds(k)).value = k * 10;
  EXPECT_FALSE(m.Touch(1, t0 + seconds(4)).fresh);  // 1 is now the newest
  EXPECT_TRUE(m.Touch(4, t0 + seconds(5)).fresh);   // full: 2, the oldest, gives way
  EXPECT_EQ(m.Find(2), nullptr);
  ASSERT_NE(m.Find(1), nullptr);
  EXPECT_EQ(*m.Find(1), 10);
  m.ForgetBefore(t0 + seconds(5));  // 3 (touched at 3 s) and 1 (at 4 s) are stale
  EXPECT_EQ(m.Size(), 1u);
  EXPECT_NE(m.Find(4), nullptr);
  // A time out of order does not break the order: the entry counts as newest.
  m.Touch(5, t0);
  m.ForgetBefore(t0 + seconds(5));
  EXPECT_EQ(m.Size(), 2u);
}

TEST(LoginBudgetScale, ManyAddressesHoldBoundedMemoryAndAreForgottenAfterAWindow) {
  LoginBudget b({.perAddress = 2, .perNetwork = 4, .window = minutes(1),
                 .overallPerSecond = 1e9, .addresses = 1000});
  for (uint32_t i = 0; i < 100000; ++i) b.Attempt(Spread(i), t0 + microseconds(i));
  EXPECT_EQ(b.Held(), std::make_pair(size_t{1000}, size_t{1000}));
  // Over a window later everything is full again and forgotten at the next attempt.
  b.Attempt(Spread(7), t0 + minutes(2));
  EXPECT_EQ(b.Held(), std::make_pair(size_t{1}, size_t{1}));
}

TEST(LoginBudgetScale, TheOverallRateCapsStrangersButNotKnownAddresses) {
  LoginBudget b({.perAddress = 10, .perNetwork = 30, .window = minutes(1),
                 .overallPerSecond = 5});
  const uint32_t admin = Spread(90000);
  ASSERT_TRUE(b.Attempt(admin, t0).check);
  b.Succeeded(admin, t0);
  int checked = 0, reports = 0;
  for (uint32_t i = 0; i < 50; ++i) {
    const auto v = b.Attempt(Spread(i), t0);
    checked += v.check;
    if (!v.check) {
      EXPECT_TRUE(v.overall) << i;
      reports += static_cast<bool>(v.report);
    }
  }
  EXPECT_EQ(checked, 4);  // 5 a second, the administrator's first login among them
  EXPECT_EQ(reports, 1);  // one line for the whole flood
  EXPECT_TRUE(b.Attempt(admin, t0).check);  // known: held to its own budget only
  EXPECT_TRUE(b.Attempt(Spread(100), t0 + milliseconds(200)).check);  // refilled 1 of 5
  EXPECT_FALSE(b.Attempt(Spread(101), t0 + milliseconds(200)).check);
  // A minute later the overall line comes again and counts what it passed over.
  const auto later = b.Attempt(Spread(102), t0 + seconds(61));
  ASSERT_TRUE(later.check);
  for (int i = 0; i < 4; ++i) b.Attempt(Spread(103 + i), t0 + seconds(61));
  const auto line = b.Attempt(Spread(200), t0 + seconds(61));
  EXPECT_FALSE(line.check);
  EXPECT_TRUE(line.report);
  EXPECT_EQ(line.report.passedOver, 46u);
}

// 20 a second may take a quarter of it: 12.5 ms each. Checks that cost
// more (yescrypt inside TLS, a slow machine) mean fewer of them, so that
// strangers' checks take about the same time of each second whatever they
// cost; the administrator's cost nothing of it.
TEST(LoginBudgetScale, StrangersChecksTakeAtMostTheirShareOfEachSecond) {
  const struct {
    milliseconds took;
    int checkedInTenSeconds;  // of the flood, after the burst of the first moment
  } cases[] = {{milliseconds(5), 200}, {milliseconds(25), 100}, {milliseconds(100), 25}};
  for (const auto& c : cases) {
    LoginBudget b({.perAddress = 10, .perNetwork = 30, .window = minutes(1),
                   .overallPerSecond = 20, .overallShare = 0.25});
    const uint32_t admin = Spread(90000);
    ASSERT_TRUE(b.Attempt(admin, t0).check);
    b.Took(admin, c.took);
    b.Succeeded(admin, t0);
    uint32_t next = 0;
    for (int i = 0; i < 20; ++i) {
      if (b.Attempt(Spread(next++), t0).check) b.Took(Spread(next - 1), c.took);
    }
    // A flood from then on: one attempt every millisecond, each from a new network.
    int checked = 0;
    for (int ms = 1; ms <= 10000; ++ms) {
      const uint32_t a = Spread(next++ % 60000);
      if (b.Attempt(a, t0 + milliseconds(ms)).check) {
        ++checked;
        b.Took(a, c.took);
      }
    }
    EXPECT_NEAR(checked, c.checkedInTenSeconds, 3) << c.took.count() << " ms";
    // The administrator is held to its own budget alone.
    b.Took(admin, seconds(5));
    EXPECT_TRUE(b.Attempt(admin, t0 + seconds(10)).check) << c.took.count() << " ms";
  }
}

TEST(ReportLimiterCounts, OneLinePerIntervalCountingThoseBetweenWithBoundedMemory) {
  ReportLimiter r(minutes(1), 100);
  EXPECT_TRUE(r.ShouldReport(1, t0));
  for (int i = 0; i < 7; ++i) EXPECT_FALSE(r.ShouldReport(1, t0 + seconds(i)));
  const auto next = r.ShouldReport(1, t0 + seconds(60));
  EXPECT_TRUE(next);
  EXPECT_EQ(next.passedOver, 7u);
  EXPECT_EQ(next.Repeats(), ", 7 more like it since the last");
  EXPECT_EQ(r.ShouldReport(1, t0 + seconds(121)).Repeats(), "");
  // A flood of addresses keeps to the capacity; key 1, pushed out, is news again.
  for (uint64_t k = 2; k < 10000; ++k) r.ShouldReport(k, t0 + seconds(122));
  EXPECT_TRUE(r.ShouldReport(1, t0 + seconds(122)));
}

TEST(LoginPacingAverage, FollowsTheCheckedRefusalsAndWaitsAtLeastThatLong) {
  LoginPacing p;
  EXPECT_EQ(p.Typical(), steady_clock::duration::zero());
  p.Checked(microseconds(80));
  EXPECT_EQ(p.Typical(), microseconds(80));
  for (int i = 0; i < 100; ++i) p.Checked(microseconds(40));
  EXPECT_NEAR((duration<double, std::micro>(p.Typical()).count()), 40, 1);
  p.Checked(hours(1));  // one stuck check does not make every answer wait for it
  EXPECT_LT(p.Typical(), milliseconds(200));
  const auto from = steady_clock::now();
  p.WaitFrom(from);
  EXPECT_GE(steady_clock::now() - from, p.Typical());
}

TEST(ReportLimiterCounts, ABurstPerIntervalThenTheCountInTheNextLine) {
  ReportLimiter r(minutes(1), 100, 3);
  int written = 0;
  for (int i = 0; i < 10; ++i) written += static_cast<bool>(r.ShouldReport(5, t0 + seconds(i)));
  EXPECT_EQ(written, 3);
  const auto next = r.ShouldReport(5, t0 + seconds(60));
  EXPECT_TRUE(next);
  EXPECT_EQ(next.passedOver, 7u);
}
