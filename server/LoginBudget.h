// How many logins an address may have checked: a budget per address and one
// per /24 network, so rotating addresses within a network gains nothing.
// Each budget holds `attempts` and refills at that many per `window`; a
// successful login gives its attempt back, so only failures use it up.
// Attempts over budget are refused without being checked, at once, like
// any other refusal, so a correct password from a throttled address looks
// exactly like a wrong one. Time is passed in.
#pragma once
#include <chrono>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "server/ReportLimiter.h"

namespace corvaned {
struct LoginBudgetLimits {
  double perAddress = 10;
  double perNetwork = 30;  // per /24
  std::chrono::steady_clock::duration window = std::chrono::minutes(1);
};

class LoginBudget {
 public:
  using Clock = std::chrono::steady_clock;

  explicit LoginBudget(LoginBudgetLimits limits);

  struct Verdict {
    bool check = false;    // evaluate this attempt
    bool report = false;   // refused, and the first refusal for this address this minute
  };
  // Takes one attempt from both budgets, or refuses it.
  Verdict Attempt(uint32_t address, Clock::time_point now);
  // The attempt logged in: it is given back.
  void Succeeded(uint32_t address, Clock::time_point now);

 private:
  struct Bucket {
    double tokens = 0;
    Clock::time_point updated;
  };
  Bucket& Fill(std::unordered_map<uint32_t, Bucket>& map, uint32_t key, double capacity,
               Clock::time_point now);
  void Prune(Clock::time_point now);

  const LoginBudgetLimits m_limits;
  std::mutex m_mutex;
  std::unordered_map<uint32_t, Bucket> m_addresses;
  std::unordered_map<uint32_t, Bucket> m_networks;
  ReportLimiter m_reports;
};
}  // namespace corvaned
