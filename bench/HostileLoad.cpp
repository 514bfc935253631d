// corvaned under hostile mixes for a bounded time each while a legitimate
// user (the administrator, who logged in once before) connects, logs in,
// lists, adds and deletes a rule and logs out, every 0.1 s (once a second in
// the tunnel mix). Three mixes, each against a daemon of its own:
//   hostile    idle sockets, one byte a second, garbage, bad lengths,
//              requests before login, sockets that never read, rapid
//              connect/close, and wrong passwords from one address on 64
//              connections and rotating over 39 addresses of one /24;
//   addresses  wrong passwords on 64 connections at once, each from the
//              next of 60,000 addresses (each in a /24 of its own);
//   tls        the same inside TLS, each wrong password checked against the
//              yescrypt hash; the administrator logs in inside TLS too;
//   tunnel     everyone behind an SSH tunnel: another local user making one
//              wrong login a second, or holding 16 connections that never
//              log in, beside the administrator; first as a tunnel to TCP
//              (everyone arrives from 127.0.0.1), then to the local socket
//              (each local user known by the kernel), with an `ssh -L`
//              stand-in running as the administrator's uid.
// Prints for each the administrator's logins and their latency, the user's
// operations ok/failed, the logins the daemon evaluated, and the daemon's
// CPU time and peak memory, threads and descriptors. Not a test: a
// measurement. The tunnel mix needs root (it acts as other local users).
//
//   bench_hostile [--seconds N] [--mix hostile|addresses|tls|tunnel|all]   (60 s per mix; all)
#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <cerrno>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/ScopedHook.h"
#include "app/Toolkit.h"
#include "link/GatewayTrust.h"
#include "link/LinkPrompts.h"
#include "proto/Capability.h"
#include "proto/LoginHash.h"
#include "proto/Packet.h"
#include "proto/TlsTransport.h"
#include "model/CRuleList.h"
#include "proto/Vocabulary.h"
#include "support/FakeHostDocument.h"
#include "support/TestDaemon.h"

namespace {
using Clock = std::chrono::steady_clock;
const char* const kDaemon = "127.9.1.1";
// Where the kernel's loopback route puts a client that names no source: the
// address of everyone who comes through an SSH tunnel to TCP.
const char* const kTunnelSource = "127.0.0.1";
// The `ssh -L` stand-in of the tunnel mix listens here.
const char* const kForwarder = "127.9.3.1";
constexpr uid_t kAdminUid = 42401, kOtherUid = 42402;
constexpr gid_t kLocalGroup = 42400;
// The one stop signal for all threads: main clears it when the time is up, and their loops test it
// between steps, so no thread is ever interrupted from outside.
std::atomic<bool> g_running{true};

// Sockets of the attackers and the forwarder: bounded waits both ways.
int WithTimeouts(int fd) {
  if (fd < 0) return -1;
  timeval tv{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  return fd;
}

int Connect(const std::string& source) {
  return WithTimeouts(testing_support::ConnectTo(kDaemon, source));
}

int ConnectLocal(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  path.copy(addr.sun_path, sizeof addr.sun_path - 1);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
    return WithTimeouts(fd);
  if (fd >= 0) close(fd);
  return -1;
}

// A new connection to the daemon; n counts the calls of one attacker.
using Dial = std::function<int(long n)>;

std::string Packet(uint8_t k, uint8_t arg, const std::string& payload) {
  uint8_t buf[packet::kSendBuffer];
  const size_t n = EncodeRequest(*MakeRequest(k, arg, 0, payload.data(), payload.size()), buf);
  // Built with an explicit length, since an encoded packet may contain zero bytes.
  return {reinterpret_cast<char*>(buf), n};
}

std::string WrongLogin(std::mt19937& r) {
  return Packet(kind::kLogin, 0, LoginText("admin", "guess" + std::to_string(r())));
}

void Send(int fd, const std::string& bytes) {
  // The daemon closing first is normal here. MSG_NOSIGNAL turns the resulting SIGPIPE, which would
  // end the whole benchmark, into an error that is ignored; callers notice the close on their next
  // poll or recv.
  [[maybe_unused]] const ssize_t w = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

// Reads until the daemon closes (or the read deadline passes).
void DrainUntilClosed(int fd) {
  char buf[256];
  while (g_running && recv(fd, buf, sizeof buf, 0) > 0) {
  }
}

void SleepWhileRunning(std::chrono::milliseconds total) {
  const auto until = Clock::now() + total;
  while (g_running && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

std::string Source(int net, int host) { return "127.9." + std::to_string(net) + "." + std::to_string(host); }

// The i-th of the many-address mix's 60,000 sources, each in a /24 of its
// own: 127.20.0.1 to 127.254.95.1, clear of 127.0.0.1 and 127.9.0.0/16.
constexpr long kManyAddresses = 60000;
std::string ManyAddressSource(long i) {
  const long k = i % kManyAddresses;
  return "127." + std::to_string(20 + k / 256) + "." + std::to_string(k % 256) + ".1";
}

// Sockets that stay connected doing little: kept at `count`, reconnected
// when the daemon closes them.
enum class Hold { kIdle, kTrickle, kNeverRead };
void Holder(Hold how, const Dial& dial, int count) {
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
      if (fd < 0) fd = dial(static_cast<long>(i));
      if (fd >= 0 && how == Hold::kTrickle) Send(fd, std::string(1, '\x01'));
    }
    SleepWhileRunning(std::chrono::seconds(1));
  }
  for (int fd : fds)
    if (fd >= 0) close(fd);
}

Dial FromNet(int net, int hosts) {
  return [net, hosts](long n) { return Connect(Source(net, static_cast<int>(n % hosts) + 1)); };
}

// Connect, send what `bytes` makes, wait for the daemon to close; again,
// after `pause`.
void Repeater(const Dial& dial, const std::function<std::string(std::mt19937&)>& bytes,
              bool readGreeting, std::atomic<long>& attempts,
              std::chrono::milliseconds pause = std::chrono::milliseconds(0)) {
  std::mt19937 random(std::random_device{}());
  for (long n = 0; g_running; ++n) {
    const int fd = dial(n);
    if (fd >= 0) {
      char greeting[11];
      if (!readGreeting || recv(fd, greeting, sizeof greeting, MSG_WAITALL) == 11) {
        Send(fd, bytes(random));
        ++attempts;
      }
      DrainUntilClosed(fd);
      close(fd);
    }
    if (pause.count() > 0) SleepWhileRunning(pause);
  }
}

// Connect, start TLS, send a wrong password inside, wait for the daemon to
// close; again.
void TlsGuesser(const Dial& dial, std::atomic<long>& attempts) {
  std::mt19937 random(std::random_device{}());
  const auto ready = [](int fd, bool forWriting) {
    pollfd p{fd, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
    return g_running && poll(&p, 1, 2000) > 0;
  };
  for (long n = 0; g_running; ++n) {
    const int fd = dial(n);
    if (fd < 0) continue;
    char greeting[11];
    if (recv(fd, greeting, sizeof greeting, MSG_WAITALL) == 11) {
      Send(fd, Packet(capability::kStartTls, 0, ""));
      std::string error;
      const auto tls = TlsTransport::Connect(
          fd, 0, [&](bool forWriting, std::string&) { return ready(fd, forWriting); }, error);
      const std::string login = "admin\nguess" + std::to_string(random());
      uint8_t buf[packet::kSendBuffer];
      const size_t size = EncodePacket(capability::kPasswordLogin, 0, 0, 1,
                                       reinterpret_cast<const uint8_t*>(login.data()), login.size(), buf);
      if (tls && SendAll(*tls, buf, size)) {
        ++attempts;
        uint8_t in[256];
        for (;;) {
          const ssize_t got = tls->Receive(in, sizeof in);
          if (got > 0 || (got < 0 && errno == EAGAIN && ready(fd, false))) continue;
          break;
        }
      }
    }
    close(fd);
  }
}

// The administrator has pinned the gateway's key: sessions run inside TLS.
class TrustingAll : public IGatewayTrust {
 public:
  bool TrustKey(const GatewayId&, const std::string&, std::string&) override { return true; }
  bool AllowClear(const GatewayId&, std::string&) override { return false; }
  bool WantTls(const GatewayId&) override { return true; }
};

void RapidConnectClose(int net, std::atomic<long>& attempts) {
  while (g_running) {
    const int fd = Connect(Source(net, 1));
    if (fd >= 0) close(fd);
    ++attempts;
  }
}

// What the user's client would have shown, counted by text, instead of
// written to standard error.
class CountingMessages : public IMessageBox {
 public:
  MsgButton Show(const std::string& text, MsgStyle) override {
    const std::lock_guard lock(m_mutex);
    ++m_counts[text];
    return MsgButton::Ok;
  }
  std::map<std::string, long> Take() {
    const std::lock_guard lock(m_mutex);
    return std::exchange(m_counts, {});
  }

 private:
  std::mutex m_mutex;
  std::map<std::string, long> m_counts;
  ScopedHook<IMessageBox*> m_installed{CurrentToolkit().messages, this};
};
CountingMessages* g_messages = nullptr;

struct Legit {
  std::atomic<long> ok{0}, failed{0};
  std::map<std::string, long> failures;  // by operation, written by its thread only
  std::vector<double> loginMs;           // connect and log in, every attempt; its thread only
  long loginsOk = 0;
};

RuleEntry LegitRule() {
  RuleEntry e = RuleEntry::NewRule();
  e.src = {10, 1, 2, 3};
  e.srcMask = {255, 255, 255, 255};
  e.flags = action::kAccept | protocol::kTcp;
  return e;
}

HostRecord Host(const char* dotted) {
  in_addr a{};
  inet_pton(AF_INET, dotted, &a);
  IPv4 address;
  std::memcpy(address.data(), &a.s_addr, 4);
  return {dotted, {address}};
}

// A user's session: connect and log in, list, add a rule, delete it, log
// out; again after `pause`.
void LegitimateUser(const HostRecord& host, const testing_support::TestDaemon& d,
                    std::chrono::milliseconds pause, Legit& legit) {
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
    const auto start = Clock::now();
    const bool in = doc.link.Open(host) && doc.link.Login(d.User(), d.Password());
    legit.loginMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    legit.loginsOk += in;
    if (count(in, "login")) {
      CRuleList list(&doc);
      uint8_t image[RuleEntry::kWireSize];
      LegitRule().ToWire(image);
      count(doc.link.ListChain(chain::kInput, list), "list") &&
          count(doc.link.Transact(MakeRequest(kind::kAddRule, chain::kInput, 0, image, sizeof image)),
                "add") &&
          count(doc.link.DeleteRule(chain::kInput, 1) == DeleteOutcome::kDeleted, "delete");
      doc.link.Disconnect();
    }
    SleepWhileRunning(pause);
  }
}

struct Peak {
  long rssKiB = 0, threads = 0, fds = 0;
};

long StatusField(const std::string& status, const std::string& key) {
  // The leading newline ties the key to the start of a line. The 2 skips that newline and the
  // colon: in "\nThreads:\t12" the match is at 0, parsing starts at 9, and atol passes the tab to
  // give 12. A missing key gives 0, which leaves a peak unchanged.
  const size_t at = status.find("\n" + key + ":");
  return at == std::string::npos ? 0 : std::atol(status.c_str() + at + key.size() + 2);
}

void Sample(pid_t pid, Peak& peak) {
  const std::string proc = "/proc/" + std::to_string(pid);
  while (g_running) {
    std::ifstream in(proc + "/status");
    const std::string status((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // VmHWM is the kernel's own high-water mark, so no memory peak falls between samples. Threads
    // and descriptors are momentary counts, and a spike shorter than the 100 ms interval can be
    // missed.
    peak.rssKiB = std::max(peak.rssKiB, StatusField(status, "VmHWM"));
    peak.threads = std::max(peak.threads, StatusField(status, "Threads"));
    // With an error code, a directory that cannot be read ends the count instead of throwing,
    // which would terminate the program from this thread.
    std::error_code ec;
    long fds = 0;
    for (auto it = std::filesystem::directory_iterator(proc + "/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
      ++fds;
    peak.fds = std::max(peak.fds, fds);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// User and system time of a process so far, in seconds.
double CpuSeconds(pid_t pid) {
  if (pid <= 0) return 0;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t nameEnd = stat.rfind(')');
  if (nameEnd == std::string::npos) return 0;
  std::istringstream fields(stat.substr(nameEnd + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; fields >> field && i <= 15; ++i)
    if (i == 14 || i == 15) ticks += std::atof(field.c_str());  // utime, stime
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Logins the daemon evaluated (accepted or refused after checking), by peer:
// an address, or "uid N" on the local socket.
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
    if (peer.rfind("uid ", 0) == 0) peer = peer.substr(0, peer.find(' ', 4));
    ++byPeer[peer];
  }
  return byPeer;
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5)];
}

// One run of a mix: a daemon of its own, the user logged in once before the
// attack begins (as users of a gateway have), the attackers started by the
// mix, and what the user and the daemon went through.
class MixRun {
 public:
  // The user works every `pause`.
  explicit MixRun(std::chrono::milliseconds pause = std::chrono::milliseconds(100))
      : m_daemon(kDaemon), m_pause(pause) {
    g_running = true;  // before any attacker, thread or process, starts
    chmod(m_daemon.Dir().c_str(), 0711);  // local users may reach a socket inside
  }
  testing_support::TestDaemon& Daemon() { return m_daemon; }

  // Starts the daemon (unless it runs) and logs the user in once, at userHost.
  bool Start(const HostRecord& userHost) {
    m_userHost = userHost;
    if (!m_daemon.Start()) {
      std::fprintf(stderr, "corvaned did not start:\n%s\n", m_daemon.Log().c_str());
      return false;
    }
    return FirstLogin();
  }
  void Attack(std::function<void()> attacker) { m_threads.emplace_back(std::move(attacker)); }

  // Runs for `seconds`, then ends every attacker.
  void Run(int seconds, const std::vector<pid_t>& children = {}) {
    g_messages->Take();  // of the first login
    m_threads.emplace_back(Sample, m_daemon.Pid(), std::ref(m_peak));
    std::thread user(LegitimateUser, std::cref(m_userHost), std::cref(m_daemon), m_pause,
                     std::ref(m_legit));
    const auto start = Clock::now();
    const double cpuBefore = DaemonCpu();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    g_running = false;
    user.join();
    for (auto& t : m_threads) t.join();
    m_threads.clear();
    m_cpu = DaemonCpu() - cpuBefore;
    for (pid_t child : children) {
      kill(child, SIGTERM);
      waitpid(child, nullptr, 0);
    }
    m_elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  }

  double Elapsed() const { return m_elapsed; }
  std::map<std::string, long> Evaluated() const { return EvaluatedLogins(m_daemon.Log()); }

  // Evaluated logins of the peers `mine` picks: total, and the most of one peer.
  std::pair<long, long> EvaluatedOf(const std::function<bool(const std::string&)>& mine) const {
    long total = 0, most = 0;
    for (const auto& [peer, n] : Evaluated())
      if (mine(peer)) {
        total += n;
        most = std::max(most, n);
      }
    return {total, most};
  }

  void PrintUser() const {
    std::printf("  administrator's logins: %ld of %zu, latency median %.1f ms, max %.1f ms\n",
                m_legit.loginsOk, m_legit.loginMs.size(), Percentile(m_legit.loginMs, 0.5),
                Percentile(m_legit.loginMs, 1));
    std::printf("  legitimate operations: %ld ok, %ld failed", m_legit.ok.load(), m_legit.failed.load());
    for (const auto& [what, n] : m_legit.failures) std::printf(" (%s: %ld)", what.c_str(), n);
    std::printf("\n");
    for (const auto& [text, n] : g_messages->Take()) std::printf("    shown %ld times: \"%s\"\n", n, text.c_str());
  }
  // Ends the daemon; false (and says so) when it did not stop cleanly.
  bool PrintDaemon() {
    std::printf("  daemon: %.1f s CPU; peak %ld KiB resident, %ld threads, %ld descriptors\n", m_cpu,
                m_peak.rssKiB, m_peak.threads, m_peak.fds);
    const bool clean = m_daemon.Stop() == 0;
    std::printf("  daemon still serving: %s\n", clean ? "yes, stopped cleanly" : "NO");
    return clean;
  }
  bool Failed() const { return m_legit.failed > 0; }

 private:
  bool FirstLogin() {
    FakeHostDocument doc;
    doc.withView = false;
    if (!doc.link.Open(m_userHost) || !doc.link.Login(m_daemon.User(), m_daemon.Password())) {
      std::fprintf(stderr, "the first login failed\n%s\n", m_daemon.Log().c_str());
      return false;
    }
    doc.link.Disconnect();
    return true;
  }
  double DaemonCpu() const { return CpuSeconds(m_daemon.Pid()) + CpuSeconds(m_daemon.PrivilegedPid()); }

  testing_support::TestDaemon m_daemon;
  HostRecord m_userHost;
  const std::chrono::milliseconds m_pause;
  std::vector<std::thread> m_threads;
  Legit m_legit;
  Peak m_peak;
  double m_elapsed = 0, m_cpu = 0;
};

bool HostileMix(int seconds) {
  MixRun run;
  if (!run.Start(Host(kDaemon))) return false;
  std::atomic<long> garbage{0}, badLength{0}, early{0}, parallelGuesses{0}, rotatingGuesses{0},
      rapid{0};
  run.Attack([] { Holder(Hold::kIdle, FromNet(10, 4), 100); });
  run.Attack([] { Holder(Hold::kTrickle, FromNet(11, 4), 100); });
  run.Attack([] { Holder(Hold::kNeverRead, FromNet(12, 4), 100); });
  for (int i = 0; i < 8; ++i) {
    run.Attack([&] {
      Repeater(FromNet(13, 1), [](std::mt19937& r) {
        std::string s(64, '\0');
        for (char& c : s) c = static_cast<char>(r());
        return s;
      }, false, garbage);
    });
    run.Attack([&] {
      Repeater(FromNet(14, 1), [](std::mt19937& r) {
        std::string s = Packet(kind::kListChain, 1, "");
        s[4] = static_cast<char>(r() % 2 ? 5 : 255);  // below 11, or more than will come
        return s;
      }, true, badLength);
    });
    run.Attack([&] {
      Repeater(FromNet(15, 1), [](std::mt19937&) { return Packet(kind::kListChain, 1, ""); }, true, early);
    });
    run.Attack([&] { RapidConnectClose(18, rapid); });
  }
  for (int i = 0; i < 64; ++i) run.Attack([&] { Repeater(FromNet(16, 1), WrongLogin, true, parallelGuesses); });
  for (int i = 0; i < 39; ++i) run.Attack([&] { Repeater(FromNet(17, 39), WrongLogin, true, rotatingGuesses); });
  run.Run(seconds);

  const auto pattern = [&](const char* name, int net, const std::atomic<long>& sent) {
    const std::string prefix = "127.9." + std::to_string(net) + ".";
    const auto [total, most] = run.EvaluatedOf([&](const std::string& p) { return p.rfind(prefix, 0) == 0; });
    std::printf("    %-34s %7ld attempts sent, %5ld evaluated: %.2f/s, at most %.2f/s per address\n",
                name, sent.load(), total, static_cast<double>(total) / run.Elapsed(),
                static_cast<double>(most) / run.Elapsed());
  };
  std::printf("hostile mix, %.0f s\n", run.Elapsed());
  run.PrintUser();
  std::printf("  evaluated logins per attacker pattern:\n");
  pattern("64 connections, one address", 16, parallelGuesses);
  pattern("rotating over 39 addresses of a /24", 17, rotatingGuesses);
  std::printf("  other attackers: %ld garbage, %ld bad lengths, %ld requests before login, "
              "%ld rapid connect/close, 300 sockets held (idle, 1 byte/s, never reading)\n",
              garbage.load(), badLength.load(), early.load(), rapid.load());
  return run.PrintDaemon() && !run.Failed();
}

// The rest of a mix whose attackers each came from the next of many
// addresses: the administrator's line, theirs, the daemon's.
bool PrintManyAddressRun(MixRun& run, const char* sentWhat, long sent, long next) {
  const auto [total, most] = run.EvaluatedOf([](const std::string& p) { return p != kTunnelSource; });
  run.PrintUser();
  std::printf("  attackers: %ld %s sent from %ld addresses, %ld evaluated: %.2f/s, at most "
              "%ld per address\n",
              sent, sentWhat, std::min(next, kManyAddresses), total,
              static_cast<double>(total) / run.Elapsed(), most);
  return run.PrintDaemon() && !run.Failed();
}

bool ManyAddressMix(int seconds) {
  MixRun run;
  if (!run.Start(Host(kDaemon))) return false;
  std::atomic<long> sent{0}, next{0};
  const Dial dial = [&](long) { return Connect(ManyAddressSource(next++)); };
  for (int i = 0; i < 64; ++i) run.Attack([&] { Repeater(dial, WrongLogin, true, sent); });
  run.Run(seconds);
  std::printf("many-address mix, %.0f s: 64 connections at once, each from the next of %ld addresses\n",
              run.Elapsed(), kManyAddresses);
  return PrintManyAddressRun(run, "attempts", sent.load(), next.load());
}

bool TlsMix(int seconds) {
  TrustingAll trust;
  const ScopedHook<IGatewayTrust*> trusting(CurrentLinkPrompts().trust, &trust);
  MixRun run;
  run.Daemon().Options().modernHash = true;
  if (!run.Start(Host(kDaemon))) return false;
  std::atomic<long> sent{0}, next{0};
  const Dial dial = [&](long) { return Connect(ManyAddressSource(next++)); };
  for (int i = 0; i < 64; ++i) run.Attack([&] { TlsGuesser(dial, sent); });
  run.Run(seconds);
  std::printf("TLS mix, %.0f s: 64 connections at once inside TLS, each from the next of %ld addresses\n",
              run.Elapsed(), kManyAddresses);
  return PrintManyAddressRun(run, "wrong passwords", sent.load(), next.load());
}

// In a child process as uid (in the local group): runs `work` until killed.
pid_t AsLocalUser(uid_t uid, const std::function<void()>& work) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const gid_t group = kLocalGroup;
  if (setgroups(1, &group) != 0 || setgid(group) != 0 || setuid(uid) != 0) _exit(2);
  work();
  _exit(0);
}

// What sshd does for `ssh -L ADDRESS:9500:SOCKET`: each TCP connection to
// kForwarder is carried to the local socket by a process of the user who
// logged in. Runs until killed.
void ForwardToSocket(const std::string& socketPath) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(testing_support::TestDaemon::kPort);
  inet_pton(AF_INET, kForwarder, &addr.sin_addr);
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 64) != 0)
    _exit(3);
  for (;;) {
    const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::thread([client, socketPath] {
      const int local = ConnectLocal(socketPath);
      pollfd p[2] = {{client, POLLIN, 0}, {local, POLLIN, 0}};
      char buf[16384];
      for (bool open = local >= 0; open && poll(p, 2, -1) > 0;) {
        for (int i = 0; i < 2 && open; ++i) {
          if (!p[i].revents) continue;
          const ssize_t n = recv(p[i].fd, buf, sizeof buf, 0);
          open = n > 0 && send(p[1 - i].fd, buf, static_cast<size_t>(n), MSG_NOSIGNAL) == n;
        }
      }
      close(client);
      if (local >= 0) close(local);
    }).detach();
  }
}

// Binds the forwarder's TCP port before the parent's user dials it.
bool WaitForForwarder() {
  for (int i = 0; i < 100; ++i) {
    const int fd = testing_support::ConnectTo(kForwarder);
    if (fd >= 0) {
      close(fd);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

enum class OtherUser { kWrongLoginEachSecond, kHolds16Connections };

// The other local user's doing, through dial.
void OtherUserWork(OtherUser what, const Dial& dial, std::atomic<long>& sent) {
  if (what == OtherUser::kWrongLoginEachSecond)
    Repeater(dial, WrongLogin, true, sent, std::chrono::milliseconds(1000));
  else
    Holder(Hold::kIdle, dial, 16);
}

bool TunnelRun(bool localSocket, OtherUser what, int seconds) {
  const char* const whatText = what == OtherUser::kWrongLoginEachSecond
                                   ? "another local user: one wrong login a second"
                                   : "another local user: 16 connections that never log in";
  // The administrator logs in once a second, so a run of 30 s makes 30 logins.
  const std::chrono::milliseconds pause(1000);
  if (!localSocket) {
    MixRun run(pause);
    if (!run.Start(Host(kDaemon))) return false;
    std::atomic<long> sent{0};
    const Dial dial = [](long) { return Connect(kTunnelSource); };
    run.Attack([&] { OtherUserWork(what, dial, sent); });
    run.Run(seconds);
    std::printf("tunnel to TCP, everyone from %s, %.0f s; %s\n", kTunnelSource, run.Elapsed(), whatText);
    run.PrintUser();
    return run.PrintDaemon();
  }
  MixRun run(pause);
  const std::string path = run.Daemon().Dir() + "/corvaned.sock";
  run.Daemon().Options().extraArgs = {"--local-socket", path, "--local-group",
                                      std::to_string(kLocalGroup)};
  if (!run.Daemon().Start()) {
    std::fprintf(stderr, "corvaned did not start:\n%s\n", run.Daemon().Log().c_str());
    return false;
  }
  const pid_t forwarder = AsLocalUser(kAdminUid, [&] { ForwardToSocket(path); });
  if (!WaitForForwarder() || !run.Start(Host(kForwarder))) {
    kill(forwarder, SIGTERM);
    waitpid(forwarder, nullptr, 0);
    return false;
  }
  // The other user's process counts for itself; the parent reads the log.
  const pid_t other = AsLocalUser(kOtherUid, [&] {
    std::atomic<long> sent{0};
    OtherUserWork(what, [&](long) { return ConnectLocal(path); }, sent);
  });
  run.Run(seconds, {other, forwarder});
  std::printf("tunnel to the local socket, each user known by uid, %.0f s; %s\n", run.Elapsed(),
              whatText);
  run.PrintUser();
  const long evaluated =
      run.EvaluatedOf([](const std::string& p) { return p == "uid " + std::to_string(kOtherUid); }).first;
  std::printf("  the other user's logins evaluated: %ld\n", evaluated);
  return run.PrintDaemon();
}

bool TunnelMix(int seconds) {
  if (geteuid() != 0) {
    std::printf("tunnel mix: needs root to act as other local users; skipped\n");
    return true;
  }
  bool ok = true;
  for (bool local : {false, true})
    for (OtherUser what : {OtherUser::kWrongLoginEachSecond, OtherUser::kHolds16Connections})
      ok = TunnelRun(local, what, seconds) && ok;
  return ok;
}
}  // namespace

int main(int argc, char** argv) {
  int seconds = 60;
  std::string mix = "all";
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--seconds") seconds = std::max(1, std::atoi(argv[i + 1]));
    if (std::string(argv[i]) == "--mix") mix = argv[i + 1];
  }
  if (mix != "all" && mix != "hostile" && mix != "addresses" && mix != "tls" && mix != "tunnel") {
    std::fprintf(stderr, "bench_hostile: --mix is hostile, addresses, tls, tunnel or all\n");
    return 2;
  }
  CountingMessages messages;
  g_messages = &messages;
  bool ok = true;
  if (mix == "all" || mix == "hostile") ok = HostileMix(seconds) && ok;
  if (mix == "all" || mix == "addresses") ok = ManyAddressMix(seconds) && ok;
  if (mix == "all" || mix == "tls") ok = TlsMix(seconds) && ok;
  if (mix == "all" || mix == "tunnel") ok = TunnelMix(seconds) && ok;
  return ok ? 0 : 1;
}
