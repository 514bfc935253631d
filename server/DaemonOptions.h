// What corvaned is told on its command line or in its configuration file.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "server/AllowList.h"

namespace corvaned {
struct DaemonOptions {
  std::string listenAddress = "0.0.0.0";
  uint16_t port = 9500;
  std::string usersPath;
  AllowList allow;
  std::string statePath;
  std::string masqPath;
  std::optional<std::string> addUser;  // set: add this user and exit
  double packetTimeout = 10;     // seconds to receive a packet once it began
  double idleTimeout = 300;      // seconds allowed between requests
  double loginDelay = 0.5;       // first delay after a refused login, doubling
  double loginDelayCap = 10;     // longest delay
  unsigned maxConnections = 64;
  bool help = false;
  bool version = false;
};

// Parses the arguments (argv[0] excluded); a --config file is read first and
// the other options override it. False with error set on a bad option.
bool ParseOptions(int argc, const char* const* argv, DaemonOptions& out, std::string& error);

// Applies the "key = value" lines of a configuration file.
bool ApplyConfigText(const std::string& text, DaemonOptions& out, std::string& error);

const char* UsageText();
}  // namespace corvaned
