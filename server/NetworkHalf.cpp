#include "server/NetworkHalf.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/UniqueFd.h"
#include "server/privsep/PrivilegeSeparation.h"

namespace corvaned {
namespace {
std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

bool LookUp(const std::string& name, passwd& entry, std::vector<char>& buffer) {
  passwd* found = nullptr;
  buffer.resize(16384);
  return getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 && found;
}

// A fresh directory, entered as the root and then removed: nothing can be
// made in it, not even by root, and nothing outside it can be named.
bool ShutInEmptyDirectory(std::string& error) {
  const UniqueFd parent(open("/tmp", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!parent.Valid()) return (error = Errno("cannot open /tmp")), false;
  char path[] = "/tmp/corvaned-empty-XXXXXX";
  if (!mkdtemp(path)) return (error = Errno("cannot make an empty directory in /tmp")), false;
  const bool entered = chdir(path) == 0 && chroot(".") == 0 && chdir("/") == 0;
  const int why = errno;
  unlinkat(parent.Get(), path + std::strlen("/tmp/"), AT_REMOVEDIR);
  if (!entered) {
    errno = why;
    error = Errno(std::string("cannot change the root directory to ") + path);
  }
  return entered;
}

bool BecomeUser(const NetworkUser& user, std::string& error) {
  if (setgroups(1, &user.gid) != 0) return (error = Errno("setgroups")), false;
  if (setgid(user.gid) != 0) return (error = Errno("setgid")), false;
  if (setuid(user.uid) != 0) return (error = Errno("setuid")), false;
  if (setuid(0) == 0 || geteuid() != user.uid || getegid() != user.gid)
    return (error = "the network half could still become root again"), false;
  return true;
}
}  // namespace

std::optional<NetworkUser> ChooseNetworkUser(const std::optional<std::string>& asked,
                                             std::string& error) {
  NetworkUser user;
  passwd entry{};
  std::vector<char> buffer;
  if (geteuid() != 0) {
    // Already without root: it stays the user it was started as.
    if (asked && (!LookUp(*asked, entry, buffer) || entry.pw_uid != geteuid())) {
      error = "--user " + *asked + ": only corvaned started as root can become another user";
      return std::nullopt;
    }
    return user;
  }
  const std::string name = asked ? *asked : kDefaultUser;
  if (name == "root") {
    user.name = name;  // asked for on purpose
    return user;
  }
  if (!LookUp(name, entry, buffer)) {
    error = asked ? "--user " + name + ": there is no such user"
                  : std::string("refusing to run the network half as root: there is no user ") +
                        kDefaultUser +
                        " (the corvaned package makes it); give --user NAME, or --user root "
                        "to run it as root on purpose";
    return std::nullopt;
  }
  if (entry.pw_uid == 0) {
    error = "--user " + name + " is root; say --user root to run the network half as root";
    return std::nullopt;
  }
  user.change = true;
  user.name = name;
  user.uid = entry.pw_uid;
  user.gid = entry.pw_gid;
  return user;
}

bool EnterNetworkHalf(const NetworkUser& user, std::string& error) {
  const bool root = geteuid() == 0;
  // The bounding set first: dropping it takes CAP_SETPCAP, which goes next.
  if (!DropBoundingSet(-1, error)) return false;
  if (root && !kSanitizerBuild && !ShutInEmptyDirectory(error)) return false;
  if (user.change && !BecomeUser(user, error)) return false;
  if (!ClearCapabilities(-1, error)) return false;  // and PR_SET_NO_NEW_PRIVS
  if (kSanitizerBuild) {
    // The leak checker at exit attaches to the daemon's own threads.
    prctl(PR_SET_DUMPABLE, 1);
    return true;
  }
  return InstallNetworkFilter(error);
}

std::string NetworkHalfText(const NetworkUser& user) {
  const bool root = geteuid() == 0;
  std::string text = "network half: ";
  if (user.change) text += "user " + user.name + " (uid " + std::to_string(user.uid) + ")";
  else text += root ? "root (--user root)" : "uid " + std::to_string(geteuid());
  if (kSanitizerBuild) return text + ", no capabilities; sanitizer build: no empty root, no filter";
  return text + (root ? ", an empty root directory" : "") +
         ", no capabilities, a system call filter";
}

bool InstallNetworkFilter(std::string& error) {
  // What serving clients on threads takes, after the listening socket, the
  // event loop and the channel are open: no open, no socket, no exec, no
  // ptrace, no mount, no chroot, no setuid.
  static const int kAllowed[] = {
      SCMP_SYS(read), SCMP_SYS(write), SCMP_SYS(readv), SCMP_SYS(writev), SCMP_SYS(close),
      SCMP_SYS(fstat), SCMP_SYS(newfstatat), SCMP_SYS(statx), SCMP_SYS(lseek),
      SCMP_SYS(fcntl), SCMP_SYS(ioctl),
      // memory and threads
      SCMP_SYS(mmap), SCMP_SYS(munmap), SCMP_SYS(mprotect), SCMP_SYS(mremap),
      SCMP_SYS(madvise), SCMP_SYS(brk), SCMP_SYS(clone), SCMP_SYS(clone3),
      SCMP_SYS(futex), SCMP_SYS(set_robust_list), SCMP_SYS(get_robust_list), SCMP_SYS(rseq),
      SCMP_SYS(membarrier), SCMP_SYS(sched_yield), SCMP_SYS(sched_getaffinity),
      SCMP_SYS(gettid), SCMP_SYS(getpid), SCMP_SYS(exit), SCMP_SYS(exit_group),
      SCMP_SYS(getuid), SCMP_SYS(geteuid), SCMP_SYS(getgid), SCMP_SYS(getegid),
      // signals, and the privileged part's end
      SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigreturn),
      SCMP_SYS(sigaltstack), SCMP_SYS(restart_syscall), SCMP_SYS(tgkill), SCMP_SYS(tkill),
      SCMP_SYS(pidfd_send_signal), SCMP_SYS(wait4), SCMP_SYS(waitid),
      // the event loop and time
      SCMP_SYS(poll), SCMP_SYS(ppoll), SCMP_SYS(timerfd_settime), SCMP_SYS(timerfd_gettime),
      SCMP_SYS(eventfd2), SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres),
      SCMP_SYS(clock_nanosleep), SCMP_SYS(nanosleep), SCMP_SYS(gettimeofday),
      SCMP_SYS(getrandom),
      // clients on sockets already open
      SCMP_SYS(accept), SCMP_SYS(accept4), SCMP_SYS(sendto), SCMP_SYS(recvfrom),
      SCMP_SYS(sendmsg), SCMP_SYS(recvmsg), SCMP_SYS(shutdown), SCMP_SYS(getsockopt),
      SCMP_SYS(setsockopt), SCMP_SYS(getsockname), SCMP_SYS(getpeername),
  };
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
  if (!filter) return (error = "cannot make a system call filter"), false;
  int rc = 0;
  for (const int call : kAllowed) {
    // A call this architecture does not have needs no rule.
    if (call < 0) continue;
    if ((rc = seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0)) != 0) break;
  }
  if (rc == 0) rc = seccomp_load(filter);
  seccomp_release(filter);
  if (rc != 0) error = std::string("cannot install the system call filter: ") + std::strerror(-rc);
  return rc == 0;
}
}  // namespace corvaned
