#include "support/TestDaemon.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include <crypt.h>

#include "proto/LoginHash.h"
#include "support/Loopback.h"

namespace testing_support {
namespace {
void WriteFile(const std::string& path, const std::string& data, mode_t mode) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return;
  // The umask narrows the mode given to open, and an existing file keeps its old mode, so the
  // exact one is set here.
  fchmod(fd, mode);
  size_t done = 0;
  // A single write may take only part of the data.
  while (done < data.size()) {
    const ssize_t w = write(fd, data.data() + done, data.size() - done);
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  close(fd);
}

// Where a report of AddressSanitizer, LeakSanitizer, ThreadSanitizer or
// UndefinedBehaviorSanitizer begins, or npos.
size_t SanitizerReportAt(const std::string& log) {
  // Marks are tried in list order, so with several in the log the result need not be the earliest;
  // the destructor only compares it with npos.
  for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                           "WARNING: ThreadSanitizer", "ERROR: ThreadSanitizer", ": runtime error: ",
                           "ERROR: UndefinedBehaviorSanitizer"})
    if (const size_t at = log.find(mark); at != std::string::npos) return at;
  return std::string::npos;
}

// True once a connection to address:port succeeds.
bool Accepts(const std::string& address, unsigned short port) {
  const int fd = ConnectTo(address, {}, port);
  if (fd < 0) return false;
  close(fd);
  return true;
}
}  // namespace

const char* CorvanedPath() {
#ifdef CORVANED_PATH
  return CORVANED_PATH;
#else
  return "corvaned";
#endif
}

// Returns a connected socket that the caller must close, or -1. An empty source leaves the local
// address to the kernel.
int ConnectTo(const std::string& address, const std::string& source, unsigned short port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (!source.empty()) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    // The source port stays 0, so the kernel picks a free one while the peer still sees the chosen
    // address.
    inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
      close(fd);
      return -1;
    }
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  inet_pton(AF_INET, address.c_str(), &to.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TestDaemon::TestDaemon() : TestDaemon(LoopbackAddress()) {}

TestDaemon::TestDaemon(std::string address) : m_address(std::move(address)) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "corvaned-test-XXXXXX").string();
  // mkdtemp replaces the Xs in place. On failure m_dir is not set, and the destructor tests for an
  // empty m_dir before it removes anything.
  if (mkdtemp(pattern.data())) m_dir = pattern;
}

void TestDaemon::WriteFiles() {
  if (m_filesWritten) return;
  m_filesWritten = true;
  std::string users = "corvane-users 2\n";
  const auto hex = [](const std::string& bytes) {
    std::string out;
    char two[3];
    for (unsigned char c : bytes) {
      std::snprintf(two, sizeof two, "%02x", c);
      out += two;
    }
    return out;
  };
  if (m_options.modernHash) {
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    crypt_data data{};
    const char* hash = crypt_gensalt_rn("$y$", 0, nullptr, 0, setting, sizeof setting)
                           ? crypt_r(m_options.password.c_str(), setting, &data)
                           : nullptr;
    users += hex(m_options.user) + ' ' + (hash ? hash : "*") + '\n';
  }
  if (m_options.legacyHash)
    users += hex(m_options.user) + ' ' + hex(LoginHash(m_options.user, m_options.password)) + '\n';
  // A users file of the first form unless the modern hash needs the second.
  if (!m_options.modernHash && m_options.legacyHash)
    users = m_options.user + ':' + LoginHash(m_options.user, m_options.password) + '\n';
  WriteFile(UsersPath(), users, 0600);
  std::string masq;
  for (const std::string& line : m_options.masqLines) masq += line + '\n';
  WriteFile(MasqPath(), masq, 0644);
  if (!m_options.stateBytes.empty()) WriteFile(StatePath(), m_options.stateBytes, 0644);
}

TestDaemon::~TestDaemon() {
  // Stopping first lets the log reach its end and sets m_badEnd before both are examined.
  Stop();
  const std::string log = Log();
  std::string fault = m_badEnd;
  if (SanitizerReportAt(log) != std::string::npos)
    fault += (fault.empty() ? "" : "; ") + std::string("its log holds a sanitizer report");
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (!fault.empty()) {
    const std::string text = "corvaned on " + m_address + ": " + fault + "\n" + log;
    // Outside a running test there is none to mark as failed, so the text goes to stderr.
    if (test)
      ADD_FAILURE() << text;
    else
      std::fprintf(stderr, "%s\n", text.c_str());
  }
  // A failed test keeps the daemon's files and log for a look afterwards.
  if (!fault.empty() || (test && ::testing::Test::HasFailure())) {
    if (!m_dir.empty()) std::fprintf(stderr, "corvaned's files and log kept in %s\n", m_dir.c_str());
    return;
  }
  // With an error_code, remove_all reports a failed removal without throwing a filesystem error
  // out of the destructor.
  std::error_code ignored;
  if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ignored);
}

std::string TestDaemon::Fingerprint() const {
  const std::string command =
      std::string(CorvanedPath()) + " --tls-key '" + KeyPath() + "' --fingerprint 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return {};
  char line[128] = {};
  const bool read = std::fgets(line, sizeof line, p) != nullptr;
  pclose(p);
  std::string text = read ? line : "";
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::vector<std::string> TestDaemon::Arguments() const {
  std::vector<std::string> args = {"--listen", m_address + ":" + std::to_string(m_options.port),
                                   "--users",  UsersPath(),
                                   "--state",  StatePath(),
                                   "--masq",   MasqPath()};
  if (!m_options.allow.empty()) {
    args.push_back("--allow");
    args.push_back(m_options.allow);
  }
  args.insert(args.end(), m_options.extraArgs.begin(), m_options.extraArgs.end());
  // Started as root, the network half needs a user to become: one that
  // every Debian system has, unless the test names another.
  if (geteuid() == 0 && std::find(args.begin(), args.end(), "--user") == args.end()) {
    args.push_back("--user");
    args.push_back(kNetworkUser);
  }
  return args;
}

bool TestDaemon::Start() {
  if (m_pid > 0) return true;
  WriteFiles();
  const std::vector<std::string> args = Arguments();
  // These pointers refer to the strings in path and args, which must outlive the exec. All of it
  // is built before fork, so the child need not allocate memory.
  std::vector<char*> argv;
  const std::string path = CorvanedPath();
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const int logFd = open(LogPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (logFd < 0) return false;
  // The log is appended to across restarts; searching from here keeps an earlier run's "listening"
  // line from counting for this one.
  const size_t logStart = Log().size();
  const pid_t pid = fork();
  if (pid < 0) {
    close(logFd);
    return false;
  }
  if (pid == 0) {
    // The copy made by dup2 lacks the close-on-exec flag, so stderr survives the exec while logFd
    // itself does not.
    dup2(logFd, STDERR_FILENO);
    const int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, STDIN_FILENO);
      dup2(devnull, STDOUT_FILENO);
    }
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent, and the loop below sees the child's end and returns false.
    _exit(127);
  }
  close(logFd);
  m_pid = pid;
  // Bounded: up to about 10 seconds for the port to accept.
  for (int attempt = 0; attempt < 2000; ++attempt) {
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
      // The child is already reaped, so its pid must not be signalled later.
      m_pid = -1;
      return false;
    }
    // Its own "listening" line first: another process on the port must not
    // pass for it.
    if (Log().find("listening on " + m_address + ":", logStart) != std::string::npos &&
        Accepts(m_address, m_options.port))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Stop();
  return false;
}

// Returns 0 for a clean exit, the status for any other exit, and -1 when no child runs, a signal
// ended it or SIGKILL was needed. Bad ends are left in m_badEnd for the destructor.
int TestDaemon::Stop() {
  if (m_pid <= 0) return -1;
  kill(m_pid, SIGTERM);
  int status = 0;
  // Allows about 10 seconds (2000 times 5 ms) before resorting to SIGKILL.
  for (int attempt = 0; attempt < 2000; ++attempt) {
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_pid = -1;
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
      m_badEnd = WIFEXITED(status) ? "it exited with status " + std::to_string(WEXITSTATUS(status))
                                   : "it ended by signal " + std::to_string(WTERMSIG(status));
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(m_pid, SIGKILL);
  waitpid(m_pid, &status, 0);
  m_pid = -1;
  m_badEnd = "it did not stop on SIGTERM";
  return -1;
}

// Polls for about 5 seconds. It searches the whole log, so text from an earlier run of the same
// object matches too.
bool TestDaemon::WaitForLog(const std::string& text) const {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    if (Log().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Leaves m_badEnd alone, so a deliberate kill is not reported as a fault; the destructor's Stop
// then finds no child.
void TestDaemon::Kill() {
  if (m_pid <= 0) return;
  kill(m_pid, SIGKILL);
  int status = 0;
  waitpid(m_pid, &status, 0);
  m_pid = -1;
}

int TestDaemon::WaitForEnd(double seconds) {
  if (m_pid <= 0) return -1;
  int status = 0;
  for (int attempt = 0; attempt < seconds * 200; ++attempt) {
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_pid = -1;
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Kill();
  return -1;
}

pid_t TestDaemon::PrivilegedPid() const {
  if (m_pid <= 0) return -1;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(e.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // pid (comm) state ppid ...: the name may hold spaces, the last ')' ends it.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    pid_t ppid = 0;
    if (fields >> state >> ppid && ppid == m_pid) return std::stoi(name);
  }
  return -1;
}

// Reads the file anew on each call; a log that cannot be opened gives an empty string.
std::string TestDaemon::Log() const {
  std::ifstream in(LogPath(), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
}  // namespace testing_support
