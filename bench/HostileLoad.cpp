// corvaned under the hostile mix for a bounded time while a legitimate user
// works: idle sockets, one byte a second, garbage, bad lengths, requests
// before login, sockets that never read, rapid connect/close, and wrong
// passwords from one address on 64 connections and rotating over 39
// addresses of one /24. Prints the user's operations ok/failed, the logins
// the daemon evaluated per second for each guessing pattern, and the
// daemon's peak memory, threads and descriptors. Not a test: a measurement.
//
//   bench_hostile [--seconds N]      (default 60)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "proto/LoginHash.h"
#include "proto/Packet.h"
#include "model/CRuleList.h"
#include "proto/Vocabulary.h"
#include "support/FakeHostDocument.h"
#include "support/TestDaemon.h"

namespace {
using Clock = std::chrono::steady_clock;
const char* const kDaemon = "127.9.1.1";
std::atomic<bool> g_running{true};

int Connect(const std::string& source) {
  const int fd = testing_support::ConnectTo(kDaemon, source);
  if (fd < 0) return -1;
  timeval tv{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  return fd;
}

std::string Packet(uint8_t k, uint8_t arg, const std::string& payload) {
  uint8_t buf[packet::kSendBuffer];
  const size_t n = EncodeRequest(*MakeRequest(k, arg, 0, payload.data(), payload.size()), buf);
  return {reinterpret_cast<char*>(buf), n};
}

void Send(int fd, const std::string& bytes) {
  [[maybe_unused]] const ssize_t w = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

// Reads until the daemon closes (or the read deadline passes).
void DrainUntilClosed(int fd) {
  char buf[256];
  while (g_running && recv(fd, buf, sizeof buf, 0) > 0) {
  }
}

std::string Source(int net, int host) { return "127.9." + std::to_string(net) + "." + std::to_string(host); }

// Sockets that stay connected doing little: kept at `count`, reconnected
// when the daemon closes them.
enum class Hold { kIdle, kTrickle, kNeverRead };
void Holder(Hold how, int net, int count) {
  std::vector<int> fds(static_cast<size_t>(count), -1);
  while (g_running) {
    for (size_t i = 0; i < fds.size() && g_running; ++i) {
      int& fd = fds[i];
      if (fd >= 0) {
        pollfd p{fd, static_cast<short>(POLLRDHUP | (how == Hold::kNeverRead ? 0 : POLLIN)), 0};
        if (poll(&p, 1, 0) > 0) {
          char buf[64];
          const bool gone = (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) ||
                            recv(fd, buf, sizeof buf, MSG_DONTWAIT) <= 0;
          if (gone) {
            close(fd);
            fd = -1;
          }
        }
      }
      if (fd < 0) fd = Connect(Source(net, static_cast<int>(i % 4) + 1));
      if (fd >= 0 && how == Hold::kTrickle) Send(fd, std::string(1, '\x01'));
    }
    for (int t = 0; t < 10 && g_running; ++t) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  for (int fd : fds)
    if (fd >= 0) close(fd);
}

// Connect, send what `bytes` makes, wait for the daemon to close; again.
void Repeater(int net, int hosts, const std::function<std::string(std::mt19937&)>& bytes,
              bool readGreeting, std::atomic<long>& attempts) {
  std::mt19937 random(std::random_device{}());
  for (int n = 0; g_running; ++n) {
    const int fd = Connect(Source(net, n % hosts + 1));
    if (fd < 0) continue;
    char greeting[11];
    if (!readGreeting || recv(fd, greeting, sizeof greeting, MSG_WAITALL) == 11) {
      Send(fd, bytes(random));
      ++attempts;
    }
    DrainUntilClosed(fd);
    close(fd);
  }
}

void RapidConnectClose(int net, std::atomic<long>& attempts) {
  while (g_running) {
    const int fd = Connect(Source(net, 1));
    if (fd >= 0) close(fd);
    ++attempts;
  }
}

struct Legit {
  std::atomic<long> ok{0}, failed{0};
  std::map<std::string, long> failures;  // by operation, written by its thread only
};

RuleEntry LegitRule() {
  RuleEntry e = RuleEntry::NewRule();
  e.src = {10, 1, 2, 3};
  e.srcMask = {255, 255, 255, 255};
  e.flags = action::kAccept | protocol::kTcp;
  return e;
}

// A user's session: connect and log in, list, add a rule, delete it, log out.
void LegitimateUser(const testing_support::TestDaemon& d, Legit& legit) {
  const HostRecord host{kDaemon, {{127, 9, 1, 1}}};
  const auto count = [&](bool ok, const char* what) {
    if (ok) {
      ++legit.ok;
    } else {
      ++legit.failed;
      ++legit.failures[what];
    }
    return ok;
  };
  while (g_running) {
    FakeHostDocument doc;
    doc.withView = false;
    if (count(doc.link.Open(host) && doc.link.Login(d.User(), d.Password()), "login")) {
      CRuleList list(&doc);
      uint8_t image[RuleEntry::kWireSize];
      LegitRule().ToWire(image);
      count(doc.link.ListChain(chain::kInput, list), "list") &&
          count(doc.link.Transact(MakeRequest(kind::kAddRule, chain::kInput, 0, image, sizeof image)),
                "add") &&
          count(doc.link.DeleteRule(chain::kInput, 1) == DeleteOutcome::kDeleted, "delete");
      doc.link.Disconnect();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

struct Peak {
  long rssKiB = 0, threads = 0, fds = 0;
};

long StatusField(const std::string& status, const std::string& key) {
  const size_t at = status.find("\n" + key + ":");
  return at == std::string::npos ? 0 : std::atol(status.c_str() + at + key.size() + 2);
}

void Sample(pid_t pid, Peak& peak) {
  const std::string proc = "/proc/" + std::to_string(pid);
  while (g_running) {
    std::ifstream in(proc + "/status");
    const std::string status((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    peak.rssKiB = std::max(peak.rssKiB, StatusField(status, "VmHWM"));
    peak.threads = std::max(peak.threads, StatusField(status, "Threads"));
    std::error_code ec;
    long fds = 0;
    for (auto it = std::filesystem::directory_iterator(proc + "/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
      ++fds;
    peak.fds = std::max(peak.fds, fds);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// Logins the daemon evaluated (accepted or refused after checking), by peer address.
std::map<std::string, long> EvaluatedLogins(const std::string& log) {
  std::map<std::string, long> byPeer;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.find(": login refused for user") == std::string::npos &&
        line.find(": login accepted") == std::string::npos)
      continue;
    std::string peer = line.substr(std::strlen("corvaned: "));
    peer = peer.substr(0, peer.find(':'));
    if (const size_t at = peer.find('@'); at != std::string::npos) peer = peer.substr(at + 1);
    ++byPeer[peer];
  }
  return byPeer;
}
}  // namespace

int main(int argc, char** argv) {
  int seconds = 60;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--seconds") seconds = std::max(1, std::atoi(argv[i + 1]));
  testing_support::TestDaemon d(kDaemon);
  if (!d.Start()) {
    std::fprintf(stderr, "corvaned did not start:\n%s\n", d.Log().c_str());
    return 1;
  }
  // The user has logged in before the attack begins, as users of a gateway have.
  {
    FakeHostDocument doc;
    doc.withView = false;
    if (!doc.link.Open({kDaemon, {{127, 9, 1, 1}}}) || !doc.link.Login(d.User(), d.Password())) {
      std::fprintf(stderr, "the first login failed\n%s\n", d.Log().c_str());
      return 1;
    }
    doc.link.Disconnect();
  }
  std::atomic<long> garbage{0}, badLength{0}, early{0}, parallelGuesses{0}, rotatingGuesses{0},
      rapid{0};
  const auto wrong = [](std::mt19937& r) {
    return Packet(kind::kLogin, 0, LoginText("admin", "guess" + std::to_string(r())));
  };
  std::vector<std::thread> threads;
  threads.emplace_back(Holder, Hold::kIdle, 10, 100);
  threads.emplace_back(Holder, Hold::kTrickle, 11, 100);
  threads.emplace_back(Holder, Hold::kNeverRead, 12, 100);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      Repeater(13, 1, [](std::mt19937& r) {
        std::string s(64, '\0');
        for (char& c : s) c = static_cast<char>(r());
        return s;
      }, false, garbage);
    });
    threads.emplace_back([&] {
      Repeater(14, 1, [](std::mt19937& r) {
        std::string s = Packet(kind::kListChain, 1, "");
        s[4] = static_cast<char>(r() % 2 ? 5 : 255);  // below 11, or more than will come
        return s;
      }, true, badLength);
    });
    threads.emplace_back([&] { Repeater(15, 1, [](std::mt19937&) { return Packet(kind::kListChain, 1, ""); }, true, early); });
    threads.emplace_back([&] { RapidConnectClose(18, rapid); });
  }
  for (int i = 0; i < 64; ++i) threads.emplace_back([&] { Repeater(16, 1, wrong, true, parallelGuesses); });
  for (int i = 0; i < 39; ++i) threads.emplace_back([&] { Repeater(17, 39, wrong, true, rotatingGuesses); });
  Legit legit;
  Peak peak;
  threads.emplace_back(Sample, d.Pid(), std::ref(peak));
  std::thread user(LegitimateUser, std::cref(d), std::ref(legit));

  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  g_running = false;
  user.join();
  for (auto& t : threads) t.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

  const auto evaluated = EvaluatedLogins(d.Log());
  const auto pattern = [&](const char* name, int net, const std::atomic<long>& sent) {
    long total = 0, most = 0;
    for (const auto& [peer, n] : evaluated)
      if (peer.rfind(Source(net, 0).substr(0, Source(net, 0).size() - 1), 0) == 0) {
        total += n;
        most = std::max(most, n);
      }
    std::printf("  %-34s %7ld attempts sent, %5ld evaluated: %.2f/s, at most %.2f/s per address\n",
                name, sent.load(), total, static_cast<double>(total) / elapsed,
                static_cast<double>(most) / elapsed);
  };
  std::printf("corvaned under the hostile mix for %.0f s\n", elapsed);
  std::printf("legitimate operations: %ld ok, %ld failed", legit.ok.load(), legit.failed.load());
  for (const auto& [what, n] : legit.failures) std::printf(" (%s: %ld)", what.c_str(), n);
  std::printf("\nevaluated logins per attacker pattern:\n");
  pattern("64 connections, one address", 16, parallelGuesses);
  pattern("rotating over 39 addresses of a /24", 17, rotatingGuesses);
  std::printf("other attackers: %ld garbage, %ld bad lengths, %ld requests before login, "
              "%ld rapid connect/close, 300 sockets held (idle, 1 byte/s, never reading)\n",
              garbage.load(), badLength.load(), early.load(), rapid.load());
  std::printf("daemon peak: %ld KiB resident, %ld threads, %ld descriptors\n", peak.rssKiB,
              peak.threads, peak.fds);
  std::printf("daemon still serving: %s\n", d.Stop() == 0 ? "yes, stopped cleanly" : "NO");
  return legit.failed == 0 ? 0 : 1;
}
