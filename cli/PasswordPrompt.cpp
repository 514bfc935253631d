/*
 * Opens the terminal device directly, so the prompt still works when standard input or output is
 * redirected, and closes it after reading.
 */
#include "cli/PasswordPrompt.h"

#include <fcntl.h>
#include <unistd.h>

#include "base/TerminalPassword.h"

std::optional<std::string> PromptPassword(const std::string& prompt) {
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> result = ReadPasswordWithoutEcho(fd, fd, prompt);
  close(fd);
  return result;
}
