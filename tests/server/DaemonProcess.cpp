/*
 * Runs the corvaned binary as a child process and collects what it writes together with its exit
 * status. One way talks over two pipes and captures standard error alone; the other uses a
 * pseudo-terminal and answers prompts as they appear. Both read the output first and reap the
 * child last, since a child blocked on a full buffer would not exit.
 */
#include "DaemonProcess.h"

#include <poll.h>
#include <pty.h>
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
    // A child that kept in[1] open would hold its own standard input open and never see it end.
    for (int fd : {in[0], in[1], err[0], err[1]}) close(fd);
    std::vector<char*> argv{const_cast<char*>(testing_support::CorvanedPath())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  // The read loop below ends when no write end is left open, so the parent's copy has to go first.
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

DaemonRun RunCorvanedOnTerminal(const std::vector<std::string>& args,
                                const std::vector<std::string>& lines) {
  DaemonRun ran;
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid < 0) return ran;
  if (pid == 0) {
    std::vector<char*> argv{const_cast<char*>(testing_support::CorvanedPath())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  size_t typed = 0, asked = 0;
  char buf[512];
  for (;;) {
    pollfd p{terminal, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) break;  // bounded: a program that hangs ends the run
    const ssize_t n = read(terminal, buf, sizeof buf);
    if (n <= 0) break;  // the program ended and closed the terminal
    ran.err.append(buf, static_cast<size_t>(n));
    // Type the next line at each new prompt ("...: ").
    for (size_t at; (at = ran.err.find(": ", asked)) != std::string::npos;) {
      // Moves past this prompt so that it is answered once; a prompt split over two reads is still
      // found, because the search runs over the collected text.
      asked = at + 2;
      if (typed < lines.size()) {
        const std::string line = lines[typed++] + "\n";
        if (write(terminal, line.data(), line.size()) < 0) {}
      }
    }
  }
  close(terminal);
  int status = 0;
  waitpid(pid, &status, 0);
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}
