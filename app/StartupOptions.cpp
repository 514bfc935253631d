/*
 * Compares a single argument with the spellings it knows and returns the matching text without
 * printing it, so the caller decides where it goes and whether to go on.
 */
#include "app/StartupOptions.h"

#include "CorvaneVersion.h"

namespace {
const char* kUsage =
    "Usage: corvane [QT-OPTIONS] [FILE.cvn]\n"
    "The Corvane desktop client: administers the firewall and masquerading of\n"
    "Linux gateways that run corvaned.\n"
    "\n"
    "  FILE.cvn        a Corvane document to open; the whole rest of the command\n"
    "                  line is its path, spaces included. When corvane is already\n"
    "                  running, that program opens it.\n"
    "  --help, -h      show this text\n"
    "  --version       show the version\n"
    "\n"
    "Qt's usual options come before the file, for instance:\n"
    "  -platform NAME  the window system (xcb, wayland, offscreen)\n"
    "  -display NAME   the X display to use\n"
    "  -style NAME     the widget style (Fusion, Windows)\n"
    "  -reverse        lay the windows out from right to left\n"
    "\n"
    "See corvane(1).\n";
}  // namespace

std::optional<std::string> StartupInfoText(const std::vector<std::string>& args) {
  // args holds no program name, and exactly one entry is needed: "--help" with a file after it
  // gives nullopt.
  if (args.size() != 1) return std::nullopt;
  if (args[0] == "--help" || args[0] == "-h") return std::string(kUsage);
  // The literals are joined at compile time, so CORVANE_VERSION must be a string literal.
  if (args[0] == "--version") return std::string("corvane " CORVANE_VERSION "\n");
  return std::nullopt;
}
