// Who gets a connection slot. Connections that have not logged in are held
// to a small number per address and may not use the reserved slots, which
// stay for logged-in sessions and for addresses that logged in before; so
// sockets that never log in cannot lock the users out. Loop thread only.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace corvaned {
struct AdmissionLimits {
  unsigned maxConnections = 64;
  unsigned reserved = 16;         // of maxConnections
  unsigned preLoginPerAddress = 16;
};

class Admission {
 public:
  using Clock = std::chrono::steady_clock;
  using Ticket = uint64_t;  // 0: refused

  enum class Verdict { kAdmitted, kFull, kReserved, kTooManyFromAddress };

  explicit Admission(AdmissionLimits limits);

  // A slot for a new connection from address, or why there is none.
  Verdict Admit(uint32_t address, Clock::time_point now, Ticket& ticket);
  // The connection logged in: it no longer counts as a stranger's, and its
  // address may use the reserve from now on.
  void LoggedIn(Ticket ticket, Clock::time_point now);
  void Release(Ticket ticket);

  size_t Active() const { return m_connections.size(); }

 private:
  struct Connection {
    uint32_t address;
    bool loggedIn;
    bool known;  // its address had logged in before
  };
  bool Known(uint32_t address, Clock::time_point now) const;
  void Remember(uint32_t address, Clock::time_point now);

  const AdmissionLimits m_limits;
  std::unordered_map<Ticket, Connection> m_connections;
  std::unordered_map<uint32_t, unsigned> m_preLoginByAddress;
  unsigned m_strangers = 0;  // not logged in, from addresses never seen logging in
  std::unordered_map<uint32_t, Clock::time_point> m_knownAddresses;  // last login
  Ticket m_next = 1;
};

const char* Describe(Admission::Verdict verdict);
}  // namespace corvaned
