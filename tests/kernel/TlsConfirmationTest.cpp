// Confirmation over a new connection when the session runs inside TLS: the
// confirming connection starts TLS too, and under tls = required the daemon
// takes no token in the clear.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "Gateway.h"
#include "app/ScopedHook.h"
#include "link/GatewayTrust.h"
#include "link/LinkPrompts.h"
#include "link/TokenConfirmation.h"
#include "proto/Capability.h"
#include "proto/Packet.h"
#include "proto/Vocabulary.h"

namespace kerneltest {
namespace {
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The answer's code to a token presented in the clear as a new
// connection's first request; 0 when none came.
uint8_t PresentInTheClear(const ChangeToken& token) {
  const int fd = testing_support::ConnectTo(Topology::kGatewayInside);
  if (fd < 0) return 0;
  uint8_t buf[packet::kRecvBuffer];
  uint8_t answer = 0;
  if (recv(fd, buf, packet::kMinimum, MSG_WAITALL) == static_cast<ssize_t>(packet::kMinimum)) {
    uint8_t out[packet::kSendBuffer];
    const size_t n = EncodeRequest(*TokenRequest(token), out);
    if (send(fd, out, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n) &&
        recv(fd, buf, packet::kMinimum, MSG_WAITALL) == static_cast<ssize_t>(packet::kMinimum))
      answer = buf[0];
  }
  close(fd);
  return answer;
}

// The administrator trusts the gateway's key on first use.
class TrustOnFirstUse {
 public:
  ~TrustOnFirstUse() {
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
  }

 private:
  static std::string MakeDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "corvane-kernel-trust-XXXXXX").string();
    return mkdtemp(pattern.data()) ? pattern : std::string();
  }
  static TrustPolicy AcceptNew() {
    TrustPolicy p;
    p.acceptNew = true;
    return p;
  }
  const std::string m_dir = MakeDir();
  KnownGatewaysTrust m_trust{KnownGateways(m_dir + "/known-gateways"), AcceptNew()};
  ScopedHook<IGatewayTrust*> m_installed{CurrentLinkPrompts().trust, &m_trust};
};

class TlsConfirmation : public GatewayTest {
 protected:
  bool ByToken() const override { return true; }
  const char* ConfirmSeconds() const override { return "2"; }
  void Configure(testing_support::TestDaemonOptions& o) override {
    o.modernHash = true;
    o.extraArgs.insert(o.extraArgs.end(), {"--tls", "required"});
  }
  bool SetPolicyInside(uint16_t chain, uint16_t policy) {
    InNs in(net.inside);
    return SetPolicy(chain, policy, &doc);
  }
  TrustOnFirstUse trust;  // installed before SetUp connects
};

// Without TLS on the confirming connection, tls = required would refuse its
// token and the change would go back.
TEST_F(TlsConfirmation, AChangeOfASessionInsideTlsIsConfirmedInsideTlsAndKept) {
  ASSERT_TRUE(doc.link.Secure());
  ASSERT_TRUE(doc.link.ConfirmsByToken());
  EXPECT_TRUE(SetPolicyInside(chain::kForward, action::kBlock)) << daemon->Log();
  EXPECT_EQ(doc.link.LastVerdict().outcome, ChangeVerdict::Outcome::kKept);
  EXPECT_TRUE(Settled());
  const std::string log = daemon->Log();
  EXPECT_NE(log.find("kept the last change: confirmed over a new connection"), std::string::npos)
      << log;
  EXPECT_EQ(Count(log, "TLS started"), 2u) << log;  // the session and its confirmation
  EXPECT_EQ(log.find("outside TLS"), std::string::npos) << log;
}

// The refusal comes before the token is looked at: under tls = optional the
// same token is looked up (and known to no change).
TEST_F(TlsConfirmation, UnderRequiredATokenInTheClearIsRefusedUnlooked) {
  ChangeToken token;
  token.fill(0x5A);
  {
    InNs in(net.inside);
    EXPECT_EQ(PresentInTheClear(token), code::kNotAllowed);
  }
  EXPECT_TRUE(daemon->WaitForLog("a change's token outside TLS refused (tls = required)"))
      << daemon->Log();
  EXPECT_EQ(daemon->Log().find("belongs to no recent change"), std::string::npos) << daemon->Log();
}

class ClearConfirmation : public GatewayTest {
 protected:
  bool ByToken() const override { return true; }
};

TEST_F(ClearConfirmation, UnderOptionalATokenInTheClearIsLookedUp) {
  ChangeToken token;
  token.fill(0x5A);
  {
    InNs in(net.inside);
    EXPECT_EQ(PresentInTheClear(token), code::kRefused);
  }
  EXPECT_TRUE(daemon->WaitForLog("a token that belongs to no recent change")) << daemon->Log();
}
}  // namespace
}  // namespace kerneltest
