// A real corvaned and its privileged part: losing either half, or a frame
// on their channel that cannot be trusted, ends the other at once with a
// failure and a log line saying why, so that a supervisor starts it again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "RawClient.h"
#include "support/TestDaemon.h"

using testing_support::TestDaemon;

namespace {
bool ExitedWith(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

// The network half's end of the channel, taken from it (root may).
int TakeChannel(pid_t daemon) {
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, daemon, 0));
  if (pidfd < 0) return -1;
  int taken = -1;
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(daemon) + "/fd")) {
    const std::string target = std::filesystem::read_symlink(e.path()).string();
    if (target.rfind("socket:", 0) != 0) continue;
    const int fd = static_cast<int>(syscall(SYS_pidfd_getfd, pidfd, std::stoi(e.path().filename().string()), 0));
    int domain = 0;
    socklen_t len = sizeof domain;
    if (fd >= 0 && getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &len) == 0 && domain == AF_UNIX) {
      taken = fd;
      break;
    }
    if (fd >= 0) close(fd);
  }
  close(pidfd);
  return taken;
}
}  // namespace

TEST(PrivilegeSeparation, KillingThePrivilegedPartEndsTheDaemonWithAFailure) {
  TestDaemon d;
  ASSERT_TRUE(d.Start()) << d.Log();
  const pid_t part = d.PrivilegedPid();
  ASSERT_GT(part, 0);
  ASSERT_EQ(kill(part, SIGKILL), 0);
  const int status = d.WaitForEnd(20);
  EXPECT_TRUE(ExitedWith(status, 1)) << status << "\n" << d.Log();
  EXPECT_NE(d.Log().find("the privileged part of corvaned was killed by signal 9 (Killed); stopping"),
            std::string::npos)
      << d.Log();
}

TEST(PrivilegeSeparation, KillingTheNetworkHalfEndsThePrivilegedPartWithAFailure) {
  // The orphaned privileged part comes to this process, which can then see how it ended.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  TestDaemon d;
  ASSERT_TRUE(d.Start()) << d.Log();
  const pid_t part = d.PrivilegedPid();
  ASSERT_GT(part, 0);
  d.Kill();
  int status = 0;
  pid_t ended = 0;
  for (int attempt = 0; attempt < 4000 && ended == 0; ++attempt) {
    ended = waitpid(part, &status, WNOHANG);
    if (ended == 0) usleep(5000);
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  ASSERT_EQ(ended, part);
  EXPECT_TRUE(ExitedWith(status, 1)) << status;
  EXPECT_TRUE(d.WaitForLog("privileged part: the network half of corvaned is gone; ending")) << d.Log();
}

TEST(PrivilegeSeparation, AMalformedFrameOnTheChannelEndsBothHalves) {
  TestDaemon d;
  ASSERT_TRUE(d.Start()) << d.Log();
  const int channel = TakeChannel(d.Pid());
  ASSERT_GE(channel, 0) << "needs root for pidfd_getfd";
  const uint8_t garbage[] = {3, 0, 0, 0, 0xEE, 0xEE, 0xEE};
  ASSERT_EQ(send(channel, garbage, sizeof garbage, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof garbage));
  close(channel);
  const int status = d.WaitForEnd(20);
  EXPECT_TRUE(ExitedWith(status, 1)) << status << "\n" << d.Log();
  const std::string log = d.Log();
  EXPECT_NE(log.find("privileged part: a malformed request; ending"), std::string::npos) << log;
  EXPECT_NE(log.find("the privileged part of corvaned exited with status 1; stopping"), std::string::npos) << log;
}

TEST(PrivilegeSeparation, AStoppedDaemonStopsItsPrivilegedPartInOrder) {
  TestDaemon d;
  ASSERT_TRUE(d.Start()) << d.Log();
  const pid_t part = d.PrivilegedPid();
  ASSERT_GT(part, 0);
  EXPECT_EQ(d.Stop(), 0) << d.Log();
  EXPECT_NE(kill(part, 0), 0) << "the privileged part outlived the daemon";
  EXPECT_EQ(d.Log().find("privileged part: "), std::string::npos) << d.Log();
}
