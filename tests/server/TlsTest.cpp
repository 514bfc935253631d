// The daemon's side of TLS: what its greeting offers under each setting,
// spec clients served or refused, a password never taken in the clear, and
// the settings' refusals inside TLS.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include "RawClient.h"
#include "link/PacketStream.h"
#include "proto/Capability.h"
#include "proto/LoginHash.h"
#include "proto/TlsTransport.h"
#include "support/TestDaemon.h"

using testing_support::TestDaemon;

namespace {
std::string Greeting(RawClient& c) {
  uint8_t buf[packet::kMinimum];
  const ssize_t n = recv(c.Fd(), buf, sizeof buf, MSG_WAITALL);
  return n > 0 ? std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(n)) : "";
}

// Whether a greeting is marked and offers TLS: "tls", "no tls", or "unmarked".
std::string Offer(const std::string& greeting) {
  const auto* p = reinterpret_cast<const uint8_t*>(greeting.data());
  if (!capability::IsMarkedGreeting(p, greeting.size())) return "unmarked";
  return capability::GreetingFeatures(p, greeting.size()) & capability::kFeatureTls ? "tls"
                                                                                   : "no tls";
}

// The login a client without TLS sends, as anyone on the way can capture it.
std::string ClearLogin(const std::string& user, const std::string& password) {
  return PacketBytes(kind::kLogin, 0, 0, 1, LoginText(user, password));
}

// A client that starts TLS after the greeting and then speaks packets inside.
struct TlsClient {
  explicit TlsClient(const TestDaemon& d) : raw(d.Address()) {
    EXPECT_EQ(Offer(Greeting(raw)), "tls");
    EXPECT_TRUE(raw.Send(capability::kStartTls));
    std::string error;
    const auto wait = [this](bool forWriting, std::string& why) {
      const bool ready = AwaitSocket(raw.Fd(), forWriting, DefaultLinkWaits()) == ReadStatus::kPacket;
      if (!ready) why = "no answer";
      return ready;
    };
    tls = TlsTransport::Connect(raw.Fd(), 0, wait, error);
    EXPECT_TRUE(tls) << error;
  }
  bool Send(const std::string& bytes) {
    return tls && SendAll(*tls, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  // The code of the next packet inside; 0 when the daemon closed.
  uint8_t ReadCode() {
    uint8_t buf[packet::kRecvBuffer];
    return tls && ReadPacketWithin(*tls, buf, sizeof buf, DefaultLinkWaits()).Ok() ? buf[0] : 0;
  }
  RawClient raw;
  std::unique_ptr<TlsTransport> tls;
};

std::string PasswordLogin(const std::string& user, const std::string& password) {
  return PacketBytes(capability::kPasswordLogin, 0, 0, 1, user + '\n' + password);
}
}  // namespace

// optional (the default) offers TLS and serves a spec client as before; off
// gives the marked greeting without the bit; required refuses the spec
// client's login with 0x83 and says why in the log.
TEST(Tls, WhatEachSettingOffersAndHowASpecClientFares) {
  const struct {
    const char* tls;
    const char* offer;
    uint8_t answer;
  } rows[] = {
      {"optional", "tls", code::kLoggedIn},
      {"off", "no tls", code::kLoggedIn},
      {"required", "tls", code::kNotAllowed},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.tls);
    TestDaemon d;
    d.Options().extraArgs = {"--tls", row.tls};
    ASSERT_TRUE(d.Start()) << d.Log();
    RawClient c(d.Address());
    EXPECT_EQ(Offer(Greeting(c)), row.offer);
    ASSERT_TRUE(c.SendRaw(ClearLogin(d.User(), d.Password())));
    EXPECT_EQ(c.ReadCode(), row.answer);
    if (row.answer == code::kNotAllowed) {
      EXPECT_TRUE(c.SeesClose());
      EXPECT_TRUE(d.WaitForLog("login outside TLS refused (tls = required)")) << d.Log();
    }
  }
}

// A login captured in the clear (from a session under optional) is worth
// nothing once the gateway requires TLS, and legacy-login = no refuses it
// even inside TLS.
TEST(Tls, ACapturedClearLoginIsRefusedUnderTheHardenedSettings) {
  TestDaemon d;
  d.Options().modernHash = true;
  d.Options().extraArgs = {"--tls", "required"};
  ASSERT_TRUE(d.Start()) << d.Log();
  const std::string captured = ClearLogin(d.User(), d.Password());
  {
    RawClient replay(d.Address());
    Greeting(replay);
    ASSERT_TRUE(replay.SendRaw(captured));
    EXPECT_EQ(replay.ReadCode(), code::kNotAllowed);
  }
  {
    TlsClient inside(d);
    ASSERT_TRUE(inside.Send(captured));
    EXPECT_EQ(inside.ReadCode(), code::kLoggedIn);  // legacy-login = yes: the hash still counts
  }
  d.Stop();
  d.Options().extraArgs = {"--tls", "required", "--legacy-login", "no"};
  ASSERT_TRUE(d.Start()) << d.Log();
  {
    TlsClient inside(d);
    ASSERT_TRUE(inside.Send(captured));
    EXPECT_EQ(inside.ReadCode(), code::kRefused);
    EXPECT_EQ(inside.ReadCode(), 0);
  }
  EXPECT_TRUE(d.WaitForLog("login with the DES-based hash refused (legacy-login = no)"));
  TlsClient inside(d);
  ASSERT_TRUE(inside.Send(PasswordLogin(d.User(), d.Password())));
  EXPECT_EQ(inside.ReadCode(), code::kLoggedIn);
}

// A user with the DES-based hash alone (an older users file) logs in with
// the password inside TLS while legacy-login = yes, and not once it is no.
TEST(Tls, LegacyLoginNoLeavesUsersWithoutAModernHashOut) {
  for (const char* legacy : {"yes", "no"}) {
    SCOPED_TRACE(legacy);
    TestDaemon d;
    d.Options().extraArgs = {"--legacy-login", legacy};
    ASSERT_TRUE(d.Start()) << d.Log();
    TlsClient inside(d);
    ASSERT_TRUE(inside.Send(PasswordLogin(d.User(), d.Password())));
    EXPECT_EQ(inside.ReadCode(), std::string(legacy) == "yes" ? code::kLoggedIn : code::kRefused);
  }
}

// A password sent outside TLS closes the connection unchecked; kStartTls is
// an unknown request where TLS is off, and cannot start TLS twice.
TEST(Tls, NoPasswordIsTakenInTheClearAndTlsStartsOnlyWhereOffered) {
  TestDaemon d;
  d.Options().modernHash = true;
  ASSERT_TRUE(d.Start()) << d.Log();
  {
    RawClient c(d.Address());
    Greeting(c);
    ASSERT_TRUE(c.SendRaw(PasswordLogin(d.User(), d.Password())));
    EXPECT_TRUE(c.SeesClose());
    EXPECT_TRUE(d.WaitForLog("a password sent outside TLS"));
  }
  {
    TlsClient twice(d);
    ASSERT_TRUE(twice.Send(PacketBytes(capability::kStartTls, 0, 0, 0, "")));
    EXPECT_EQ(twice.ReadCode(), 0);
  }
  EXPECT_EQ(d.Log().find("login accepted"), std::string::npos);
  EXPECT_EQ(d.Log().find(d.Password()), std::string::npos) << "password in the log";
  d.Stop();
  d.Options().extraArgs = {"--tls", "off"};
  ASSERT_TRUE(d.Start()) << d.Log();
  RawClient c(d.Address());
  EXPECT_EQ(Offer(Greeting(c)), "no tls");
  ASSERT_TRUE(c.Send(capability::kStartTls));
  EXPECT_TRUE(c.SeesClose());
}
