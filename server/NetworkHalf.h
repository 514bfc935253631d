// The network half gives up root once it listens: it becomes its own user
// (--user, default corvaned), is shut in an empty directory it cannot write,
// keeps no capability, can gain none back (PR_SET_NO_NEW_PRIVS), and runs
// under a system call filter that allows what serving clients needs and
// nothing that opens files, starts programs or makes new sockets. What it
// may still touch: its listening socket, its clients and the channel to the
// privileged part.
#pragma once
#include <sys/types.h>

#include <optional>
#include <string>

namespace corvaned {
// A build under a sanitizer needs /proc, ptrace and its own files at exit:
// its network half keeps its root directory and runs without the filter.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitizerBuild = true;
#else
inline constexpr bool kSanitizerBuild = false;
#endif
#else
inline constexpr bool kSanitizerBuild = false;
#endif

// The user the network half becomes when the daemon starts as root.
inline constexpr const char* kDefaultUser = "corvaned";

struct NetworkUser {
  bool change = false;  // false: stays who it is (not started as root, or --user root)
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
};

// Which user the network half runs as, from --user; looked up before
// anything is forked. Null with error set where the daemon must refuse to
// run: started as root with no user to become and no --user root, a user
// that does not exist, or another user asked for without root.
std::optional<NetworkUser> ChooseNetworkUser(const std::optional<std::string>& asked,
                                             std::string& error);

// Everything above, in order; false with error set when any step failed
// (the daemon must not serve then).
bool EnterNetworkHalf(const NetworkUser& user, std::string& error);

// What the network half becomes, for the start-up log; asked before.
std::string NetworkHalfText(const NetworkUser& user);

// Only the system calls the network half makes; the rest fail with EPERM.
bool InstallNetworkFilter(std::string& error);
}  // namespace corvaned
