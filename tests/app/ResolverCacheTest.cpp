// Reverse look-ups off the caller's thread, kept per address for a while,
// names and "no name" alike; the rule lines show addresses until then.
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>

#include "app/ResolverCache.h"
#include "app/ScopedHook.h"
#include "model/CRuleList.h"

namespace {
using Clock = ResolverCache::Clock;

// Answers from a table, counting what it was asked; held shut until opened,
// so a test can queue several addresses before the first is answered.
class SlowResolver : public IResolver {
 public:
  std::optional<HostRecord> ByName(const std::string&) override { return std::nullopt; }
  std::optional<std::string> ByAddress(const IPv4& a) override {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_open.wait(lock, [this] { return m_isOpen; });
    ++asked[a];
    const auto it = names.find(a);
    return it == names.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  void Open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_isOpen = true;
    m_open.notify_all();
  }
  int Asked(const IPv4& a) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return asked[a];
  }
  std::map<IPv4, std::string> names;

 private:
  std::mutex m_mutex;
  std::condition_variable m_open;
  bool m_isOpen = false;
  std::map<IPv4, int> asked;
};

// Counts the cache's "answers arrived" calls and lets the test wait for them.
class Arrivals {
 public:
  void Note() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_count;
    m_changed.notify_all();
  }
  bool WaitFor(int count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_count >= count; });
  }
  int Count() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_count = 0;
};

const IPv4 kNamed{192, 0, 2, 10}, kNameless{192, 0, 2, 11}, kOther{198, 51, 100, 7};

TEST(ResolverCache, AsksOncePerAddressAndKeepsNamesAndNoNames) {
  SlowResolver inner;
  inner.names[kNamed] = "gw.example";
  inner.names[kOther] = "other.example";
  Clock::time_point now = Clock::now();
  std::mutex nowMutex;
  ResolverCache cache(inner, [&] {
    std::lock_guard<std::mutex> lock(nowMutex);
    return now;
  });
  Arrivals arrivals;
  cache.SetOnArrived([&] { arrivals.Note(); });

  // Nothing is known yet: no name now, and the caller never waits.
  for (const IPv4& a : {kNamed, kNameless, kOther, kNamed}) EXPECT_EQ(cache.ByAddress(a), std::nullopt);
  inner.Open();
  ASSERT_TRUE(arrivals.WaitFor(1));
  EXPECT_EQ(arrivals.Count(), 1) << "one call for the burst";
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(cache.ByAddress(kNamed), "gw.example");
    EXPECT_EQ(cache.ByAddress(kNameless), std::nullopt);
    EXPECT_EQ(cache.ByAddress(kOther), "other.example");
  }
  for (const IPv4& a : {kNamed, kNameless, kOther}) EXPECT_EQ(inner.Asked(a), 1);

  // After a few minutes it asks again, showing the old name meanwhile.
  {
    std::lock_guard<std::mutex> lock(nowMutex);
    now += ResolverCache::kKeep + std::chrono::seconds(1);
  }
  inner.names[kNamed] = "renamed.example";
  EXPECT_EQ(cache.ByAddress(kNamed), "gw.example");
  ASSERT_TRUE(arrivals.WaitFor(2));
  EXPECT_EQ(cache.ByAddress(kNamed), "renamed.example");
  EXPECT_EQ(inner.Asked(kNamed), 2);
}

TEST(ResolverCache, RuleLinesShowTheAddressUntilTheNameArrives) {
  SlowResolver inner;
  inner.names[kNamed] = "gw.example";
  inner.Open();
  ResolverCache cache(inner);
  Arrivals arrivals;
  cache.SetOnArrived([&] { arrivals.Note(); });
  ScopedHook<IResolver*> hook(CurrentToolkit().resolver, &cache);
  RuleEntry e = RuleEntry::NewRule();
  e.src = kNamed;
  EXPECT_EQ(FormatRuleLine(e, true).substr(0, 11), "192.0.2.10\t");
  ASSERT_TRUE(arrivals.WaitFor(1));
  EXPECT_EQ(FormatRuleLine(e, true).substr(0, 11), "gw.example\t");
  EXPECT_EQ(inner.Asked(kNamed), 1);
}
}  // namespace
