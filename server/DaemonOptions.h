// What corvaned is told on its command line or in its configuration file.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "server/AllowList.h"

namespace corvaned {
// tls: whether a client may start TLS (optional), must (required) or cannot (off).
enum class TlsMode { kOff, kOptional, kRequired };

struct DaemonOptions {
  std::string listenAddress = "0.0.0.0";
  uint16_t port = 9500;
  std::string usersPath;
  AllowList allow;
  std::string statePath;
  std::string masqPath;
  std::optional<std::string> addUser;  // set: add this user and exit
  bool legacyUser = false;             // --legacy: with the DES-based hash spec clients send
  TlsMode tls = TlsMode::kOptional;
  bool legacyLogin = true;   // logins with the DES-based hash (what spec clients send)
  std::string tlsKeyPath;    // the daemon's key; empty: tls-key.pem beside the users file
  bool fingerprint = false;  // --fingerprint: print the key's fingerprint and exit
  double packetTimeout = 10;     // seconds to receive a packet once it began
  double idleTimeout = 300;      // seconds allowed between requests
  double loginTimeout = 10;      // seconds from accept to complete the login
  unsigned loginBudget = 10;         // login failures per address per login window
  unsigned loginBudgetNetwork = 30;  // the same per /24
  double loginWindow = 60;           // seconds in which a budget refills
  unsigned loginRate = 20;           // checked logins per second of addresses never logged in
  unsigned maxConnections = 64;
  std::optional<unsigned> reservedConnections;  // default: a quarter of maxConnections
  unsigned preLoginPerAddress = 16;  // connections not yet logged in, per address
  unsigned maxThreads = 0;           // connection threads at once; 0: no limit of its own
  std::string backend = "memory";
  bool ipv6Policies = true;      // kernel: the chains' policies also hold for IPv6 (ipv6 = policies | off)
  double confirmSeconds = 10;    // kernel: probation of a change before it is reverted
  std::optional<std::string> user;  // the network half's user; default corvaned when root
  std::string runtimeDir = "/run/corvaned";  // kernel: the firewall kept during probation
  std::string localSocket;  // a Unix socket for local users (SSH tunnels); empty: none
  std::string localGroup;   // the group whose members may use it, beside root and the daemon's user
  unsigned history = 200;        // revisions kept; 0: none
  bool help = false;
  bool version = false;
};

// Parses the arguments (argv[0] excluded); a --config file is read first and
// the other options override it. False with error set on a bad option.
bool ParseOptions(int argc, const char* const* argv, DaemonOptions& out, std::string& error);

// Applies the "key = value" lines of a configuration file.
bool ApplyConfigText(const std::string& text, DaemonOptions& out, std::string& error);

const char* UsageText();

// Where the daemon's TLS key is: tls-key, or tls-key.pem in the users
// file's folder.
std::string TlsKeyPath(const DaemonOptions& options);
}  // namespace corvaned
