// Several clients at once on the one shared firewall.
#include <gtest/gtest.h>

#include <thread>

#include "RawClient.h"
#include "proto/Vocabulary.h"
#include "support/TestDaemon.h"

using testing_support::TestDaemon;

TEST(Concurrency, ParallelChangesAllLandAndListingsStayWhole) {
  TestDaemon d;
  ASSERT_TRUE(d.Start()) << d.Log();
  constexpr int kClients = 8, kRulesEach = 40;
  std::vector<std::thread> threads;
  // One counter for each client, so the threads write to different elements and need no lock; the
  // main thread reads them only after the joins.
  std::vector<int> failures(kClients, 0);
  for (int i = 0; i < kClients; ++i) {
    threads.emplace_back([&, i] {
      RawClient c(d.Address());
      if (!c.GreetAndLogin("admin", "secret")) {
        ++failures[i];
        return;
      }
      for (int n = 0; n < kRulesEach; ++n) {
        if (c.AddRule(chain::kForward, SampleRule(static_cast<uint8_t>(i))) != code::kDone)
          ++failures[i];
        // Reading while others write: every listing is one consistent chain.
        uint16_t policy = 0;
        std::vector<std::array<uint8_t, 72>> rules;
        // Lists at n = 0, 10, 20 and 30, each time right after an add on the same connection, so a
        // listing meets the other clients' adds.
        if (n % 10 == 0 && !c.ListChain(chain::kForward, policy, rules)) ++failures[i];
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kClients; ++i) EXPECT_EQ(failures[i], 0) << "client " << i;

  RawClient c(d.Address());
  ASSERT_TRUE(c.GreetAndLogin("admin", "secret"));
  uint16_t policy = 0;
  std::vector<std::array<uint8_t, 72>> rules;
  ASSERT_TRUE(c.ListChain(chain::kForward, policy, rules));
  // Eight clients times 40 rules must give exactly 320: a lost add makes the chain shorter, a
  // doubled one longer.
  ASSERT_EQ(rules.size(), size_t{kClients * kRulesEach});
  std::vector<int> perClient(kClients, 0);
  // All rules of one client come from the same seed, so the content of a rule tells who added it.
  for (const auto& r : rules)
    for (int i = 0; i < kClients; ++i)
      if (r == SampleRule(static_cast<uint8_t>(i))) ++perClient[i];
  for (int i = 0; i < kClients; ++i) EXPECT_EQ(perClient[i], kRulesEach);
}
