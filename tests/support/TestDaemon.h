// A real corvaned for tests, on its own loopback address, port 9500.
//
//   TestDaemon d;                      // on a fresh address (support/Loopback.h)
//   d.Options().masqLines = {"tcp 10.0.0.5:1025 192.0.2.1:80 3000"};  // optional
//   ASSERT_TRUE(d.Start());            // waits until the port accepts connections
//   ... connect to d.Address():9500 and log in as d.User() / d.Password() ...
//   d.Log();                           // what the daemon wrote to stderr so far
//
// The constructor makes a temporary directory; the first Start() writes into
// it the users file (the user with the hash the client computes, mode 0600),
// the masq file, and, when stateBytes is given, the state file. Stop() (and the destructor) end the
// daemon with SIGTERM; Start() again restarts it on the same files, so a test
// can check what a restart restores.
//
// A daemon that ran must end with status 0 when stopped, and its log must
// hold no sanitizer report: otherwise the destructor fails the test and shows
// the log. The directory is removed on destruction only when the test has
// passed; otherwise its path is printed, the log inside.
#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

namespace testing_support {
struct TestDaemonOptions {
  std::string user = "admin";
  std::string password = "secret";
  std::vector<std::string> masqLines;  // lines of the masq file
  std::string allow;                   // --allow; empty: the daemon's default (127.0.0.0/8)
  std::string stateBytes;              // initial state file; empty: none
  std::vector<std::string> extraArgs;  // further options, e.g. {"--packet-timeout", "0.3"}
  unsigned short port = 9500;          // --listen ADDRESS:PORT
  // The user's hashes in the users file: the DES-based one that logins
  // without TLS send, and the yescrypt one that logins inside TLS check.
  bool legacyHash = true;
  bool modernHash = false;
};

class TestDaemon {
 public:
  // On a fresh address from LoopbackAddress().
  TestDaemon();
  // On a given address; the daemon listens on port 9500 there.
  explicit TestDaemon(std::string address);
  ~TestDaemon();
  TestDaemon(const TestDaemon&) = delete;
  TestDaemon& operator=(const TestDaemon&) = delete;

  // Starts corvaned and waits (bounded) until it accepts connections. False
  // when it exited or never listened; Log() then says why.
  bool Start();
  // SIGTERM, then waits for the exit; returns the exit status (or -1 when it
  // had to be killed or was not running).
  int Stop();
  // SIGKILL: the daemon gets no chance to tidy up.
  void Kill();
  // Waits (bounded, about `seconds`) for a daemon to end by itself, as it
  // must when its privileged part goes away; its wait status, or -1 when it
  // was still running (it is killed then). Such an end is not a bad end.
  int WaitForEnd(double seconds);
  // The privileged part's process (the daemon's child), or -1.
  pid_t PrivilegedPid() const;
  bool Running() const { return m_pid > 0; }
  pid_t Pid() const { return m_pid; }

  // What the first Start() uses; change it before then.
  TestDaemonOptions& Options() { return m_options; }
  const TestDaemonOptions& Options() const { return m_options; }
  const std::string& Address() const { return m_address; }
  static constexpr unsigned short kPort = 9500;
  // The user the network half becomes when the tests run as root (--user).
  static constexpr const char* kNetworkUser = "nobody";
  const std::string& User() const { return m_options.user; }
  const std::string& Password() const { return m_options.password; }
  const std::string& Dir() const { return m_dir; }
  std::string UsersPath() const { return m_dir + "/users"; }
  std::string StatePath() const { return m_dir + "/state.cvn"; }
  std::string MasqPath() const { return m_dir + "/masq"; }
  std::string LogPath() const { return m_dir + "/corvaned.log"; }
  std::string KeyPath() const { return m_dir + "/tls-key.pem"; }
  // What corvaned --fingerprint prints for the daemon's key (making it
  // when the daemon has not yet).
  std::string Fingerprint() const;
  // Everything the daemon wrote to standard error, over all its starts.
  std::string Log() const;
  // Waits (bounded, a few seconds) until the log holds text; false if it never does.
  bool WaitForLog(const std::string& text) const;
  // The arguments the daemon runs with (after the program path).
  std::vector<std::string> Arguments() const;

 private:
  void WriteFiles();

  std::string m_address;
  TestDaemonOptions m_options;
  std::string m_dir;
  bool m_filesWritten = false;
  pid_t m_pid = -1;
  std::string m_badEnd;  // how a daemon that ran ended, when not with status 0
};

// The path of the corvaned binary under test.
const char* CorvanedPath();

// Connects a TCP socket to address:port, optionally from a given loopback
// source address; -1 on failure.
int ConnectTo(const std::string& address, const std::string& source = {},
              unsigned short port = TestDaemon::kPort);
}  // namespace testing_support
