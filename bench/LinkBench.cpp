// The client library's chain listing and whole upload against corvaned on
// loopback, each beside a plain-socket baseline with the same round trips
// and packet sizes. Compare BM_List* and BM_Upload* times pairwise.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <memory>
#include <mutex>

#include "PlainExchange.h"
#include "bench/BenchRules.h"
#include "link/CFirewallLink.h"
#include "proto/LoginHash.h"
#include "proto/Packet.h"
#include "model/CMasqData.h"
#include "model/CRuleList.h"
#include "proto/Vocabulary.h"
#include "server/StateFile.h"
#include "support/FakeHostDocument.h"
#include "support/TestDaemon.h"

namespace {
constexpr int kRules = static_cast<int>(kBenchRules);
const char* const kDaemonAddress = "127.9.0.1";
const char* const kPlainAddress = "127.9.0.2";
const char* const kSharedPlainAddress = "127.9.0.3";  // one peer for clients at once

testing_support::TestDaemon& Daemon() {
  // Stopped when the program ends.
  static testing_support::TestDaemon daemon(kDaemonAddress);
  if (!daemon.Running()) {
    corvaned::FirewallState state;
    for (int i = 0; i < kRules; ++i) state[chain::kInput].rules.push_back(BenchRule(i));
    daemon.Options().stateBytes = corvaned::EncodeState("bench", state);
    if (!daemon.Start()) {
      std::fprintf(stderr, "corvaned did not start:\n%s\n", daemon.Log().c_str());
      std::exit(1);
    }
  }
  return daemon;
}

// A logged-in client document.
std::unique_ptr<FakeHostDocument> LoggedIn() {
  testing_support::TestDaemon& daemon = Daemon();  // started on first use
  auto doc = std::make_unique<FakeHostDocument>();
  doc->withView = false;
  // The same round trips as the baseline; bench_wan measures the extension.
  doc->link.SpeakLockStep(true);
  const HostRecord host{kDaemonAddress, {{127, 9, 0, 1}}};
  if (!doc->link.Open(host) ||
      !doc->link.Login(daemon.User(), daemon.Password()))
    return nullptr;
  return doc;
}

std::vector<RoundTrip> ListingScript() {
  std::vector<RoundTrip> s{{11, 83}};                       // kind 2, first 0x84
  for (int i = 1; i < kRules; ++i) s.push_back({11, 83});   // kind 8, next 0x84
  s.push_back({11, 11});                                    // kind 8, 0x88
  return s;
}

std::vector<RoundTrip> UploadScript() {
  std::vector<RoundTrip> s{{11, 11}};  // kind 11
  for (int c = 0; c < 3; ++c) {
    s.push_back({11, 11});  // kind 6
    for (int i = 0; i < kRules; ++i) {
      s.push_back({83, 11});  // kind 3, 0x85
      s.push_back({11, 11});  // kind 8, 0x88
    }
    s.push_back({11, 11});  // kind 5
  }
  return s;
}

// The baseline: the same round trips on a plain socket to a peer that only
// answers with bytes of the scripted sizes.
void PlainRoundTrips(benchmark::State& st, const std::vector<RoundTrip>& script) {
  PlainPeer peer(kPlainAddress, script);
  const int fd = ConnectNoDelay(kPlainAddress);
  if (!peer.Listening() || fd < 0) {
    st.SkipWithError("no plain peer");
    return;
  }
  for (auto _ : st)
    if (!PlayScript(fd, script)) {
      st.SkipWithError("plain exchange failed");
      break;
    }
  close(fd);
}

void BM_ListChain_Client(benchmark::State& st) {
  auto doc = LoggedIn();
  if (!doc) {
    st.SkipWithError("login failed");
    return;
  }
  for (auto _ : st) {
    CRuleList list(doc.get());
    if (!doc->link.ListChain(chain::kInput, list)) {
      st.SkipWithError("listing failed");
      break;
    }
    benchmark::DoNotOptimize(list);
  }
}

void BM_ListChain_PlainSocket(benchmark::State& st) { PlainRoundTrips(st, ListingScript()); }

// Clients at once, each on its own connection listing in a loop with the
// same bytes: against corvaned, and against the plain peer that only answers.
// Compare the aggregate items_per_second of the two at each thread count.
std::vector<std::string> ListingRequests() {
  uint8_t buf[packet::kSendBuffer];
  const auto encoded = [&](uint8_t k, uint8_t arg) {
    const size_t n = EncodeRequest(*MakeRequest(k, arg, 0), buf);
    return std::string(reinterpret_cast<char*>(buf), n);
  };
  std::vector<std::string> r{encoded(kind::kListChain, chain::kInput)};
  for (int i = 0; i < kRules; ++i) r.push_back(encoded(kind::kAck, 0));
  return r;
}

// A connection to corvaned past the greeting and the login.
int LoggedInSocket() {
  testing_support::TestDaemon& daemon = Daemon();
  const int fd = ConnectNoDelay(kDaemonAddress);
  if (fd < 0) return -1;
  const std::string text = LoginText(daemon.User(), daemon.Password());
  uint8_t buf[packet::kSendBuffer];
  const size_t n = EncodeRequest(*MakeRequest(kind::kLogin, 0, 0, text.data(), text.size()), buf);
  const std::vector<RoundTrip> login{{0, 11}, {n, 11}};  // greeting, then the login
  const std::vector<std::string> bytes{"", std::string(reinterpret_cast<char*>(buf), n)};
  if (PlayScript(fd, login, &bytes)) return fd;
  close(fd);
  return -1;
}

void ListTogether(benchmark::State& st, const char* address) {
  static const std::vector<std::string> requests = ListingRequests();
  static const std::vector<RoundTrip> script = ListingScript();
  int fd = -1;
  if (address == kDaemonAddress) {
    // One login at a time: the daemon caps connections of one address that
    // have not logged in yet, and starting it is not shared.
    static std::mutex loginMutex;
    const std::lock_guard lock(loginMutex);
    fd = LoggedInSocket();
  } else {
    static PlainPeer peer(address, script);
    fd = peer.Listening() ? ConnectNoDelay(address) : -1;
  }
  if (fd < 0) {
    st.SkipWithError("no connection");
    return;
  }
  for (auto _ : st)
    if (!PlayScript(fd, script, &requests)) {
      st.SkipWithError("listing failed");
      break;
    }
  st.SetItemsProcessed(st.iterations());
  close(fd);
}

void BM_ListChainTogether_Daemon(benchmark::State& st) { ListTogether(st, kDaemonAddress); }
void BM_ListChainTogether_PlainSocket(benchmark::State& st) { ListTogether(st, kSharedPlainAddress); }

void BM_Upload_Client(benchmark::State& st) {
  auto doc = LoggedIn();
  if (!doc) {
    st.SkipWithError("login failed");
    return;
  }
  for (const uint16_t c : chain::kOrder) {
    auto list = std::make_unique<CRuleList>(doc.get());
    for (int i = 0; i < kRules; ++i) list->AddEntry(std::make_unique<RuleEntry>(BenchRule(i)));
    doc->masq.SetRuleList(c, std::move(list));
  }
  for (auto _ : st)
    if (!doc->masq.Upload()) {
      st.SkipWithError("upload failed");
      break;
    }
}

void BM_Upload_PlainSocket(benchmark::State& st) { PlainRoundTrips(st, UploadScript()); }
}  // namespace

BENCHMARK(BM_ListChain_Client)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListChain_PlainSocket)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListChainTogether_Daemon)->Threads(1)->Threads(10)->Threads(50)->UseRealTime();
BENCHMARK(BM_ListChainTogether_PlainSocket)->Threads(1)->Threads(10)->Threads(50)->UseRealTime();
BENCHMARK(BM_Upload_Client)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Upload_PlainSocket)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
