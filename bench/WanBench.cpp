// The client library over a delayed link (bench/wan.sh sets one up): the
// 255-rule listing and the 3 x 255-rule upload, lock-step and with the
// extension our daemon offers, beside the floor: one round trip that moves
// the same bytes on a plain socket; and a whole session (connect, log in,
// list the 255 rules, end) in the clear and inside TLS.
//
//   bench_wan state FILE             writes the daemon's state file (255 rules in input)
//   bench_wan plain ADDRESS          serves the plain peer on ADDRESS:9500 until killed
//   bench_wan measure DAEMON PLAIN USER PASSWORD [RUNS [LOCKSTEP_RUNS]]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "PlainExchange.h"
#include "app/ScopedHook.h"
#include "bench/BenchRules.h"
#include "link/CFirewallLink.h"
#include "link/GatewayTrust.h"
#include "link/LinkPrompts.h"
#include "model/CMasqData.h"
#include "model/CRuleList.h"
#include "proto/Vocabulary.h"
#include "server/StateFile.h"
#include "support/FakeHostDocument.h"

namespace {
using Clock = std::chrono::steady_clock;

// The bytes each exchange moves with the extension: requests, then answers.
constexpr size_t kPacket = 11, kRulePacket = 83;
constexpr size_t kListingAnswer = kBenchRules * kRulePacket + kPacket;
constexpr size_t kUploadRequests =
    kPacket + 3 * (kPacket + kBenchRules * (kRulePacket + kPacket) + kPacket);
constexpr size_t kUploadAnswers = kPacket + 3 * (kPacket + kBenchRules * 2 * kPacket + kPacket);

// The plain peer's script, played in this order over and over.
const std::vector<RoundTrip> kPlainScript = {
    {kPacket, kPacket},                  // one round trip
    {kPacket, kListingAnswer},           // the listing's floor
    {kUploadRequests, kUploadAnswers},   // the upload's floor
};

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// TCP segments sent so far by every socket of this network namespace; -1
// when the kernel does not say.
long SegmentsSent() {
  std::ifstream snmp("/proc/net/snmp");
  std::string header, values;
  while (std::getline(snmp, header) && std::getline(snmp, values)) {
    if (header.rfind("Tcp:", 0) != 0) continue;
    std::istringstream names(header), numbers(values);
    std::string name, number;
    while (names >> name && numbers >> number)
      if (name == "OutSegs") return std::atol(number.c_str());
  }
  return -1;
}

// The segments one call sends in this namespace; -1 when it failed.
long Segments(const std::function<bool()>& once) {
  const long before = SegmentsSent();
  if (!once()) return -1;
  const long after = SegmentsSent();
  return before < 0 || after < 0 ? -1 : after - before;
}

// Median milliseconds of `runs` calls; 0 when one failed.
double Time(int runs, const std::function<bool()>& once) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    if (!once()) return 0;
    ms.push_back(Millis(Clock::now() - start));
  }
  return Median(ms);
}

HostRecord Host(const std::string& address) {
  HostRecord h;
  h.officialName = address;
  IPv4 a{};
  if (std::sscanf(address.c_str(), "%hhu.%hhu.%hhu.%hhu", &a[0], &a[1], &a[2], &a[3]) != 4)
    std::exit(2);
  h.addresses.push_back(a);
  return h;
}

struct Session {
  FakeHostDocument doc;
  bool Open(const std::string& address, const std::string& user, const std::string& password,
            bool lockStep) {
    doc.withView = false;
    doc.link.SpeakLockStep(lockStep);
    if (!doc.link.Open(Host(address)) || !doc.link.Login(user, password)) return false;
    for (const uint16_t c : chain::kOrder) {
      auto list = std::make_unique<CRuleList>(&doc);
      for (size_t i = 0; i < kBenchRules; ++i)
        list->AddEntry(std::make_unique<RuleEntry>(BenchRule(static_cast<int>(i))));
      doc.masq.SetRuleList(c, std::move(list));
    }
    return doc.link.Extended() == !lockStep;
  }
  bool List() {
    CRuleList list(&doc);
    return doc.link.ListChain(chain::kInput, list) && list.Count() == kBenchRules;
  }
  bool Upload() { return doc.masq.Upload(); }
};

// Trusts every key: the benchmark measures TLS, not the user's pins.
class TrustingAll : public IGatewayTrust {
 public:
  bool TrustKey(const GatewayId&, const std::string&, std::string&) override { return true; }
  bool AllowClear(const GatewayId&, std::string&) override { return true; }
  bool WantTls(const GatewayId&) override { return true; }
};

// Connect, log in, list the 255 rules, end; inside TLS when secure.
bool WholeSession(const std::string& address, const std::string& user,
                  const std::string& password, bool secure) {
  TrustingAll trust;
  const ScopedHook<IGatewayTrust*> installed(CurrentLinkPrompts().trust,
                                             secure ? &trust : nullptr);
  FakeHostDocument doc;
  doc.withView = false;
  CRuleList list(&doc);
  return doc.link.Open(Host(address)) && doc.link.Secure() == secure &&
         doc.link.Login(user, password) && doc.link.ListChain(chain::kInput, list) &&
         list.Count() == kBenchRules && doc.link.Disconnect();
}

int Measure(const std::string& daemon, const std::string& plain, const std::string& user,
            const std::string& password, int runs, int lockStepRuns, const std::string& desUser) {
  const int fd = ConnectNoDelay(plain);
  Session lockStep, extended;
  if (fd < 0 || !lockStep.Open(daemon, user, password, true) ||
      !extended.Open(daemon, user, password, false)) {
    std::fprintf(stderr, "bench_wan: cannot reach the daemon at %s or the plain peer at %s\n",
                 daemon.c_str(), plain.c_str());
    return 1;
  }
  std::vector<double> rtt, listFloor, uploadFloor;
  for (int i = 0; i < runs; ++i) {
    std::vector<double>* into[] = {&rtt, &listFloor, &uploadFloor};
    for (size_t s = 0; s < kPlainScript.size(); ++s) {
      const auto start = Clock::now();
      if (!PlayScript(fd, {kPlainScript[s]})) return 1;
      into[s]->push_back(Millis(Clock::now() - start));
    }
  }
  // The segments of one more run of each; the peer plays its script in order.
  const auto floorStep = [&](size_t step) { return PlayScript(fd, {kPlainScript[step]}); };
  floorStep(0);
  const long listFloorSegs = Segments([&] { return floorStep(1); });
  const long uploadFloorSegs = Segments([&] { return floorStep(2); });
  const long segments[2][2] = {{listFloorSegs, Segments([&] { return extended.List(); })},
                               {uploadFloorSegs, Segments([&] { return extended.Upload(); })}};
  close(fd);
  const double oneTrip = Median(rtt);
  struct Line {
    const char* name;
    double floor, lock, ext;
  } lines[] = {
      {"listing, 255 rules", Median(listFloor), Time(lockStepRuns, [&] { return lockStep.List(); }),
       Time(runs, [&] { return extended.List(); })},
      {"upload, 3 x 255 rules", Median(uploadFloor),
       Time(lockStepRuns, [&] { return lockStep.Upload(); }),
       Time(runs, [&] { return extended.Upload(); })},
  };
  std::printf("round trip %.1f ms; medians of %d runs (lock-step: %d)\n", oneTrip, runs,
              lockStepRuns);
  std::printf("%-22s %10s %12s %12s %14s %12s\n", "", "floor ms", "lock-step ms", "extension ms",
              "ext-floor RTTs", "lock/ext");
  bool ok = true;
  for (const Line& l : lines) {
    const double over = (l.ext - l.floor) / oneTrip;
    std::printf("%-22s %10.3f %12.1f %12.3f %14.2f %12.1f\n", l.name, l.floor, l.lock, l.ext, over,
                l.ext > 0 ? l.lock / l.ext : 0);
    ok = ok && l.lock > 0 && l.ext > 0;
  }
  // Both ends' segments when daemon and client share the namespace (bench/
  // compare.sh), the client's alone across the delayed link (bench/wan.sh).
  std::printf("%-22s %10s %12s %12s\n", "segments sent", "floor", "extension", "ext/floor");
  const char* segmentNames[] = {"segments, listing", "segments, upload"};
  for (int i = 0; i < 2; ++i) {
    const long floor = segments[i][0], ext = segments[i][1];
    std::printf("%-22s %10ld %12ld %12.1f\n", segmentNames[i], floor, ext,
                floor > 0 ? static_cast<double>(ext) / static_cast<double>(floor) : 0.0);
    ok = ok && floor > 0 && ext > 0;
  }
  lockStep.doc.link.Disconnect();
  extended.doc.link.Disconnect();
  const double clear = Time(runs, [&] { return WholeSession(daemon, user, password, false); });
  const double tls = Time(runs, [&] { return WholeSession(daemon, user, password, true); });
  std::printf("%-22s %10s %12s %14s\n", "", "clear ms", "TLS ms", "TLS-clear RTTs");
  std::printf("%-22s %10.1f %12.1f %14.2f\n", "connect, login, list", clear, tls,
              (tls - clear) / oneTrip);
  ok = ok && clear > 0 && tls > 0;
  if (!desUser.empty()) {
    // The same inside TLS without the yescrypt check: what the handshake alone costs.
    const double des = Time(runs, [&] { return WholeSession(daemon, desUser, password, true); });
    std::printf("%-22s %10s %12.1f %14.2f\n", "  DES-based hash alone", "", des,
                (des - clear) / oneTrip);
    ok = ok && des > 0;
  }
  return ok ? 0 : 1;
}
}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 2 && a[0] == "state") {
    corvaned::FirewallState state;
    for (size_t i = 0; i < kBenchRules; ++i)
      state[chain::kInput].rules.push_back(BenchRule(static_cast<int>(i)));
    std::ofstream(a[1], std::ios::binary) << corvaned::EncodeState("bench", state);
    return 0;
  }
  if (a.size() == 2 && a[0] == "plain") {
    PlainPeer peer(a[1], kPlainScript);
    if (!peer.Listening()) return 1;
    for (;;) pause();
  }
  if (a.size() >= 5 && a.size() <= 8 && a[0] == "measure") {
    const int runs = a.size() > 5 ? std::atoi(a[5].c_str()) : 5;
    const int lockStepRuns = a.size() > 6 ? std::atoi(a[6].c_str()) : 1;
    return Measure(a[1], a[2], a[3], a[4], std::max(runs, 1), std::max(lockStepRuns, 1),
                   a.size() > 7 ? a[7] : "");
  }
  std::fprintf(stderr,
               "usage: bench_wan state FILE | plain ADDRESS |\n"
               "       bench_wan measure DAEMON PLAIN USER PASSWORD [RUNS [LOCKSTEP_RUNS [DES_USER]]]\n");
  return 2;
}
