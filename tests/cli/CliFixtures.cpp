/*
 * Supplies the command tests with a sample firewall, its document bytes, the listing expected for
 * it and daemons to talk to. The same document bytes serve as a file on disk and as the state a
 * daemon starts with, and expected rule lines come from the library's formatter. As ties a run to
 * one daemon: it passes the user and password in the environment, together with a configuration
 * folder in which TrustIn has pinned the daemon's key. ChangeLog and AnyoneLoggedIn search the
 * daemon's log text, so they depend on its wording.
 */
#include "CliFixtures.h"

#include <gtest/gtest.h>

#include "link/GatewayTrust.h"
#include "proto/Archive.h"
#include "model/CRuleList.h"
#include "model/DocumentFile.h"
#include "proto/Vocabulary.h"

namespace clitest {
namespace {
// Both port lists share one array: the source ports come first, the destination ports follow
// directly, and the two counts tell them apart. {1024, 2048} and {80} are stored as 1024, 2048, 80
// with counts 2 and 1. The number of ports is not checked here.
std::unique_ptr<RuleEntry> Rule(IPv4 src, IPv4 srcMask, IPv4 dst, IPv4 dstMask, uint16_t flags,
                                std::vector<uint16_t> srcPorts, std::vector<uint16_t> dstPorts) {
  auto e = std::make_unique<RuleEntry>(RuleEntry::NewRule());
  e->src = src;
  e->srcMask = srcMask;
  e->dst = dst;
  e->dstMask = dstMask;
  e->flags = flags;
  e->srcPortCount = static_cast<uint16_t>(srcPorts.size());
  e->dstPortCount = static_cast<uint16_t>(dstPorts.size());
  size_t i = 0;
  for (uint16_t p : srcPorts) e->ports[i++] = p;
  for (uint16_t p : dstPorts) e->ports[i++] = p;
  return e;
}

const IPv4 kAny{0, 0, 0, 0};
const IPv4 kHost{255, 255, 255, 255};
}  // namespace

// The tests spell out this exact content: 2 forward, 1 output and 3 input rules with their
// policies, and the tcp rule as forward rule 2. A change here has to be carried into those
// expected texts.
std::unique_ptr<CMasqData> SampleFirewall() {
  auto data = std::make_unique<CMasqData>();
  CRuleList* fwd = data->GetRuleList(chain::kForward);
  fwd->AddEntry(Rule({192, 168, 1, 0}, {255, 255, 255, 0}, kAny, kAny,
                     action::kConvert | protocol::kAll, {}, {}));
  fwd->AddEntry(Rule({10, 0, 0, 0}, {255, 0, 0, 0}, {192, 0, 2, 1}, kHost,
                     action::kAccept | protocol::kTcp, {1024, 2048}, {80}));
  data->GetRuleList(chain::kOutput)
      ->AddEntry(Rule(kAny, kAny, {198, 51, 100, 7}, {255, 255, 255, 128},
                      action::kReject | protocol::kUdp, {}, {53}));
  CRuleList* in = data->GetRuleList(chain::kInput);
  in->AddEntry(Rule({172, 16, 0, 0}, {255, 255, 0, 0}, kAny, kAny, action::kAccept | protocol::kTcp,
                    {}, {22}));
  in->AddEntry(Rule(kAny, kAny, kAny, kAny, action::kBlock | protocol::kIcmp, {}, {}));
  in->AddEntry(Rule({203, 0, 113, 9}, kHost, kAny, kAny, action::kReject | protocol::kUdp,
                    {5000, 5010}, {}));
  in->GetSelected();  // a selection must not change what is stored
  data->SetPolicy(chain::kForward, action::kConvert);
  data->SetPolicy(chain::kOutput, action::kAccept);
  data->SetPolicy(chain::kInput, action::kBlock);
  return data;
}

std::string DocumentBytes(const std::string& host, const CMasqData& data) {
  const std::vector<uint8_t> bytes = WriteDocumentBytes(host, data);
  return std::string(bytes.begin(), bytes.end());
}

// A failed read is recorded as a test failure but does not stop the function, so callers still get
// an object, never null.
std::unique_ptr<CMasqData> ReadDocument(const std::string& bytes, std::string* host) {
  auto data = std::make_unique<CMasqData>();
  std::string h;
  const std::vector<uint8_t> raw(bytes.begin(), bytes.end());
  EXPECT_EQ(ReadDocumentBytes(raw, h, *data), DocumentReadResult::kOk);
  if (host) *host = h;
  return data;
}

// The chains appear in the order of the argument, so callers must pass the order the command
// prints. All three chains of the sample give 10 lines: the host, 3 policies and 6 rules.
std::vector<std::string> ExpectedListing(const std::string& host, const CMasqData& data,
                                         const std::vector<uint16_t>& chains) {
  std::vector<std::string> lines = {host};
  for (uint16_t c : chains) {
    lines.push_back(ChainName(c) + "\t" + ActionName(data.GetPolicy(c)));
    for (const auto& e : *data.GetRuleList(c)) lines.push_back(FormatRuleLine(*e, false));
  }
  return lines;
}

std::string StoredForm(const RuleEntry& e) {
  ArchiveWriter w;
  e.Store(w);
  return std::string(w.Bytes().begin(), w.Bytes().end());
}

std::unique_ptr<testing_support::TestDaemon> Daemon(const std::string& address,
                                                    const std::string& stateBytes,
                                                    std::vector<std::string> masq) {
  auto d = std::make_unique<testing_support::TestDaemon>(address);
  d->Options().stateBytes = stateBytes;
  d->Options().masqLines = std::move(masq);
  return d;
}

CliRun As(const testing_support::TestDaemon& d, std::vector<std::string> args) {
  CliRun run;
  run.args = std::move(args);
  run.env = {{"CORVANE_USER", d.User()},
             {"CORVANE_PASSWORD", d.Password()},
             {"XDG_CONFIG_HOME", TrustingConfig(d)}};
  return run;
}

std::string TrustingConfig(const testing_support::TestDaemon& d) {
  return TrustIn(d.Dir() + "/client-config", d);
}

// The key is pinned under address:port, and only if nothing is found there yet, so repeated runs
// against one daemon leave the entry alone.
std::string TrustIn(const std::string& dir, const testing_support::TestDaemon& d) {
  std::string error;
  const std::string key = d.Address() + ":" + std::to_string(d.Options().port);
  KnownGateways known(dir + "/corvane/known-gateways");
  if (known.Find(key).empty()) {
    EXPECT_TRUE(known.Pin(key, d.Fingerprint(), error)) << error;
  }
  return dir;
}

// Each line kept is cut to start at its mark, which drops whatever the log puts in front and lets
// tests compare exact texts. The first mark found ends the search, so a line is counted once.
std::vector<std::string> ChangeLog(const testing_support::TestDaemon& d) {
  std::vector<std::string> changes;
  for (const std::string& line : Lines(d.Log())) {
    for (const char* mark : {"applied the ", "added a rule", "deleted rule",
                             "set the ", "saved the firewall", "refused"}) {
      const size_t at = line.find(mark);
      if (at != std::string::npos) {
        changes.push_back(line.substr(at));
        break;
      }
    }
  }
  return changes;
}

bool AnyoneLoggedIn(const testing_support::TestDaemon& d) {
  return d.Log().find("login accepted") != std::string::npos;
}
}  // namespace clitest
