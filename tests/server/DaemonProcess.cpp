/*
 * Starts the daemon as a child process with pipes as its standard input and standard error, feeds
 * it the input, collects the error text, then reaps it for its exit status.
 */
#include "DaemonProcess.h"

#include <sys/wait.h>
#include <unistd.h>

#include "support/TestDaemon.h"

DaemonRun RunCorvanedToEnd(const std::vector<std::string>& args, const std::string& input) {
  DaemonRun ran;
  int in[2], err[2];
  if (pipe(in) != 0) return ran;
  if (pipe(err) != 0) {
    close(in[0]);
    close(in[1]);
    return ran;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(err[1], STDERR_FILENO);
    // The child must not keep its own copy of in[1], or its standard input would never end.
    for (int fd : {in[0], in[1], err[0], err[1]}) close(fd);
    std::vector<char*> argv{const_cast<char*>(testing_support::CorvanedPath())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  // Likewise, the read loop below ends only when no writer is left.
  close(err[1]);
  if (write(in[1], input.data(), input.size()) < 0) {}
  close(in[1]);
  char buf[512];
  for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) ran.err.append(buf, static_cast<size_t>(n));
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}
