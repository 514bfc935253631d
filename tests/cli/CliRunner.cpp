/*
 * Runs the corvane-cli binary in a child process and gathers its output and exit status. The
 * argument and environment arrays are built before the fork; the child then sets up its session,
 * folder and descriptors and calls execve, while the parent reads both pipes to their end and
 * waits for it afterwards. The helpers at the end split output into lines and keep test files in a
 * temporary directory.
 */
#include "CliRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace clitest {
namespace {
// Inherited values are left out rather than added to, because with the same name in the list twice
// it would be unclear which one the program reads.
std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "CORVANE_", 8) != 0 && std::strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0)
      env.emplace_back(*e);
  // Never the user's own configuration with its trusted gateways: a folder
  // that does not exist, unless the run names one.
  if (!extra.count("XDG_CONFIG_HOME")) env.emplace_back("XDG_CONFIG_HOME=/nonexistent/corvane-cli-test");
  for (const auto& [k, v] : extra) env.push_back(k + "=" + v);
  return env;
}

// Reads both pipes until both are closed, so neither can fill up and block.
void Drain(int outFd, int errFd, std::string& out, std::string& err) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open = 2;
  char buf[4096];
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      // A hang-up can arrive without POLLIN. The read then returns 0 and the pipe is closed below;
      // skipping it would make the loop spin, as poll would report it again at once.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        // poll ignores negative descriptors, so the other pipe can be read on alone.
        fds[i].fd = -1;
        --open;
      }
    }
  }
}
}  // namespace

CliResult RunCorvaneCli(const CliRun& run) {
  CliResult result;
  const std::string path = CORVANE_CLI_PATH;
  std::vector<std::string> argStore = {path};
  argStore.insert(argStore.end(), run.args.begin(), run.args.end());
  // The pointers refer to the strings in argStore, which must stay unchanged until execve; the
  // same holds for envp and envStore.
  std::vector<char*> argv;
  for (std::string& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore = ChildEnvironment(run.env);
  std::vector<char*> envp;
  for (std::string& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  int outPipe[2], errPipe[2];
  // Close-on-exec leaves the program with just the copies made by dup2, which do not inherit the
  // flag.
  if (pipe2(outPipe, O_CLOEXEC) != 0) return result;
  if (pipe2(errPipe, O_CLOEXEC) != 0) return result;
  const pid_t pid = fork();
  if (pid == 0) {
    if (run.detachTerminal) setsid();
    // _exit skips the exit handlers and stream buffers copied from the test process. Status 126
    // means the setup failed, 127 that execve did.
    if (!run.workDir.empty() && chdir(run.workDir.c_str()) != 0) _exit(126);
    const int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, STDIN_FILENO);
    if (run.outputPath.empty()) {
      dup2(outPipe[1], STDOUT_FILENO);
    } else {
      // Without O_CREAT the path has to exist already. Nothing reaches the output pipe in this
      // case, so out stays empty.
      const int output = open(run.outputPath.c_str(), O_WRONLY);
      if (output < 0) _exit(126);
      dup2(output, STDOUT_FILENO);
    }
    dup2(errPipe[1], STDERR_FILENO);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // The parent must give up its write ends, or Drain would wait forever for the pipes to end.
  close(outPipe[1]);
  close(errPipe[1]);
  if (pid < 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    return result;
  }
  Drain(outPipe[0], errPipe[0], result.out, result.err);
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

CliResult RunCorvaneCli(std::vector<std::string> args, std::map<std::string, std::string> env) {
  CliRun run;
  run.args = std::move(args);
  run.env = std::move(env);
  return RunCorvaneCli(run);
}

// A final line feed adds no empty line, but blank lines inside the text are kept: "a\n\nb\n" gives
// "a", "" and "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "corvane-cli-XXXXXX").string();
  if (mkdtemp(pattern.data())) m_path = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // With the error code, a failed removal is ignored instead of throwing out of the destructor.
  if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
}

void TempDir::Write(const std::string& name, const std::string& bytes) const {
  std::ofstream(File(name), std::ios::binary) << bytes;
}

std::string TempDir::Read(const std::string& name) const {
  std::ifstream in(File(name), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
}  // namespace clitest
