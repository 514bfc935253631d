// corvane-cli and a gateway's key: refused while unknown, trusted with
// --fingerprint or --accept-new and kept, a changed key and a known gateway
// without TLS refused, and the same results inside TLS as in the clear.
#include <gtest/gtest.h>

#include <filesystem>

#include "CliFixtures.h"
#include "link/GatewayTrust.h"

namespace {
using namespace clitest;
using testing_support::LoopbackAddress;
using testing_support::TestDaemon;

// A run as the daemon's user with a configuration of the test's own.
CliRun In(const TempDir& config, const TestDaemon& d, std::vector<std::string> args) {
  CliRun run = As(d, std::move(args));
  run.env["XDG_CONFIG_HOME"] = config.Path();
  return run;
}

std::string Pinned(const TempDir& config, const TestDaemon& d) {
  return KnownGateways(config.Path() + "/corvane/known-gateways").Find(d.Address() + ":9500");
}

const std::string kOtherKey = "SHA256:" + std::string(43, 'A');
}  // namespace

TEST(CliTrust, AnUnknownKeyIsRefusedUntilGivenOrAcceptedOnFirstUse) {
  auto d = Daemon(LoopbackAddress());
  ASSERT_TRUE(d->Start()) << d->Log();
  const std::string key = d->Fingerprint();
  const std::string host = d->Address();
  TempDir config;
  const CliResult unknown = RunCorvaneCli(In(config, *d, {"list", host, "input"}));
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.out, "");
  EXPECT_NE(unknown.err.find(host + ": the gateway's key " + key + " is not known yet"),
            std::string::npos)
      << unknown.err;
  const CliResult other = RunCorvaneCli(In(config, *d, {"list", host, "--fingerprint", kOtherKey}));
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.err.find("not the " + kOtherKey + " given with --fingerprint"), std::string::npos)
      << other.err;
  EXPECT_EQ(Pinned(config, *d), "");
  EXPECT_FALSE(AnyoneLoggedIn(*d)) << d->Log();

  const CliResult given = RunCorvaneCli(In(config, *d, {"list", host, "--fingerprint", key}));
  EXPECT_EQ(given.status, 0) << given.err;
  EXPECT_EQ(given.err, host + ":9500: trusting the gateway's key " + key + " from now on\n");
  EXPECT_EQ(Pinned(config, *d), key);
  const CliResult again = RunCorvaneCli(In(config, *d, {"list", host}));
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(again.out, given.out);

  TempDir fresh;
  const CliResult accepted = RunCorvaneCli(In(fresh, *d, {"list", host, "--accept-new", "-q"}));
  EXPECT_EQ(accepted.status, 0) << accepted.err;
  EXPECT_EQ(accepted.err, "");
  EXPECT_EQ(Pinned(fresh, *d), key);

  for (const auto& bad : std::vector<std::vector<std::string>>{
           {"list", host, "--fingerprint", "MD5:00"},
           {"list", host, "--clear", "--accept-new"}}) {
    const CliResult usage = RunCorvaneCli(In(fresh, *d, bad));
    EXPECT_EQ(usage.status, 2) << usage.err;
  }
}

// A different key at a known gateway (to the client, the same as a man in
// the middle with a key of its own) is refused even with --accept-new; the
// new key given on purpose is trusted instead. A known gateway that stopped
// offering TLS is refused unless --clear says to speak in the clear.
TEST(CliTrust, AChangedKeyOrAGatewayWithoutTlsIsRefused) {
  auto d = Daemon(LoopbackAddress());
  ASSERT_TRUE(d->Start()) << d->Log();
  const std::string host = d->Address();
  const std::string config = TrustingConfig(*d);
  d->Stop();
  std::filesystem::remove(d->KeyPath());
  ASSERT_TRUE(d->Start()) << d->Log();
  const std::string key = d->Fingerprint();
  for (const auto& extra : std::vector<std::string>{"--yes", "--accept-new"}) {
    const CliResult changed = RunCorvaneCli(As(*d, {"list", host, extra}));
    EXPECT_EQ(changed.status, 1);
    EXPECT_NE(changed.err.find("THE GATEWAY'S KEY HAS CHANGED"), std::string::npos) << changed.err;
    EXPECT_NE(changed.err.find("--fingerprint " + key), std::string::npos) << changed.err;
  }
  EXPECT_EQ(RunCorvaneCli(As(*d, {"list", host, "--fingerprint", key, "-q"})).status, 0);
  EXPECT_EQ(RunCorvaneCli(As(*d, {"list", host})).status, 0);

  d->Stop();
  d->Options().extraArgs = {"--tls", "off"};
  ASSERT_TRUE(d->Start()) << d->Log();
  const CliResult stripped = RunCorvaneCli(As(*d, {"list", host}));
  EXPECT_EQ(stripped.status, 1);
  EXPECT_NE(stripped.err.find("offered encryption before and now does not"), std::string::npos)
      << stripped.err;
  EXPECT_NE(stripped.err.find("--clear"), std::string::npos) << stripped.err;
  EXPECT_EQ(RunCorvaneCli(As(*d, {"list", host, "--clear"})).status, 0);
}

// Inside TLS a pull and a listing give the same bytes as in the clear, and
// the whole password counts there; in the clear only its first 8
// characters do, and a user with the yescrypt hash alone cannot log in.
TEST(CliTrust, InsideTlsTheResultsAreTheSameAndTheWholePasswordCounts) {
  const std::string password = "a passphrase of some length";
  const std::string almost = "a passphrase of some lengtH";
  auto d = Daemon(LoopbackAddress(), DocumentBytes("state", *SampleFirewall()));
  d->Options().password = password;
  d->Options().modernHash = true;
  ASSERT_TRUE(d->Start()) << d->Log();
  const std::string host = d->Address();
  TempDir files;
  CliResult r[2][2];  // [clear][pull, list]
  for (int clear = 0; clear < 2; ++clear) {
    std::vector<std::string> pull = {"pull", host, files.File(clear ? "clear.cvn" : "tls.cvn")};
    std::vector<std::string> list = {"list", host, "--format", "json"};
    if (clear) pull.push_back("--clear"), list.push_back("--clear");
    r[clear][0] = RunCorvaneCli(As(*d, pull));
    r[clear][1] = RunCorvaneCli(As(*d, list));
    EXPECT_EQ(r[clear][0].status, 0) << r[clear][0].err;
    EXPECT_EQ(r[clear][1].status, 0) << r[clear][1].err;
    CliRun wrong = As(*d, {"list", host});
    if (clear) wrong.args.push_back("--clear");
    wrong.env["CORVANE_PASSWORD"] = almost;
    const CliResult w = RunCorvaneCli(wrong);
    EXPECT_EQ(w.status, clear ? 0 : 1) << w.err;
  }
  EXPECT_EQ(files.Read("tls.cvn"), files.Read("clear.cvn"));
  EXPECT_EQ(r[1][1].out, r[0][1].out);
  EXPECT_NE(d->Log().find("TLS started"), std::string::npos) << d->Log();

  auto modern = Daemon(LoopbackAddress());
  modern->Options().legacyHash = false;
  modern->Options().modernHash = true;
  ASSERT_TRUE(modern->Start()) << modern->Log();
  EXPECT_EQ(RunCorvaneCli(As(*modern, {"list", modern->Address()})).status, 0);
  const CliResult clear = RunCorvaneCli(As(*modern, {"list", modern->Address(), "--clear"}));
  EXPECT_EQ(clear.status, 1);
  EXPECT_NE(clear.err.find("Server does not identify you"), std::string::npos) << clear.err;
}
