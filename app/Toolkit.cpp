/*
 * Wraps standard error, the socket library's look-ups and the system time as the hooks that need
 * no window system. CurrentToolkit() points at them on its first call and hands out a reference to
 * one program-wide set, so replacing a hook changes it for all later callers. The window hooks
 * start out null.
 */
#include "app/Toolkit.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <ctime>
#include <iostream>

namespace {
class StderrMessages : public IMessageBox {
 public:
  MsgButton Show(const std::string& text, MsgStyle style) override {
    std::cerr << "Corvane: " << text << std::endl;
    // Nobody can answer here, so a question whose default is No gets No.
    return style == MsgStyle::YesNoInfoDefaultNo ? MsgButton::No : MsgButton::Ok;
  }
};

// Per thread, since reverse look-ups may run off the user-interface thread.
thread_local std::string t_lastResolverError;

class PosixResolver : public IResolver {
 public:
  std::optional<HostRecord> ByName(const std::string& name) override {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type, getaddrinfo may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* res = nullptr;
    t_lastResolverError.clear();
    // An empty name fails here without a look-up; res is then still null and nothing needs
    // freeing.
    const int rc = name.empty() ? EAI_NONAME : getaddrinfo(name.c_str(), nullptr, &hints, &res);
    if (rc != 0 || !res) {
      t_lastResolverError = gai_strerror(rc != 0 ? rc : EAI_NONAME);
      return std::nullopt;
    }
    HostRecord host;
    // Only the first entry of the list carries the canonical name.
    host.officialName = res->ai_canonname ? res->ai_canonname : name;
    for (addrinfo* p = res; p; p = p->ai_next) {
      const auto* sin = reinterpret_cast<const sockaddr_in*>(p->ai_addr);
      IPv4 a;
      // Copied in network byte order, so a[0] is the first number of the dotted form.
      std::memcpy(a.data(), &sin->sin_addr, 4);
      bool seen = false;
      for (const IPv4& b : host.addresses) seen = seen || a == b;
      if (!seen) host.addresses.push_back(a);
    }
    freeaddrinfo(res);
    return host;
  }
  std::optional<std::string> ByAddress(const IPv4& address) override {
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    std::memcpy(&sin.sin_addr, address.data(), 4);
    char name[NI_MAXHOST];
    t_lastResolverError.clear();
    // NI_NAMEREQD makes an address without a name fail; otherwise its digits would come back as if
    // they were a name.
    if (const int rc = getnameinfo(reinterpret_cast<sockaddr*>(&sin), sizeof sin, name,
                                   sizeof name, nullptr, 0, NI_NAMEREQD);
        rc != 0) {
      t_lastResolverError = gai_strerror(rc);
      return std::nullopt;
    }
    return std::string(name);
  }
  std::string LastError() const override { return t_lastResolverError; }
};

class SystemTime : public IClock {
 public:
  int64_t Now() override { return static_cast<int64_t>(std::time(nullptr)); }
};
}  // namespace

IMessageBox& SystemMessages() {
  static StderrMessages m;
  return m;
}
IResolver& SystemResolver() {
  static PosixResolver r;
  return r;
}
IClock& SystemClock() {
  static SystemTime c;
  return c;
}
Toolkit& CurrentToolkit() {
  static Toolkit t = [] {
    Toolkit k;
    k.messages = &SystemMessages();
    k.resolver = &SystemResolver();
    k.clock = &SystemClock();
    return k;
  }();
  return t;
}
