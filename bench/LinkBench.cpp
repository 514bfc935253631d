// The client library's chain listing and whole upload against corvaned on
// loopback, each beside a plain-socket baseline with the same round trips
// and packet sizes. Compare BM_List* and BM_Upload* times pairwise.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <memory>

#include "PlainExchange.h"
#include "bench/BenchRules.h"
#include "link/CFirewallLink.h"
#include "model/CMasqData.h"
#include "model/CRuleList.h"
#include "model/Vocabulary.h"
#include "server/StateFile.h"
#include "support/FakeHostDocument.h"
#include "support/TestDaemon.h"

namespace {
constexpr int kRules = static_cast<int>(kBenchRules);
const char* const kDaemonAddress = "127.9.0.1";
const char* const kPlainAddress = "127.9.0.2";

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
BENCHMARK(BM_Upload_Client)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Upload_PlainSocket)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
