/*
 * Makes network namespaces, moves the calling thread in and out of them, and runs programs there.
 * A namespace lives through its descriptor: NetNs owns it, InNs enters it and goes back on
 * destruction, and RunIn() forks while inside so that the child inherits it. Topology::Build()
 * uses these to create three namespaces, join them with veth pairs and configure each with ip(8).
 * Failing to return to the earlier namespace aborts the process.
 */
#include "Namespaces.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/OwnNetworkNamespace.h"

namespace kerneltest {
namespace {
bool g_available = false;

// A network namespace belongs to a thread, so thread-self is opened rather than self.
int OpenCurrent() { return open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC); }

// Call it straight after the failure, before another call can overwrite errno.
std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool WriteProcFile(const char* path, const char* value) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = write(fd, value, std::strlen(value)) == static_cast<ssize_t>(std::strlen(value));
  close(fd);
  return ok;
}
}  // namespace

bool NamespacesAvailable() { return g_available; }

bool EnterPrivateNamespace(std::string& error) {
  g_available = testing_support::EnterOwnNetworkNamespace(error);
  return g_available;
}

NetNs::~NetNs() {
  if (m_fd >= 0) close(m_fd);
}

bool NetNs::Create(std::string& error) {
  const int back = OpenCurrent();
  if (back < 0) {
    error = Errno("open own namespace");
    return false;
  }
  // unshare() moves this thread into the new namespace, so the descriptor is taken there and the
  // thread then goes back. The open descriptor keeps the namespace alive with no thread in it.
  bool ok = unshare(CLONE_NEWNET) == 0;
  if (!ok) error = Errno("unshare(CLONE_NEWNET)");
  if (ok) m_fd = OpenCurrent();
  if (setns(back, CLONE_NEWNET) != 0) std::abort();  // a test thread left astray would mislead every check after
  close(back);
  return ok && m_fd >= 0;
}

std::string NetNs::Path() const {
  // Uses the number of this process, because ip(8) would resolve /proc/self to itself: process
  // 4242 with descriptor 7 gives /proc/4242/fd/7.
  return "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(m_fd);
}

InNs::InNs(const NetNs& ns) : m_previous(OpenCurrent()) {
  // A NetNs that was never created has descriptor -1 and ends in the abort here.
  if (m_previous < 0 || setns(ns.Fd(), CLONE_NEWNET) != 0) std::abort();
}

InNs::~InNs() {
  if (setns(m_previous, CLONE_NEWNET) != 0) std::abort();
  close(m_previous);
}

bool Run(const std::vector<std::string>& argv, std::string* output) {
  return RunForStatus(argv, output) == 0;
}

int RunForStatus(const std::vector<std::string>& argv, std::string* output) {
  int pipeFds[2];
  // Close-on-exec covers both pipe ends, but not the copies dup2() makes, so the program keeps
  // just its stdout and stderr.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    dup2(pipeFds[1], STDERR_FILENO);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached when the program could not be started; 127 is also the shell's status for that.
    // _exit() skips the exit handlers and stdio buffers copied from the parent.
    _exit(127);
  }
  // The parent's write end must be closed, or the read loop below would never see end of file.
  close(pipeFds[1]);
  std::string text;
  char buf[4096];
  // Reads to the end before waiting: a child that filled the pipe would block and never exit.
  for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool RunIn(const NetNs& ns, const std::vector<std::string>& argv, std::string* output) {
  InNs in(ns);
  return Run(argv, output);
}

bool Topology::Build(std::string& error) {
  if (!inside.Create(error) || !gateway.Create(error) || !outside.Create(error)) return false;
  // Runs from the test's own namespace and puts each end straight into its target, so both hosts
  // can call theirs eth0.
  const std::vector<std::vector<std::string>> here = {
      {"ip", "link", "add", "gw-in", "netns", gateway.Path(), "type", "veth", "peer", "name",
       "eth0", "netns", inside.Path()},
      {"ip", "link", "add", "gw-out", "netns", gateway.Path(), "type", "veth", "peer", "name",
       "eth0", "netns", outside.Path()},
  };
  for (const auto& argv : here)
    if (!Run(argv, &error)) return false;
  // Within a host the link comes up before the routes through it, since the kernel refuses a route
  // over a link that is down. nodad skips duplicate address detection, so the IPv6 addresses are
  // usable at once.
  const struct {
    const NetNs& ns;
    std::vector<std::vector<std::string>> commands;
  } hosts[] = {
      {inside,
       {{"ip", "link", "set", "lo", "up"},
        {"ip", "addr", "add", std::string(kInside) + "/24", "dev", "eth0"},
        {"ip", "link", "set", "eth0", "up"},
        {"ip", "route", "add", "default", "via", kGatewayInside},
        {"ip", "addr", "add", std::string(kInside6) + "/64", "dev", "eth0", "nodad"},
        {"ip", "-6", "route", "add", "default", "via", kGatewayInside6}}},
      {gateway,
       {{"ip", "link", "set", "lo", "up"},
        {"ip", "addr", "add", std::string(kGatewayInside) + "/24", "dev", "gw-in"},
        {"ip", "addr", "add", std::string(kGatewayOutside) + "/24", "dev", "gw-out"},
        {"ip", "addr", "add", std::string(kGatewayInside6) + "/64", "dev", "gw-in", "nodad"},
        {"ip", "addr", "add", std::string(kGatewayOutside6) + "/64", "dev", "gw-out", "nodad"},
        {"ip", "link", "set", "gw-in", "up"},
        {"ip", "link", "set", "gw-out", "up"}}},
      {outside,
       {{"ip", "link", "set", "lo", "up"},
        {"ip", "addr", "add", std::string(kOutside) + "/24", "dev", "eth0"},
        {"ip", "link", "set", "eth0", "up"},
        {"ip", "route", "add", "10.9.1.0/24", "via", kGatewayOutside},
        {"ip", "addr", "add", std::string(kOutside6) + "/64", "dev", "eth0", "nodad"},
        {"ip", "-6", "route", "add", "fd00:21:1::/64", "via", kGatewayOutside6}}},
  };
  for (const auto& h : hosts)
    for (const auto& argv : h.commands)
      if (!RunIn(h.ns, argv, &error)) return false;
  // These settings are kept per network namespace, and the files show those of the thread that
  // opens them.
  InNs in(gateway);
  if (!WriteProcFile("/proc/sys/net/ipv4/ip_forward", "1") ||
      !WriteProcFile("/proc/sys/net/ipv6/conf/all/forwarding", "1")) {
    error = Errno("enable forwarding in the gateway namespace");
    return false;
  }
  return true;
}
}  // namespace kerneltest
