/*
 * Gives the calling thread a new network namespace, then raises its loopback interface through
 * ioctl.
 */
#include "support/OwnNetworkNamespace.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace testing_support {
bool EnterOwnNetworkNamespace(std::string& why) {
  if (unshare(CLONE_NEWNET) != 0) {
    why = std::string("no network namespace could be made: ") + std::strerror(errno);
    return false;
  }
  // Made after unshare because a socket belongs to the namespace it was created in.
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq lo{};
  std::strncpy(lo.ifr_name, "lo", sizeof lo.ifr_name - 1);
  // A new namespace starts with lo down. The flags are read first so that adding IFF_UP keeps the
  // others.
  bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &lo) == 0;
  if (up) {
    lo.ifr_flags = static_cast<short>(lo.ifr_flags | IFF_UP);
    up = ioctl(fd, SIOCSIFFLAGS, &lo) == 0;
  }
  if (fd >= 0) close(fd);
  if (!up) why = std::string("cannot bring loopback up: ") + std::strerror(errno);
  return up;
}
}  // namespace testing_support
