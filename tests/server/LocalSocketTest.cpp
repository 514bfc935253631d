// The local socket: its peers are local users the kernel names, so users of
// an SSH tunnel have budgets of their own, and only the allowed group gets in.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "RawClient.h"
#include "proto/LoginHash.h"
#include "proto/Vocabulary.h"
#include "support/TestDaemon.h"

using testing_support::TestDaemon;

namespace {
constexpr gid_t kGroup = 42323;

// In a child run as uid (with group as its only group): connects to the
// socket and tries each password in turn, one connection each; returns the
// first reply code of each login ("W" for a greeting refused), as letters.
std::string AsLocalUser(const std::string& socketPath, uid_t uid, gid_t group,
                        const std::vector<std::string>& passwords) {
  int fds[2];
  if (pipe(fds) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string out;
    if (setgroups(1, &group) != 0 || setgid(group) != 0 || setuid(uid) != 0) {
      out = "no user";
    } else {
      for (const std::string& password : passwords) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        socketPath.copy(addr.sun_path, sizeof addr.sun_path - 1);
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
          out += 'C';
          close(fd);
          continue;
        }
        RawClient c(fd);
        const uint8_t greeting = c.ReadCode();
        if (greeting != code::kWelcome) {
          out += greeting == code::kNotAllowed ? 'N' : '?';
          continue;
        }
        const std::string text = LoginText("admin", password);
        c.Send(kind::kLogin, 0, 0, text.data(), text.size());
        const uint8_t reply = c.ReadCode();
        out += reply == code::kLoggedIn ? 'L' : reply == code::kRefused ? 'R' : '?';
      }
    }
    [[maybe_unused]] const ssize_t w = write(fds[1], out.data(), out.size());
    _exit(0);
  }
  close(fds[1]);
  std::string out;
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return out;
}
}  // namespace

TEST(LocalSocket, TwoLocalUsersHaveBudgetsOfTheirOwnAndOthersAreNotAllowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as other local users";
  TestDaemon d;
  const std::string path = d.Dir() + "/corvaned.sock";
  chmod(d.Dir().c_str(), 0711);  // the users may reach the socket
  d.Options().extraArgs = {"--local-socket", path, "--local-group", std::to_string(kGroup),
                           "--login-budget", "2", "--login-window", "3600"};
  ASSERT_TRUE(d.Start()) << d.Log();
  // The first uses up its budget: its right password is then refused unchecked.
  EXPECT_EQ(AsLocalUser(path, 42001, kGroup, {"guess1", "guess2", "secret"}), "RRR") << d.Log();
  // The second, arriving the same way, logs in as ever.
  EXPECT_EQ(AsLocalUser(path, 42002, kGroup, {"secret"}), "L") << d.Log();
  // Not of the group: the socket's mode keeps it out, and were the socket
  // opened to everyone, the daemon would tell it that it is not allowed.
  EXPECT_EQ(AsLocalUser(path, 42003, 42003, {"secret"}), "C") << d.Log();
  chmod(path.c_str(), 0666);
  EXPECT_EQ(AsLocalUser(path, 42003, 42003, {"secret"}), "N") << d.Log();
  // The refusal is logged after it was sent.
  EXPECT_TRUE(d.WaitForLog("uid 42003: connection refused, not root")) << d.Log();
  const std::string log = d.Log();
  EXPECT_NE(log.find("listening on " + path + " for local users"), std::string::npos) << log;
  EXPECT_NE(log.find("admin@uid 42002: login accepted"), std::string::npos) << log;
  EXPECT_NE(log.find("uid 42001: too many failed logins"), std::string::npos) << log;
  // Over TCP, 127.0.0.1's budget is untouched by them.
  RawClient tcp(d.Address());
  EXPECT_TRUE(tcp.GreetAndLogin("admin", "secret"));
}
