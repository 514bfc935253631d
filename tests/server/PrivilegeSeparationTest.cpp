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

#include <fcntl.h>
#include <pwd.h>

#include <filesystem>
#include <fstream>

#include "DaemonProcess.h"
#include "RawClient.h"
#include "server/NetworkHalf.h"
#include "support/TestDaemon.h"

using corvaned::ChooseNetworkUser;
using corvaned::EnterNetworkHalf;
using corvaned::kSanitizerBuild;
using testing_support::TestDaemon;

namespace {
// Most cases start a real daemon through TestDaemon, break or inspect one half from outside, and
// judge the outcome by exit status, log text and /proc. TakeChannel borrows the daemon's own
// socket so that a test can speak as the network half, while Status and Ids turn /proc/PID/status
// into strings to compare. Two cases go another way: one forks and enters the network half
// directly, the other runs corvaned with arguments it must refuse before starting it as root.
// Cases that depend on root's powers skip themselves elsewhere.
bool ExitedWith(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

// The network half's end of the channel, taken from it (root may).
int TakeChannel(pid_t daemon) {
  // pidfd_getfd duplicates a descriptor of another process into this one. The daemon's own copy
  // stays open, so closing ours later does not look like a hangup to the privileged part.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, daemon, 0));
  if (pidfd < 0) return -1;
  int taken = -1;
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(daemon) + "/fd")) {
    const std::string target = std::filesystem::read_symlink(e.path()).string();
    // Socket links read "socket:[inode]"; rfind from position 0 is a prefix test, so files and
    // pipes are passed over without being duplicated.
    if (target.rfind("socket:", 0) != 0) continue;
    const int fd = static_cast<int>(syscall(SYS_pidfd_getfd, pidfd, std::stoi(e.path().filename().string()), 0));
    int domain = 0;
    socklen_t len = sizeof domain;
    // The link text does not tell a TCP socket from the channel, so the domain decides. The first
    // AF_UNIX socket found is taken, which relies on no other one being listed before the channel.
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
  // A daemon that itself died of a signal fails this too, because ExitedWith demands a normal
  // exit.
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
  // Until its parent dies the privileged part is no child of this process, and waitpid would
  // return -1. That value also ends the loop below and then fails the comparison with part.
  d.Kill();
  int status = 0;
  pid_t ended = 0;
  // 4000 attempts of 5 ms bound the wait at about 20 seconds, so a part that never ends fails the
  // test instead of hanging it.
  for (int attempt = 0; attempt < 4000 && ended == 0; ++attempt) {
    ended = waitpid(part, &status, WNOHANG);
    if (ended == 0) usleep(5000);
  }
  // The setting belongs to the whole process. It is cleared before the assertions below, since a
  // failed ASSERT_EQ returns at once and would leave it on for later tests.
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
  // The first four bytes are the length, lowest byte first: 3, and exactly three bytes follow. The
  // frame is thus complete, and it is the body that gets refused, not a short read.
  const uint8_t garbage[] = {3, 0, 0, 0, 0xEE, 0xEE, 0xEE};
  // Sent from the daemon's end, the bytes reach the privileged part as if the network half had
  // written them. MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would
  // kill the test.
  ASSERT_EQ(send(channel, garbage, sizeof garbage, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof garbage));
  close(channel);
  const int status = d.WaitForEnd(20);
  EXPECT_TRUE(ExitedWith(status, 1)) << status << "\n" << d.Log();
  // Both lines are needed to show the order of events: the privileged part refuses and exits with
  // 1, then the daemon notices that exit and stops with 1 as well.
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
  // Signal 0 delivers nothing and only asks whether the process exists. A zombie still counts as
  // existing, so this also needs the part to have been reaped.
  EXPECT_NE(kill(part, 0), 0) << "the privileged part outlived the daemon";
  // The failure lines looked for in the tests above start with this prefix; an orderly stop must
  // log none.
  EXPECT_EQ(d.Log().find("privileged part: "), std::string::npos) << d.Log();
}

namespace {
// One "Key:\tvalue" line of /proc/PID/status, the value only.
std::string Status(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + ":", 0) == 0) {
      // The search starts after the colon: for "Uid:\t0\t0\t0\t0" that is index 4, and the value
      // begins at 5. Trailing blanks go, as after the Groups list, but inner tabs stay because Ids
      // expects them.
      const auto first = line.find_first_not_of(" \t", key.size() + 1);
      return line.substr(first, line.find_last_not_of(" \t") + 1 - first);
    }
  // A vanished process or an unknown key gives a value that matches no expectation, so the check
  // fails readably.
  return "?";
}

// The kernel lists the real, effective, saved and filesystem id, so 65534 gives that number four
// times. Comparing all four catches a saved id of 0, through which root could be regained.
std::string Ids(uid_t id) {
  const std::string n = std::to_string(id);
  return n + "\t" + n + "\t" + n + "\t" + n;
}
}  // namespace

TEST(PrivilegeSeparation, TheNetworkHalfRunsAsItsUserInAnEmptyRootWithoutPrivileges) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, as corvaned is started";
  const passwd* user = getpwnam(TestDaemon::kNetworkUser);
  ASSERT_NE(user, nullptr);
  TestDaemon d;
  ASSERT_TRUE(d.Start()) << d.Log();
  // It gives up root once it listens, a moment after it says so.
  ASSERT_TRUE(d.WaitForLog("network half: ")) << d.Log();
  const pid_t net = d.Pid();
  EXPECT_EQ(Status(net, "Uid"), Ids(user->pw_uid));
  EXPECT_EQ(Status(net, "Gid"), Ids(user->pw_gid));
  // Exactly one group: any supplementary group kept from root would show up here.
  EXPECT_EQ(Status(net, "Groups"), std::to_string(user->pw_gid));
  EXPECT_EQ(Status(net, "CapEff"), "0000000000000000");
  EXPECT_EQ(Status(net, "CapPrm"), "0000000000000000");
  // An empty bounding set matters besides the other two, as it limits what running a program could
  // grant.
  EXPECT_EQ(Status(net, "CapBnd"), "0000000000000000");
  EXPECT_EQ(Status(net, "NoNewPrivs"), "1");
  const pid_t part = d.PrivilegedPid();
  EXPECT_EQ(Status(part, "Uid"), Ids(0)) << "the privileged part keeps root's files";
  EXPECT_EQ(Status(part, "CapEff"), "0000000000000000") << "the memory backend needs no capability";
  if (kSanitizerBuild) GTEST_SKIP() << "a sanitizer build keeps its root and runs unfiltered";
  // Mode 2 is a seccomp filter; 0 would mean none.
  EXPECT_EQ(Status(net, "Seccomp"), "2");
  const std::string root = std::filesystem::read_symlink("/proc/" + std::to_string(net) + "/root");
  EXPECT_NE(root.find("/corvaned-empty-"), std::string::npos) << root;
  // The kernel adds this mark to the link once the directory has been removed, and nothing can be
  // created in a removed directory.
  EXPECT_NE(root.find("(deleted)"), std::string::npos) << root;
  EXPECT_NE(d.Log().find("network half: user " + std::string(TestDaemon::kNetworkUser) +
                         " (uid " + std::to_string(user->pw_uid) +
                         "), an empty root directory, no capabilities, a system call filter"),
            std::string::npos)
      << d.Log();
}

// What a network half that was taken over could still do: nothing on files,
// programs or new sockets.
TEST(NetworkHalf, OnceEnteredItCanOpenMakeOrRunNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, as corvaned is started";
  const std::string secret = std::filesystem::temp_directory_path() /
                             ("root-only-" + std::to_string(getpid()));
  std::ofstream(secret) << "secret\n";
  std::filesystem::permissions(secret, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_write);
  // Entering the network half cannot be undone, so a child does it and the test process keeps its
  // root.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::string error;
    const auto user = ChooseNetworkUser(std::string(TestDaemon::kNetworkUser), error);
    // 100 cannot be mistaken for a finding: the bits below add up to 31 at most.
    if (!user || !EnterNetworkHalf(*user, error)) _exit(100);
    int failed = 0;
    if (open(secret.c_str(), O_RDONLY) >= 0) failed |= 1;
    // Unlike the secret, this file is readable by everyone, so file permissions alone would not
    // refuse it.
    if (open("/etc/passwd", O_RDONLY) >= 0) failed |= 2;
    if (open("made-here", O_WRONLY | O_CREAT, 0600) >= 0) failed |= 4;
    char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
    execv(argv[0], argv);
    if (socket(AF_INET, SOCK_STREAM, 0) >= 0 && !kSanitizerBuild) failed |= 8;
    if (setuid(0) == 0) failed |= 16;
    // The bits combine: a child that read the secret and made a socket exits with 9. _exit keeps
    // the forked copy from running the test program's own exit handlers.
    _exit(failed);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  std::filesystem::remove(secret);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1 read a root-only file, 2 named a file outside, 4 made a "
                                       "file, 8 made a socket, 16 became root again, 100 failed";
}

TEST(PrivilegeSeparation, StartedAsRootItRunsTheNetworkHalfAsRootOnlyWhenToldTo) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, as corvaned is started";
  TestDaemon d;  // for its directory and address
  const std::vector<std::string> base = {"--users", d.UsersPath(), "--listen",
                                         d.Address() + ":9500"};
  const struct {
    std::vector<std::string> more;
    std::string said;
  } cases[] = {
      {{"--user", "no-such-user-i20"}, "corvaned: --user no-such-user-i20: there is no such user\n"},
      {{}, "corvaned: refusing to run the network half as root: there is no user corvaned (the "
           "corvaned package makes it); give --user NAME, or --user root to run it as root on "
           "purpose\n"},
  };
  for (const auto& c : cases) {
    if (c.more.empty() && getpwnam("corvaned")) continue;  // it would run as that user
    std::vector<std::string> args = base;
    args.insert(args.end(), c.more.begin(), c.more.end());
    const DaemonRun r = RunCorvanedToEnd(args);
    EXPECT_EQ(r.status, 1) << r.err;
    // The whole of stderr is compared, so an extra line fails as well.
    EXPECT_EQ(r.err, c.said);
  }
  // Options are set before Start, the first time d itself runs; the loop above only borrowed its
  // users file and address.
  d.Options().extraArgs = {"--user", "root"};
  ASSERT_TRUE(d.Start()) << d.Log();
  ASSERT_TRUE(d.WaitForLog("network half: ")) << d.Log();
  EXPECT_EQ(Status(d.Pid(), "Uid"), Ids(0));
  // Keeping uid 0 on request does not keep the capabilities; those are given up either way.
  EXPECT_EQ(Status(d.Pid(), "CapEff"), "0000000000000000");
  EXPECT_NE(d.Log().find("network half: root (--user root)"), std::string::npos) << d.Log();
}
