// A real corvaned under hostile load stays available to its users: sockets
// that never log in, parallel guessing and a machine short of threads or
// descriptors cost the attacker's connections only.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <filesystem>
#include <set>
#include <thread>

#include "RawClient.h"
#include "proto/LoginHash.h"
#include "proto/Vocabulary.h"
#include "support/Loopback.h"
#include "support/TestDaemon.h"

using testing_support::LoopbackNet;
using testing_support::TestDaemon;

namespace {
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Logs in once Start()'s own probe has closed, retrying for the moment the
// daemon may still count it.
std::unique_ptr<RawClient> LoggedIn(const TestDaemon& d, const std::string& source = {}) {
  if (!d.WaitForLog("connection closed: ")) return nullptr;
  for (int attempt = 0; attempt < 200; ++attempt) {
    auto c = std::make_unique<RawClient>(d.Address(), source);
    if (c->GreetAndLogin("admin", "secret")) return c;
  }
  return nullptr;
}

// A login attempt; the first reply's code, 0 when the connection was refused.
uint8_t TryLogin(const std::string& address, const std::string& source, const std::string& password) {
  RawClient c(address, source);
  if (c.ReadCode() != code::kWelcome) return 0;
  const std::string text = LoginText("admin", password);
  if (!c.Send(kind::kLogin, 0, 0, text.data(), text.size())) return 0;
  return c.ReadCode();
}
}  // namespace

TEST(HostileLoad, SixtyFourIdleSocketsFromOneAddressDoNotStopALoginFromAnother) {
  TestDaemon d;
  ASSERT_TRUE(d.Start()) << d.Log();
  const std::string idler = LoopbackNet().Host(100), user = LoopbackNet().Host(5);
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < 64; ++i) idle.push_back(std::make_unique<RawClient>(d.Address(), idler));
  // Those admitted were greeted; the rest were closed at once, unserved.
  size_t greeted = 0;
  for (auto& c : idle) greeted += c->ReadCode() == code::kWelcome ? 1 : 0;
  EXPECT_EQ(greeted, 16u);
  EXPECT_TRUE(LoggedIn(d, user)) << d.Log();
  EXPECT_NE(d.Log().find(idler + ": connection refused, too many connections from this address "
                         "that have not logged in"),
            std::string::npos);
  // Reported once, not once per refusal.
  EXPECT_EQ(Count(d.Log(), idler + ": connection refused"), 1u) << d.Log();
}

TEST(HostileLoad, ALoginMustBeCompleteSoonAfterConnecting) {
  TestDaemon d;
  d.Options().extraArgs = {"--login-timeout", "0.3", "--idle-timeout", "60", "--packet-timeout", "60"};
  ASSERT_TRUE(d.Start()) << d.Log();
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {{"silent", ""}, {"a login that trickles", std::string("\x01\x00\x00", 3)}};
  for (const auto& c : cases) {
    RawClient stalled(d.Address());
    ASSERT_EQ(stalled.ReadCode(), code::kWelcome) << c.name;
    ASSERT_TRUE(stalled.SendRaw(c.bytes)) << c.name;
    EXPECT_TRUE(stalled.SeesClose()) << c.name;
  }
  EXPECT_EQ(Count(d.Log(), "connection closed: login not completed in time"), 2u) << d.Log();
  // Logged in, the long idle limit applies.
  auto user = LoggedIn(d);
  ASSERT_TRUE(user);
  EXPECT_TRUE(user->Simple(kind::kSetPolicy, chain::kInput, action::kAccept));
}

TEST(HostileLoad, ParallelGuessesFromOneAddressGetOnlyTheirBudgetChecked) {
  TestDaemon d;
  d.Options().extraArgs = {"--login-budget", "5", "--login-window", "3600"};
  ASSERT_TRUE(d.Start()) << d.Log();
  const std::string attacker = LoopbackNet().Host(7), elsewhere = LoopbackNet().Host(1);
  std::vector<std::thread> guessers;
  std::atomic<int> accepted{0};
  for (int i = 0; i < 64; ++i)
    guessers.emplace_back([&, i] {
      if (TryLogin(d.Address(), attacker, "guess" + std::to_string(i)) == code::kLoggedIn) ++accepted;
    });
  for (auto& t : guessers) t.join();
  EXPECT_EQ(accepted, 0);
  EXPECT_EQ(Count(d.Log(), "login refused for user"), 5u) << d.Log();
  // The right password from the throttled address is refused unchecked, like any guess.
  EXPECT_EQ(TryLogin(d.Address(), attacker, "secret"), code::kRefused);
  EXPECT_EQ(Count(d.Log(), "login refused for user"), 5u);
  EXPECT_EQ(Count(d.Log(), "too many failed logins from this address"), 1u) << d.Log();
  // Another network logs in as ever.
  EXPECT_EQ(TryLogin(d.Address(), elsewhere, "secret"), code::kLoggedIn);
}

TEST(HostileLoad, AConnectionWithoutAThreadIsRefusedAndTheNextIsServed) {
  TestDaemon d;
  d.Options().extraArgs = {"--max-threads", "1"};
  ASSERT_TRUE(d.Start()) << d.Log();
  auto first = LoggedIn(d);
  ASSERT_TRUE(first) << d.Log();
  RawClient refused(d.Address());
  EXPECT_EQ(refused.ReadCode(), 0);
  EXPECT_NE(d.Log().find("connection refused, no thread for it"), std::string::npos) << d.Log();
  ASSERT_TRUE(first->Send(kind::kEnd));
  EXPECT_EQ(first->ReadCode(), code::kDone);
  EXPECT_TRUE(first->SeesClose());
  RawClient next(d.Address());
  EXPECT_TRUE(next.GreetAndLogin("admin", "secret")) << d.Log();
}

TEST(HostileLoad, NoDescriptorLeftRefusesThatConnectionAndTheDaemonServesOn) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers check that memory is readable through a pipe of their
  // own, which a full descriptor table refuses: UndefinedBehaviorSanitizer
  // then takes every virtual call it has not seen before for a bad one.
  GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own";
#endif
  TestDaemon d;
  // Its network half stays uid 0, so that this test may change its limit
  // without CAP_SYS_RESOURCE.
  d.Options().extraArgs = {"--user", "root"};
  ASSERT_TRUE(d.Start()) << d.Log();
  auto user = LoggedIn(d);
  ASSERT_TRUE(user);
  const pid_t pid = d.Pid();
  // Only the listening socket, the user's and the channel to the privileged
  // part are left once Start()'s probe is closed.
  const auto sockets = [&] {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
      n += std::filesystem::read_symlink(e.path()).string().rfind("socket:", 0) == 0 ? 1 : 0;
    return n;
  };
  for (int attempt = 0; attempt < 1000 && sockets() != 3; ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(sockets(), 3u);
  // The lowest free descriptor number becomes the limit: the next one cannot be had.
  std::set<int> used;
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
    used.insert(std::stoi(e.path().filename().string()));
  rlim_t lowestFree = 0;
  while (used.count(static_cast<int>(lowestFree))) ++lowestFree;
  // The spare descriptor is an eventfd (the network half opens no file).
  const auto nulls = [&] {
    std::error_code gone;  // a descriptor closed meanwhile
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
      const auto target = std::filesystem::read_symlink(e.path(), gone);
      n += target == "/dev/null" || target == "anon_inode:[eventfd]" ? 1 : 0;
    }
    return n;
  };
  const size_t spareAndStandard = nulls();
  rlimit old{};
  ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, nullptr, &old), 0);
  const rlimit tight{lowestFree, old.rlim_max};
  ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, &tight, nullptr), 0);
  RawClient refused(d.Address());
  EXPECT_EQ(refused.ReadCode(), 0);
  EXPECT_TRUE(user->Simple(kind::kSetPolicy, chain::kInput, action::kAccept));
  // The spare descriptor is kept: every further connection is refused at
  // once too, a whole queue of them, and none is left waiting.
  std::vector<std::unique_ptr<RawClient>> queued;
  for (int i = 0; i < 40; ++i) queued.push_back(std::make_unique<RawClient>(d.Address()));
  for (auto& c : queued) EXPECT_TRUE(c->SeesClose());
  // (The loop closes it for an instant whenever the full table fails an accept.)
  for (int attempt = 0; attempt < 100 && nulls() != spareAndStandard; ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(nulls(), spareAndStandard);
  EXPECT_TRUE(user->Simple(kind::kSetPolicy, chain::kInput, action::kAccept));
  ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, &old, nullptr), 0);
  RawClient next(d.Address());
  EXPECT_TRUE(next.GreetAndLogin("admin", "secret")) << d.Log();
  EXPECT_NE(d.Log().find("connection refused, no descriptor for it"), std::string::npos) << d.Log();
}

TEST(HostileLoad, AReserveAsLargeAsTheLimitStillLetsAFirstUserIn) {
  TestDaemon d;
  d.Options().extraArgs = {"--max-connections", "2", "--reserved-connections", "2"};
  ASSERT_TRUE(d.Start()) << d.Log();
  EXPECT_TRUE(LoggedIn(d)) << d.Log();
}

TEST(HostileLoad, AFloodOfConnectionsThatNeverLogInIsLoggedAtABoundedRate) {
  TestDaemon d;
  ASSERT_TRUE(d.Start()) << d.Log();
  const std::string flooder = LoopbackNet().Host(42);
  for (int i = 0; i < 60; ++i) {
    RawClient c(d.Address(), flooder);
    ASSERT_EQ(c.ReadCode(), code::kWelcome);
  }
  // The flooder's last connection is closed before the user's comes.
  auto user = LoggedIn(d, LoopbackNet().Host(43));
  ASSERT_TRUE(user) << d.Log();
  EXPECT_EQ(Count(d.Log(), flooder + ": connection accepted"), 20u) << d.Log();
  EXPECT_LE(Count(d.Log(), flooder + ": connection closed"), 20u) << d.Log();
  EXPECT_TRUE(user->Simple(kind::kSetPolicy, chain::kInput, action::kAccept));
}
