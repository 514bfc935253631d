// The lock-out matrix: each change that cuts the administrator on the inside
// host off from the gateway, made by our client (which confirms over a new
// connection) and by a lock-step client without the extension. Whoever made
// it, the firewall is back soon after the probation time, the log says what
// was reverted, and the administrator can reach the gateway again. Our client
// reports the revert, never success; a harmless change it reports as kept.
#include <arpa/inet.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "Gateway.h"
#include "Traffic.h"
#include "proto/Packet.h"
#include "model/CRuleList.h"
#include "proto/Vocabulary.h"

namespace kerneltest {
namespace {
using Clock = std::chrono::steady_clock;

constexpr double kProbation = 2;

// A rule on the inside host's own address, as source or destination.
RuleEntry InsideHost(uint16_t flags, bool asSource) {
  RuleEntry e = RuleEntry::NewRule();
  e.flags = flags;
  inet_pton(AF_INET, Topology::kInside, (asSource ? e.src : e.dst).data());
  (asSource ? e.srcMask : e.dstMask) = {255, 255, 255, 255};
  return e;
}
RuleEntry FromInside(uint16_t flags) { return InsideHost(flags, true); }
RuleEntry ToInside(uint16_t flags) { return InsideHost(flags, false); }

struct LockOut {
  const char* name;
  // Makes the change through the document's link; what the link returned.
  std::function<bool(FakeHostDocument&)> make;
  const char* revertedLog;  // what the daemon's log says it reverted
};

bool AddRule(FakeHostDocument& d, uint16_t chain, const RuleEntry& e) {
  uint8_t image[RuleEntry::kWireSize];
  e.ToWire(image);
  return d.link.Transact(
      MakeRequest(kind::kAddRule, static_cast<uint8_t>(chain), 0, image, sizeof image));
}

bool UploadChain(FakeHostDocument& d, uint16_t chain, std::initializer_list<RuleEntry> entries) {
  CRuleList list;
  for (const RuleEntry& e : entries) list.AddEntry(std::make_unique<RuleEntry>(e));
  return d.masq.UploadChain(chain, list);
}

const LockOut kLockOuts[] = {
    {"input policy block",
     [](FakeHostDocument& d) {
       return d.link.Transact(MakeRequest(kind::kSetPolicy, chain::kInput, action::kBlock));
     },
     "set the input policy to block"},
    {"input rule blocking the client's address",
     [](FakeHostDocument& d) { return AddRule(d, chain::kInput, FromInside(action::kBlock)); },
     "added a rule to the input chain"},
    {"reject of port 9500",
     [](FakeHostDocument& d) {
       return AddRule(d, chain::kInput, PortRule(protocol::kTcp | action::kReject, {9500}));
     },
     "added a rule to the input chain"},
    {"output rule dropping the replies",
     [](FakeHostDocument& d) { return AddRule(d, chain::kOutput, ToInside(action::kBlock)); },
     "added a rule to the output chain"},
    {"chain rebuild",
     [](FakeHostDocument& d) {
       return UploadChain(d, chain::kInput, {FromInside(action::kBlock)});
     },
     "applied the rebuild of the input chain"},
    {"whole upload",
     [](FakeHostDocument& d) {
       for (uint16_t c : chain::kOrder) d.masq.SetRuleList(c, std::make_unique<CRuleList>());
       d.masq.SetPolicy(chain::kForward, action::kAccept);
       d.masq.SetPolicy(chain::kOutput, action::kAccept);
       d.masq.SetPolicy(chain::kInput, action::kBlock);
       return d.masq.Upload();
     },
     "applied the whole upload"},
};

class LockOutMatrix : public GatewayTest, public ::testing::WithParamInterface<std::tuple<int, bool>> {
 protected:
  const char* ConfirmSeconds() const override { return "2"; }
  bool ByToken() const override { return std::get<1>(GetParam()); }
  const LockOut& Case() const { return kLockOuts[std::get<0>(GetParam())]; }
};

std::string Name(const ::testing::TestParamInfo<std::tuple<int, bool>>& info) {
  std::string name = kLockOuts[std::get<0>(info.param)].name;
  for (char& c : name)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return name + (std::get<1>(info.param) ? "_OurClient" : "_LockStepClient");
}
}  // namespace

TEST_P(LockOutMatrix, IsRevertedInTimeAndNeverReportedDone) {
  if (!ByToken()) doc.link.SpeakLockStep(true);
  const std::string before = KernelTable();
  const Clock::time_point start = Clock::now();
  // When the firewall from before the change is put back: the file kept
  // meanwhile is gone.
  std::atomic<bool> watching{true};
  Clock::time_point back{};
  std::thread watcher([&] {
    bool seen = false;
    while (watching) {
      const bool kept = access(PreviousPath().c_str(), F_OK) == 0;
      if (kept) seen = true;
      if (seen && !kept) {
        back = Clock::now();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Put back since the last look.
    if (seen) back = Clock::now();
  });
  bool reported = false;
  Clock::time_point told{};  // when the change's call returned
  {
    InNs in(net.inside);  // the link's new connection starts there too
    reported = Case().make(doc);
    told = Clock::now();
    // A lock-step client's chain rebuild is committed by its next request,
    // and any change is confirmed by one: it goes on as it would.
    if (!ByToken()) List(chain::kForward);
  }
  const bool settled = Settled();
  watching = false;
  watcher.join();
  ASSERT_TRUE(settled) << daemon->Log();
  ASSERT_NE(back, Clock::time_point{}) << "the change was never on probation\n" << daemon->Log();
  const double seconds = std::chrono::duration<double>(back - start).count();
  EXPECT_EQ(KernelTable(), before) << daemon->Log();
  // Probation plus the revert; generous for a loaded machine.
  EXPECT_LT(seconds, kProbation + 5) << daemon->Log();
  EXPECT_TRUE(daemon->WaitForLog(Case().revertedLog)) << daemon->Log();
  EXPECT_TRUE(daemon->WaitForLog("reverted the last change: the client did not confirm it"))
      << daemon->Log();
  if (ByToken()) {
    EXPECT_FALSE(reported);
    EXPECT_EQ(doc.link.LastVerdict().outcome, ChangeVerdict::Outcome::kReverted) << daemon->Log();
    EXPECT_NE(daemon->Log().find("over a new connection within"), std::string::npos)
        << daemon->Log();
    std::string shown;
    for (const std::string& text : messages.Texts()) shown += text + "\n";
    EXPECT_NE(WholeSeconds(shown).find("gateway: the gateway undid the change after 2 s: it cut this "
                                   "computer off from the gateway; the firewall is as it was "
                                   "before"),
              std::string::npos)
        << shown << daemon->Log();
  }
  // The session goes on, or a new one can be had.
  if (!doc.link.IsOpen() || doc.lostCount > 0) {
    ASSERT_TRUE(Connect(doc)) << daemon->Log();
  }
  uint16_t policy = 0;
  List(chain::kInput, &policy);
  EXPECT_EQ(policy, action::kAccept);
  FakeHostDocument fresh;
  EXPECT_TRUE(Connect(fresh)) << daemon->Log();
  std::printf("[ time to revert ] %s%s: %.2f s, the call returned after %.2f s\n", Case().name,
              ByToken() ? ", our client" : ", lock-step client", seconds,
              std::chrono::duration<double>(told - start).count());
}

INSTANTIATE_TEST_SUITE_P(Cases, LockOutMatrix,
                         ::testing::Combine(::testing::Range(0, int(std::size(kLockOuts))),
                                            ::testing::Bool()),
                         Name);
}  // namespace kerneltest
