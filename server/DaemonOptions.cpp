/*
 * Fills a DaemonOptions from the command line and from "key = value" text, with the same checks
 * for both. ParseOptions first walks the arguments and only collects their settings, then applies
 * the configuration file, then the collected settings, so their place on the command line does not
 * matter. Both ways end in Apply, which picks the field by name and checks the value. The options
 * are changed in place and work stops at the first error, so after a false return they may be
 * partly filled. The TLS key's default place is worked out from the finished options.
 */
#include "server/DaemonOptions.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "base/FileIO.h"
#include "server/TrustedFile.h"

namespace corvaned {
namespace {
// In bytes: 1 << 20 is 1048576, the limit handed to ReadTrustedFile for the configuration file.
constexpr size_t kMaxConfigSize = 1 << 20;

// Takes a decimal number from 0 to 86400, a day, and leaves out alone on failure. Zero passes, so
// callers that need a positive time test for it themselves. "1.5" gives 1.5; "10s" fails because
// strtod stops at the "s".
bool ParseSeconds(const std::string& text, double& out) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // An empty text needs its own test: strtod gives 0 for it with end at the terminator, which
  // looks like a valid zero. Written as !(v >= 0), the range test also refuses "nan", which strtod
  // accepts and for which v < 0 would be false.
  if (text.empty() || *end != '\0' || !(v >= 0) || v > 86400) return false;
  out = v;
  return true;
}

// The whole text must be digits: from_chars skips no spaces and takes no sign for an unsigned, so
// "+5", "-1" and "10x" fail, as does a number too large for the type. out is written only on
// success.
bool ParseCount(const std::string& value, unsigned& out, bool zeroAllowed) {
  unsigned n = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (value.empty() || ec != std::errc() || end != value.data() + value.size()) return false;
  if (n == 0 && !zeroAllowed) return false;
  out = n;
  return true;
}

bool ParseListen(const std::string& text, DaemonOptions& out) {
  const auto colon = text.rfind(':');
  std::string host = colon == std::string::npos ? text : text.substr(0, colon);
  uint32_t ignored = 0;
  if (!ParseIPv4(host, ignored)) return false;
  unsigned port = 9500;
  if (colon != std::string::npos) {
    const std::string p = text.substr(colon + 1);
    const auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), port);
    if (p.empty() || ec != std::errc() || end != p.data() + p.size() || port == 0 ||
        port > 0xFFFF)
      return false;
  }
  // Both fields are set together once both parts have passed, so a bad port does not leave a new
  // address with the old port. The port is 1 to 65535 by now, so the cast loses nothing.
  out.listenAddress = host;
  out.port = static_cast<uint16_t>(port);
  return true;
}

// A NUL would cut the value short where the system reads it, other control
// bytes hide in the log: neither belongs in a setting.
bool HasControlByte(const std::string& text, std::string& error) {
  // The bytes are read as unsigned: where char is signed, the bytes of UTF-8 text from 0x80 up
  // would be negative, fall below 0x20 and be refused. Tab is let through.
  for (const unsigned char c : text)
    if ((c < 0x20 && c != '\t') || c == 0x7F) {
      // Room for "0x", two digits and the terminator. An escape byte is reported as 0x1B, so the
      // message does not carry the raw byte itself.
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", c);
      error = std::string("control byte ") + hex + " in a setting";
      return true;
    }
  return false;
}

// One setting by its name (the long option without "--").
bool Apply(const std::string& key, const std::string& value, DaemonOptions& out,
           std::string& error) {
  // Comes before all else because the messages below repeat the key and the value.
  if (HasControlByte(key, error) || HasControlByte(value, error)) return false;
  // Branches clear ok to get the common "bad value" message at the end; those with a message of
  // their own return at once.
  bool ok = true;
  if (key == "listen") {
    ok = ParseListen(value, out);
  } else if (key == "users") {
    out.usersPath = value;
  } else if (key == "allow") {
    std::string why;
    // The list's own reason is returned from here, as the common message at the end would
    // overwrite it.
    if (!out.allow.Parse(value, why)) {
      error = "allow: " + why;
      return false;
    }
  } else if (key == "state") {
    out.statePath = value;
  } else if (key == "masq") {
    out.masqPath = value;
  } else if (key == "packet-timeout") {
    // ParseSeconds lets 0 through, so the timeouts add their own test. It reads the field just
    // written: a refused "0" is already stored when this returns false.
    ok = ParseSeconds(value, out.packetTimeout) && out.packetTimeout > 0;
  } else if (key == "idle-timeout") {
    ok = ParseSeconds(value, out.idleTimeout) && out.idleTimeout > 0;
  } else if (key == "login-delay" || key == "login-delay-max") {
    // Older configurations: still checked, no longer used (login budgets
    // answer refusals at once).
    double ignored = 0;
    ok = ParseSeconds(value, ignored);
  } else if (key == "login-timeout") {
    ok = ParseSeconds(value, out.loginTimeout) && out.loginTimeout > 0;
  } else if (key == "login-budget") {
    ok = ParseCount(value, out.loginBudget, false);
  } else if (key == "login-budget-network") {
    ok = ParseCount(value, out.loginBudgetNetwork, false);
  } else if (key == "login-rate") {
    ok = ParseCount(value, out.loginRate, false);
  } else if (key == "login-window") {
    ok = ParseSeconds(value, out.loginWindow) && out.loginWindow > 0;
  } else if (key == "max-connections") {
    ok = ParseCount(value, out.maxConnections, false);
  } else if (key == "reserved-connections") {
    // Parsed into a local because the field is optional: unset stands for a quarter of
    // maxConnections, while a given 0 reserves none. Only a valid count may set it.
    unsigned n = 0;
    ok = ParseCount(value, n, true);
    if (ok) out.reservedConnections = n;
  } else if (key == "pre-login-per-address") {
    ok = ParseCount(value, out.preLoginPerAddress, false);
  } else if (key == "max-threads") {
    ok = ParseCount(value, out.maxThreads, true);
  } else if (key == "backend") {
    out.backend = value;
  } else if (key == "ipv6") {
    ok = value == "policies" || value == "off";
    out.ipv6Policies = value == "policies";
  } else if (key == "confirm-seconds") {
    ok = ParseSeconds(value, out.confirmSeconds) && out.confirmSeconds > 0;
  } else if (key == "history") {
    // Zero is allowed and keeps no revisions; 100000 is the last count accepted.
    ok = ParseCount(value, out.history, true) && out.history <= 100000;
  } else if (key == "local-socket") {
    // The path must be absolute, so it does not depend on the working directory. On Linux sun_path
    // holds 108 bytes with the terminator, and the 99 characters allowed here stay below that. The
    // test for empty must come first, as value[0] is read next.
    ok = !value.empty() && value[0] == '/' && value.size() < 100;  // sun_path
    out.localSocket = value;
  } else if (key == "local-group") {
    ok = !value.empty();
    out.localGroup = value;
  } else if (key == "user") {
    ok = !value.empty();
    out.user = value;
  } else if (key == "tls") {
    ok = value == "optional" || value == "required" || value == "off";
    // The mapping below turns every word but "off" and "required" into kOptional, so it may run
    // only for a word that passed the check.
    if (ok)
      out.tls = value == "off" ? TlsMode::kOff
                : value == "required" ? TlsMode::kRequired : TlsMode::kOptional;
  } else if (key == "legacy-login") {
    ok = value == "yes" || value == "no";
    out.legacyLogin = value == "yes";
  } else if (key == "tls-key") {
    // An empty tlsKeyPath is how TlsKeyPath knows that none was given, so an empty value is
    // refused instead of quietly choosing the default.
    ok = !value.empty();
    out.tlsKeyPath = value;
  } else if (key == "runtime-dir") {
    ok = !value.empty();
    out.runtimeDir = value;
  } else {
    // ParseOptions recognises this message by its opening words "unknown setting" and rewords it
    // for the command line; change both together.
    error = "unknown setting: " + key;
    return false;
  }
  if (!ok) error = "bad value for " + key + ": \"" + value + "\"";
  return ok;
}

// The carriage return counts as blank because getline leaves it on lines that end in CR LF. For
// "\t ab\r" first is 2 and last is 3, so two characters from index 2 remain: "ab". A text of
// blanks alone gives an empty string.
std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}
}  // namespace

// Applies the lines in order and stops at the first bad one, with the lines before it already in
// out. An empty text succeeds and changes nothing.
bool ApplyConfigText(const std::string& text, DaemonOptions& out, std::string& error) {
  std::istringstream in(text);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    line = Trim(line);
    // Skipped lines still count in number, so the error names the line as an editor shows it. A
    // "#" starts a comment only at the start of the trimmed line; after a value it belongs to the
    // value.
    if (line.empty() || line[0] == '#') continue;
    // The first "=" divides the line, so a value may hold more of them: "state = a=b" sets the
    // path "a=b".
    const auto eq = line.find('=');
    std::string why;
    if (eq == std::string::npos) {
      why = "expected key = value";
    } else if (Apply(Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)), out, why)) {
      continue;
    }
    // Reached by both failures, the missing "=" and a setting refused by Apply; why holds the
    // reason in either case.
    error = "line " + std::to_string(number) + ": " + why;
    return false;
  }
  return true;
}

// With "--history 5 --config FILE" and "history = 50" in the file, history is first set to 50 and
// then to 5. Applying options as they are met would let the file win whenever it is named last.
bool ParseOptions(int argc, const char* const* argv, DaemonOptions& out, std::string& error) {
  std::string defaultAllow;
  // Put in before any setting is applied, so loopback is the list when none is given. The string
  // only receives the reason of a failed parse and is not read.
  out.allow.Parse("127.0.0.0/8", defaultAllow);
  std::vector<std::pair<std::string, std::string>> settings;
  std::string configPath;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      // Returns before the file is opened or a collected setting is checked, so help is shown even
      // after an unknown option with a value.
      out.help = true;
      return true;
    }
    if (arg == "--version") {
      out.version = true;
      return true;
    }
    // Options without a value.
    if (arg == "--fingerprint" || arg == "--legacy") {
      (arg == "--legacy" ? out.legacyUser : out.fingerprint) = true;
      continue;
    }
    if (arg.rfind("--", 0) != 0) {
      error = "unexpected argument: " + arg;
      return false;
    }
    std::string key = arg.substr(2), value;
    // Handles "--history=5"; the value is copied out before erase cuts the key down to "history".
    if (const auto eq = key.find('='); eq != std::string::npos) {
      value = key.substr(eq + 1);
      key.erase(eq);
    } else if (i + 1 < argc) {
      // The next argument is taken as the value whatever it looks like, and moving i keeps it from
      // being read again as an option.
      value = argv[++i];
    } else {
      error = "missing value for " + arg;
      return false;
    }
    // Kept apart because the file must be applied before the other settings; of several, the last
    // is used. Apply knows no "config" key, so a file cannot name another file.
    if (key == "config") configPath = value;
    else settings.emplace_back(key, value);
  }
  if (!configPath.empty()) {
    std::string text, why;
    FileIdentity ignored;
    // A failure that comes without a reason is reported as a file that does not exist.
    if (ReadTrustedFile(configPath, kMaxConfigSize, text, ignored, why) != FileRead::kOk) {
      error = why.empty() ? "configuration file " + configPath + " does not exist" : why;
      return false;
    }
    if (!ApplyConfigText(text, out, why)) {
      error = configPath + ": " + why;
      return false;
    }
  }
  for (const auto& [key, value] : settings) {
    // Handled here and not in Apply, so it works on the command line only; in a configuration file
    // it is an unknown setting.
    if (key == "add-user") {
      out.addUser = value;
      continue;
    }
    std::string why;
    if (!Apply(key, value, out, why)) {
      error = why.rfind("unknown setting", 0) == 0 ? "unknown option: --" + key : why;
      return false;
    }
  }
  // Values have been checked one by one; how they fit together, such as reservedConnections
  // against maxConnections, is not compared here.
  return true;
}

// The default keeps the slash of the users file's folder: "conf/users" gives "conf/tls-key.pem". A
// users path without a slash gives "tls-key.pem" in the working directory.
std::string TlsKeyPath(const DaemonOptions& options) {
  if (!options.tlsKeyPath.empty()) return options.tlsKeyPath;
  const auto slash = options.usersPath.rfind('/');
  return (slash == std::string::npos ? std::string() : options.usersPath.substr(0, slash + 1)) +
         "tls-key.pem";
}

// The defaults in this text are written by hand. They repeat the initial values in DaemonOptions
// and the allow list set in ParseOptions, so a change there needs one here.
const char* UsageText() {
  return
      "Usage: corvaned --users FILE [--listen ADDRESS:PORT] [--allow NETWORK[,NETWORK...]]\n"
      "                [--state FILE] [--masq FILE] [options]\n"
      "       corvaned --config FILE [options]\n"
      "       corvaned --users FILE --add-user NAME [--legacy]   (password from standard input)\n"
      "       corvaned (--config FILE | --users FILE | --tls-key FILE) --fingerprint\n"
      "\n"
      "The Corvane gateway daemon: serves the firewall and the masquerading table to\n"
      "Corvane clients over TCP.\n"
      "\n"
      "  --listen ADDRESS:PORT   address to listen on (default 0.0.0.0:9500)\n"
      "  --users FILE            users file (one name and login hash per user, as --add-user\n"
      "                          writes it); read again when it changed; refused when\n"
      "                          someone but root or the daemon's user could change it\n"
      "  --allow NETWORKS        networks allowed to connect, comma-separated, each a.b.c.d/n or\n"
      "                          a single address (default 127.0.0.0/8)\n"
      "  --state FILE            where the firewall is saved when a client asks for it, and\n"
      "                          restored from at start (missing: empty chains, accept policies)\n"
      "  --confirm-seconds SECS  kernel: a change not confirmed within SECS is reverted (default\n"
      "                          10); Corvane confirms over a new connection, other clients by\n"
      "                          their next request or acknowledgement\n"
      "  --user NAME             the user the network half (sessions, request parsing) runs as\n"
      "                          once it listens (default corvaned); started as root without\n"
      "                          that user it refuses to run unless given --user root\n"
      "  --runtime-dir DIR       kernel: where the firewall from before a change on probation is\n"
      "                          kept, to revert to at start (default /run/corvaned)\n"
      "  --history N             revisions kept of the firewall, each kept change one, the\n"
      "                          oldest dropped first; in the folder history beside the state\n"
      "                          file (without --state: in memory until the daemon stops);\n"
      "                          0 keeps none (default 200)\n"
      "  --masq FILE             memory: masquerading table, read at start, one connection per line:\n"
      "                            PROTOCOL SOURCE:PORT DESTINATION:PORT MASQPORT\n"
      "                          e.g. \"tcp 10.0.0.5:1025 192.0.2.1:80 3000\"; PROTOCOL is tcp, udp,\n"
      "                          icmp, all or a number; '#' starts a comment\n"
      "  --config FILE           read these settings from \"key = value\" lines (keys: listen, users,\n"
      "                          allow, state, masq and the option names below without \"--\");\n"
      "                          options on the command line override the file\n"
      "  --add-user NAME         add NAME to the users file, or change its password, and exit;\n"
      "                          the password is kept as a yescrypt hash, for clients that\n"
      "                          log in inside TLS\n"
      "  --legacy                with --add-user: also keep the DES-based hash that clients\n"
      "                          without TLS send (weaker: only 8 characters count, and the\n"
      "                          hash travels in the clear)\n"
      "  --fingerprint           print the fingerprint of the daemon's TLS key (making the key\n"
      "                          when there is none yet) and exit\n"
      "  --tls MODE              optional (default): clients may start TLS; required: every\n"
      "                          session must, others are refused; off: TLS is not offered\n"
      "  --legacy-login yes|no   whether logins with the DES-based hash are accepted (default\n"
      "                          yes; no refuses every client without TLS)\n"
      "  --tls-key FILE          the daemon's TLS key (default tls-key.pem in the users file's\n"
      "                          folder), made owner-only at first start\n"
      "  --packet-timeout SECS   time to receive a whole packet once it began (default 10)\n"
      "  --idle-timeout SECS     time allowed between requests (default 300)\n"
      "  --login-timeout SECS    time from connecting to a completed login (default 10)\n"
      "  --login-budget N        failed logins an address may have checked per login window;\n"
      "                          further attempts are refused unchecked (default 10)\n"
      "  --login-budget-network N  the same for all addresses of a /24 network (default 30)\n"
      "  --login-window SECS     time in which a login budget refills (default 60)\n"
      "  --login-rate N          logins checked per second, all together, of addresses that\n"
      "                          never logged in, at most a quarter second of checking in each\n"
      "                          second; further ones are refused unchecked (default 20)\n"
      "  --max-connections N     clients served at once (default 64)\n"
      "  --reserved-connections N  of these, slots only for logged-in clients and addresses\n"
      "                          that logged in before (default a quarter)\n"
      "  --pre-login-per-address N  connections one address may hold before logging in\n"
      "                          (default 16)\n"
      "  --max-threads N         connection threads at once, 0 for no limit of their own\n"
      "                          (default 0)\n"
      "  --local-socket PATH     also serve on this Unix socket (mode 0660), whose peers the\n"
      "                          kernel names: budgets and slots per local user, so users of an\n"
      "                          SSH tunnel (ssh -L PORT:PATH) are told apart (default: none)\n"
      "  --local-group GROUP     who may use the local socket beside root and the daemon's user\n"
      "  --backend NAME          the firewall to administer: kernel (the kernel's own, in\n"
      "                          nftables table ip corvane; what a gateway runs) or memory\n"
      "                          (kept in memory, the default)\n"
      "  --ipv6 policies|off     kernel: the three chains' policies also hold for IPv6, in\n"
      "                          table ip6 corvane (neighbour discovery and router\n"
      "                          advertisements pass); the rules are IPv4 only (default policies)\n"
      "  --login-delay SECS, --login-delay-max SECS\n"
      "                          accepted for older configurations; refusals are answered at once\n"
      "  --help                  show this text\n"
      "  --version               show the version\n";
}
}  // namespace corvaned
