// How many logins may be checked: a budget per address and one per /24
// network, so rotating addresses within a network gains nothing, and one
// overall rate across every address that never logged in, so rotating
// networks gains nothing either. Each address and network budget holds
// `attempts` and refills at that many per `window`; a successful login gives
// its attempt back, so only failures use it up, and makes its address known:
// known addresses are held to their own budgets but not to the overall rate,
// so an administrator gets in while strangers use it up. The overall rate
// also bounds the time their checks take: a check that took longer than its
// share (`overallShare` of each second, spread over `overallPerSecond`)
// takes that many more of the rate, so a costly hash (yescrypt inside TLS)
// or a slow machine means fewer checks, not more of the daemon's time.
//
// Budgets live in maps of bounded size, in the order they were last used: a
// budget untouched for a whole window is full again and forgotten, and when
// a map is full its oldest budget gives way. Every call costs the same few
// steps whatever the number of addresses. Attempts over budget are refused
// without being checked (the session answers them after as long as a checked
// refusal takes: LoginPacing). Time is passed in.
#pragma once
#include <chrono>
#include <cstdint>
#include <mutex>

#include "server/LoginPacing.h"
#include "server/RecentMap.h"
#include "server/ReportLimiter.h"

namespace corvaned {
struct LoginBudgetLimits {
  double perAddress = 10;
  double perNetwork = 30;  // per /24
  std::chrono::steady_clock::duration window = std::chrono::minutes(1);
  double overallPerSecond = 20;  // checked logins of unknown addresses, all together
  double overallShare = 0.25;    // of each second, the time those checks may take together
  size_t addresses = 32768;      // budgets remembered, of addresses and of networks each
  uint32_t networkMask = 0xFFFFFF00;  // what a network is: a /24; all ones for local users
};

class LoginBudget {
 public:
  using Clock = std::chrono::steady_clock;

  explicit LoginBudget(LoginBudgetLimits limits);

  struct Verdict {
    bool check = false;    // evaluate this attempt
    bool overall = false;  // refused by the overall rate, not the address's budgets
    ReportLimiter::Report report;  // refused, and worth a log line
  };
  // Takes one attempt from the budgets, or refuses it.
  Verdict Attempt(uint32_t address, Clock::time_point now);
  // A checked attempt took this long (called before Succeeded): an unknown
  // address's check beyond its share of time takes more of the overall rate.
  void Took(uint32_t address, Clock::duration took);
  // The attempt logged in: it is given back, and the address is known.
  void Succeeded(uint32_t address, Clock::time_point now);

  // How long checked refusals take, for the unchecked ones.
  LoginPacing& Pacing() { return m_pacing; }

  // Budgets held, for tests: addresses, networks.
  std::pair<size_t, size_t> Held() const;

 private:
  struct Bucket {
    double tokens = 0;
    Clock::time_point updated;
  };
  Bucket& Fill(RecentMap<uint32_t, Bucket>& map, uint32_t key, double capacity, double perWindow,
               Clock::time_point now);
  void Refill(Bucket& b, double capacity, double perWindow, Clock::duration window,
              Clock::time_point now) const;

  const LoginBudgetLimits m_limits;
  mutable std::mutex m_mutex;
  RecentMap<uint32_t, Bucket> m_addresses;
  RecentMap<uint32_t, Bucket> m_networks;
  RecentMap<uint32_t, bool> m_known;  // addresses that logged in
  Bucket m_overall;
  ReportLimiter m_reports;
  LoginPacing m_pacing;
};
}  // namespace corvaned
