/*
 * Reads one line from a terminal while an EchoOff object keeps echo off. The saved settings and
 * descriptor are globals because the signal handler needs them too, so only one EchoOff may exist
 * at a time.
 */
#include "base/TerminalPassword.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <iterator>

namespace {
// The terminal's settings while echo is off, so that an interrupt can put
// them back before the program ends.
int g_ttyFd = -1;
termios g_saved{};

extern "C" void RestoreAndResignal(int sig) {
  if (g_ttyFd >= 0) tcsetattr(g_ttyFd, TCSAFLUSH, &g_saved);
  // With the default action back in place, the repeated signal ends the program as if it had never
  // been caught.
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Puts the terminal's echo back however the read ends.
class EchoOff {
 public:
  explicit EchoOff(int fd) : m_fd(fd) {
    if (tcgetattr(fd, &g_saved) != 0) return;
    termios quiet = g_saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    g_ttyFd = fd;
    // The handlers go in before echo goes off, and after g_saved and g_ttyFd are set, so an
    // interrupt in between can still restore the terminal.
    for (size_t i = 0; i < std::size(kSignals); ++i)
      m_previous[i] = std::signal(kSignals[i], RestoreAndResignal);
    m_active = tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    // Still negative when the constructor could not read the settings, and so changed nothing.
    if (g_ttyFd < 0) return;
    tcsetattr(m_fd, TCSAFLUSH, &g_saved);
    for (size_t i = 0; i < std::size(kSignals); ++i) std::signal(kSignals[i], m_previous[i]);
    g_ttyFd = -1;
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
  bool Active() const { return m_active; }

 private:
  int m_fd;
  bool m_active = false;
  void (*m_previous[std::size(kSignals)])(int) = {};
};

void WriteAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    const ssize_t n = write(fd, s.data() + done, s.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}
}  // namespace

std::optional<std::string> ReadPasswordWithoutEcho(int inFd, int outFd, const std::string& prompt) {
  std::optional<std::string> result;
  EchoOff echo(inFd);
  if (!echo.Active()) return result;
  WriteAll(outFd, prompt);
  std::string line;
  char c;
  ssize_t n;
  while ((n = read(inFd, &c, 1)) == 1 && c != '\n') line.push_back(c);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // Enter alone gives an empty password; end of input with nothing typed gives nullopt.
  if (n == 1 || !line.empty()) result = std::move(line);
  // The user's own Enter was not echoed, so the line is ended here.
  WriteAll(outFd, "\n");
  return result;
}
