// corvaned --backend kernel beside what the same work costs without it, in a
// network namespace of its own (run as root):
//   BM_Upload_Kernel         a whole upload of 3 x 255 rules through the client library
//   BM_Upload_Nft            one `nft -f` of the same ruleset, alone
//   BM_AddRule_Kernel        one rule added through the client to a 255-rule chain
//   BM_AddRule_Nft           one `nft add rule` of it
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>

#include "bench/BenchRules.h"
#include "link/CFirewallLink.h"
#include "proto/Packet.h"
#include "model/CMasqData.h"
#include "model/CRuleList.h"
#include "proto/Vocabulary.h"
#include "support/FakeHostDocument.h"
#include "support/OwnNetworkNamespace.h"
#include "support/TestDaemon.h"

namespace {
// The service's runtime directory is a tmpfs (/run); so is this one.
std::string g_runtime;
constexpr int kRules = static_cast<int>(kBenchRules);
// The baseline's own table, so that nft never touches the daemon's.
const char* const kBaseline = "corvane_baseline";

bool Run(std::vector<std::string> argv) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

testing_support::TestDaemon& Daemon(const char* address, bool kernel) {
  static std::map<std::string, std::unique_ptr<testing_support::TestDaemon>> daemons;
  auto& d = daemons[address];
  if (!d) {
    d = std::make_unique<testing_support::TestDaemon>(address);
    if (kernel) d->Options().extraArgs = {"--backend", "kernel", "--runtime-dir", g_runtime};
    if (!d->Start()) {
      std::fprintf(stderr, "corvaned did not start:\n%s\n", d->Log().c_str());
      std::exit(1);
    }
  }
  return *d;
}

std::unique_ptr<FakeHostDocument> LoggedIn(const char* address, bool kernel) {
  auto& daemon = Daemon(address, kernel);
  auto doc = std::make_unique<FakeHostDocument>();
  doc->withView = false;
  IPv4 a{};
  inet_pton(AF_INET, address, a.data());
  if (!doc->link.Open(HostRecord{address, {a}}) || !doc->link.Login(daemon.User(), daemon.Password()))
    return nullptr;
  for (const uint16_t c : chain::kOrder) {
    auto list = std::make_unique<CRuleList>(doc.get());
    for (int i = 0; i < kRules; ++i) list->AddEntry(std::make_unique<RuleEntry>(BenchRule(i)));
    doc->masq.SetRuleList(c, std::move(list));
  }
  return doc;
}

const char* const kKernelAddress = "127.9.1.1";

// The kernel daemon's own ruleset file for the uploaded firewall, renamed
// to the baseline's table.
std::string BaselineRuleset(FakeHostDocument& doc) {
  auto& daemon = Daemon(kKernelAddress, true);
  if (!doc.masq.Upload() || !doc.link.Transact(MakeRequest(kind::kWriteScript, 0, 0))) return {};
  std::ifstream in(daemon.Dir() + "/state.nft");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string path = daemon.Dir() + "/baseline.nft";
  std::ofstream(path) << std::regex_replace(text, std::regex("ip corvane\\b"), std::string("ip ") + kBaseline);
  return path;
}

void BM_Upload_Kernel(benchmark::State& st) {
  auto doc = LoggedIn(kKernelAddress, true);
  for (auto _ : st)
    if (!doc || !doc->masq.Upload()) {
      st.SkipWithError("upload failed");
      break;
    }
}

void BM_Upload_Nft(benchmark::State& st) {
  auto kernelDoc = LoggedIn(kKernelAddress, true);
  const std::string ruleset = kernelDoc ? BaselineRuleset(*kernelDoc) : "";
  for (auto _ : st)
    if (ruleset.empty() || !Run({"nft", "-f", ruleset})) {
      st.SkipWithError("nft -f failed");
      break;
    }
}

bool AddOne(FakeHostDocument& doc, const RuleEntry& e) {
  uint8_t image[RuleEntry::kWireSize];
  e.ToWire(image);
  return doc.link.Transact(MakeRequest(kind::kAddRule, chain::kInput, 0, image, sizeof image));
}

void BM_AddRule_Kernel(benchmark::State& st) {
  auto doc = LoggedIn(kKernelAddress, true);
  if (!doc || !doc->masq.Upload()) return st.SkipWithError("upload failed");
  const RuleEntry extra = BenchRule(kRules);
  for (auto _ : st) {
    if (!AddOne(*doc, extra)) return st.SkipWithError("add failed");
    st.PauseTiming();
    // The chain stays at 255 rules: rule numbers past 255 cannot be sent.
    const bool deleted = doc->link.DeleteRule(chain::kInput, 1) == DeleteOutcome::kDeleted;
    st.ResumeTiming();
    if (!deleted) return st.SkipWithError("delete failed");
  }
}

void BM_AddRule_Nft(benchmark::State& st) {
  auto doc = LoggedIn(kKernelAddress, true);
  const std::string ruleset = doc ? BaselineRuleset(*doc) : "";
  if (ruleset.empty() || !Run({"nft", "-f", ruleset})) return st.SkipWithError("no baseline table");
  // The rule the daemon installs for the entry, as nft's text says it.
  const std::string rule =
      "ip saddr 10.0.0.255 tcp dport 1255 counter packets 0 bytes 0 accept comment \"bench\"";
  for (auto _ : st) {
    if (!Run({"nft", "add", "rule", "ip", kBaseline, "input_rules", rule}))
      return st.SkipWithError("nft add rule failed");
    st.PauseTiming();
    Run({"nft", "-f", ruleset});
    st.ResumeTiming();
  }
}

}  // namespace

BENCHMARK(BM_Upload_Kernel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Upload_Nft)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AddRule_Kernel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AddRule_Nft)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  std::string why;
  if (!testing_support::EnterOwnNetworkNamespace(why)) {
    std::fprintf(stderr, "bench_kernel runs in a network namespace of its own (root): %s\n", why.c_str());
    return 1;
  }
  char pattern[] = "/dev/shm/corvaned-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  g_runtime = pattern;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(g_runtime);
  return 0;
}
