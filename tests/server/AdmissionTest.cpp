// Who gets a connection slot: strangers are held to a share and to a few
// connections per address, the reserve stays for those who logged in.
#include <gtest/gtest.h>

#include "server/Admission.h"

using namespace corvaned;
using Verdict = Admission::Verdict;

TEST(AdmissionSlots, StrangersCannotTakeTheReserveNorMoreThanTheirShareFromOneAddress) {
  Admission a({.maxConnections = 6, .reserved = 2, .preLoginPerAddress = 2});
  const auto now = Admission::Clock::time_point{} + std::chrono::hours(1);
  std::vector<Admission::Ticket> held;
  enum Action { kConnect, kLogIn, kRelease };
  const struct {
    Action action;
    uint32_t address;  // kConnect
    size_t index;      // kLogIn, kRelease: which held ticket
    Verdict expected;
  } steps[] = {
      {kConnect, 1, 0, Verdict::kAdmitted},
      {kConnect, 1, 0, Verdict::kAdmitted},
      {kConnect, 1, 0, Verdict::kTooManyFromAddress},
      {kConnect, 2, 0, Verdict::kAdmitted},
      {kConnect, 3, 0, Verdict::kAdmitted},
      {kConnect, 4, 0, Verdict::kReserved},  // four strangers are all that may wait
      {kLogIn, 0, 0, Verdict::kAdmitted},    // 1 logs in: no longer a stranger, and known
      {kConnect, 4, 0, Verdict::kAdmitted},
      {kConnect, 1, 0, Verdict::kAdmitted},  // known: may use the reserve
      {kConnect, 5, 0, Verdict::kFull},
      {kConnect, 1, 0, Verdict::kFull},
      {kRelease, 0, 1, Verdict::kAdmitted},  // a stranger from 1 leaves: room for another
      {kConnect, 5, 0, Verdict::kAdmitted},
      {kConnect, 1, 0, Verdict::kFull},
      {kRelease, 0, 0, Verdict::kAdmitted},  // the logged-in session from 1 leaves
      {kConnect, 6, 0, Verdict::kReserved},  // its slot is one of the reserve
      {kConnect, 1, 0, Verdict::kAdmitted},  // 1 is still known
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    const auto& s = steps[i];
    switch (s.action) {
      case kConnect: {
        Admission::Ticket t = 0;
        EXPECT_EQ(a.Admit(s.address, now, t), s.expected) << "step " << i;
        EXPECT_EQ(t != 0, s.expected == Verdict::kAdmitted) << "step " << i;
        if (t) held.push_back(t);
        break;
      }
      case kLogIn: a.LoggedIn(held[s.index], now); break;
      case kRelease: a.Release(held[s.index]); break;
    }
  }
  EXPECT_EQ(a.Active(), 6u);
  for (const auto t : held) a.Release(t);
  a.Release(held[0]);  // twice is harmless
  EXPECT_EQ(a.Active(), 0u);
  // Everything given back: a stranger has its whole share again.
  Admission::Ticket t = 0;
  for (const uint32_t address : {7u, 8u, 9u, 10u}) EXPECT_EQ(a.Admit(address, now, t), Verdict::kAdmitted);
}
