// Revisions with the kernel backend: a change is a revision only once its
// probation keeps it; one the daemon undoes is an audit line, not a
// revision; a revert goes on probation like any change and is kept by our
// client's confirmation.
#include <dirent.h>

#include <algorithm>

#include "Gateway.h"
#include "link/RevisionRequests.h"
#include "proto/Vocabulary.h"

namespace kerneltest {
namespace {
class Revisions : public GatewayTest {
 protected:
  bool ByToken() const override { return true; }
  const char* ConfirmSeconds() const override { return "2"; }

  std::vector<RevisionInfo> Kept() {
    std::vector<RevisionInfo> out;
    EXPECT_EQ(ListRevisions(doc.link, out), RevisionOutcome::kDone) << daemon->Log();
    return out;
  }
};
}  // namespace

TEST_F(Revisions, OnlyWhatProbationKeepsAndARevertOnProbation) {
  ASSERT_TRUE(doc.link.OffersHistory());
  ASSERT_EQ(Kept().size(), 1u);  // the firewall at start
  {
    InNs in(net.inside);
    EXPECT_TRUE(SetPolicy(chain::kForward, action::kBlock)) << daemon->Log();
  }
  ASSERT_TRUE(Settled());
  auto kept = Kept();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept.back().summary, "forward: policy accept → block");

  // Cut off, undone: no revision, one audit line.
  {
    InNs in(net.inside);
    EXPECT_FALSE(SetPolicy(chain::kInput, action::kBlock));
  }
  EXPECT_EQ(doc.link.LastVerdict().outcome, ChangeVerdict::Outcome::kReverted);
  ASSERT_TRUE(Settled());
  EXPECT_TRUE(daemon->WaitForLog("chain=input what=\"input: policy accept → block\" "
                                 "result=reverted reason=\"the client did not confirm it"))
      << daemon->Log();
  EXPECT_EQ(Kept().size(), 2u);

  {
    InNs in(net.inside);
    EXPECT_TRUE(RevertToRevision(doc.link, 1)) << daemon->Log();
  }
  EXPECT_EQ(doc.link.LastVerdict().outcome, ChangeVerdict::Outcome::kKept);
  ASSERT_TRUE(Settled());
  uint16_t policy = 0;
  List(chain::kForward, &policy);
  EXPECT_EQ(policy, action::kAccept);
  kept = Kept();
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept.back().summary, "revert to revision 1: forward: policy block → accept");
}
}  // namespace kerneltest
