// Network namespaces made by a kernel test, so nothing it does reaches the
// machine's own network. main() first moves the whole test into a fresh
// namespace of its own (before any thread starts); the topology then makes
// three more inside it:
//
//   inside 10.9.1.2 --- 10.9.1.1 gateway 10.9.2.1 --- 10.9.2.2 outside
//       fd00:21:1::2     fd00:21:1::1     fd00:21:2::1     fd00:21:2::2
//
// joined by veth pairs, the gateway forwarding (IPv4 and IPv6) and both
// hosts routing through it; the outside host tells a masqueraded flow by
// its peer address.
#pragma once
#include <string>
#include <vector>

namespace kerneltest {
// Whether main() could enter a namespace of its own; when false every kernel
// test skips, and main() has said so in one line.
bool NamespacesAvailable();
// Enters a fresh namespace of its own; called once by main().
bool EnterPrivateNamespace(std::string& error);

// A network namespace held open by a descriptor.
class NetNs {
 public:
  NetNs() = default;
  ~NetNs();
  NetNs(const NetNs&) = delete;
  NetNs& operator=(const NetNs&) = delete;
  // Makes a new namespace; the calling thread stays where it was.
  bool Create(std::string& error);
  int Fd() const { return m_fd; }
  // For ip(8) "netns" arguments.
  std::string Path() const;

 private:
  int m_fd = -1;
};

// Runs the calling thread in ns until destruction. Processes forked meanwhile
// start in ns; sockets made meanwhile stay in ns for good.
class InNs {
 public:
  explicit InNs(const NetNs& ns);
  ~InNs();
  InNs(const InNs&) = delete;
  InNs& operator=(const InNs&) = delete;

 private:
  int m_previous = -1;
};

// Runs a program (searched in PATH) in the current namespace; true when it
// exited with 0. output: what it printed on stdout and stderr.
bool Run(const std::vector<std::string>& argv, std::string* output = nullptr);
// The same, with its exit status (-1 when it did not exit).
int RunForStatus(const std::vector<std::string>& argv, std::string* output = nullptr);
bool RunIn(const NetNs& ns, const std::vector<std::string>& argv, std::string* output = nullptr);

struct Topology {
  static constexpr const char* kInside = "10.9.1.2";
  static constexpr const char* kGatewayInside = "10.9.1.1";
  static constexpr const char* kGatewayOutside = "10.9.2.1";
  static constexpr const char* kOutside = "10.9.2.2";
  static constexpr const char* kInside6 = "fd00:21:1::2";
  static constexpr const char* kGatewayInside6 = "fd00:21:1::1";
  static constexpr const char* kGatewayOutside6 = "fd00:21:2::1";
  static constexpr const char* kOutside6 = "fd00:21:2::2";

  bool Build(std::string& error);

  NetNs inside, gateway, outside;
};
}  // namespace kerneltest
