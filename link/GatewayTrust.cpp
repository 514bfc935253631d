/*
 * Keeps gateway keys in a text file and decides, from that file and a policy, whether a connection
 * may go on. TrustKey and AllowClear look a gateway up by address and port; a newly accepted key
 * must be stored by Pin before TrustKey answers true. Each lookup reads the file again, so a pin
 * written by another process counts from the next lookup on.
 */
#include "link/GatewayTrust.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "base/FileIO.h"

std::string KnownGateways::DefaultPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string dir;
  // A variable that is set but empty counts as unset.
  if (config && *config) {
    dir = config;
  } else {
    const char* home = std::getenv("HOME");
    dir = std::string(home ? home : "") + "/.config";
  }
  return dir + "/corvane/known-gateways";
}

std::map<std::string, std::string> KnownGateways::Read() const {
  std::map<std::string, std::string> pins;
  std::string text, error;
  if (ReadWholeFile(m_path, text, error) != FileRead::kOk) return pins;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string key, fingerprint;
    // Lines with fewer than two fields are skipped and text after the second is ignored. When a
    // key occurs twice, the later line wins.
    if (!(fields >> key >> fingerprint) || key[0] == '#') continue;
    pins[key] = fingerprint;
  }
  return pins;
}

std::string KnownGateways::Find(const std::string& key) const {
  const auto pins = Read();
  const auto it = pins.find(key);
  return it == pins.end() ? std::string() : it->second;
}

namespace {
// An exclusive lock on PATH.lock for as long as it lives: runs of
// corvane-cli pinning at once (push to many gateways) each keep the
// others' keys. Without the lock the pin goes on unlocked.
class PinLock {
 public:
  explicit PinLock(const std::string& path)
      : m_fd(open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (m_fd >= 0)
      while (flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {}
  }
  ~PinLock() {
    // Closing the descriptor also releases the lock.
    if (m_fd >= 0) close(m_fd);
  }
  // A copy would close the same descriptor a second time.
  PinLock(const PinLock&) = delete;
  PinLock& operator=(const PinLock&) = delete;

 private:
  int m_fd;
};
}  // namespace

bool KnownGateways::Pin(const std::string& key, const std::string& fingerprint,
                        std::string& error) {
  std::error_code ec;
  // The lock file lives in this directory, so the directory must exist before the lock is taken.
  std::filesystem::create_directories(std::filesystem::path(m_path).parent_path(), ec);
  const PinLock lock(m_path);
  // Read only after the lock is requested: the whole file is rewritten from this map, and a pin
  // added by another process during the wait would otherwise be lost. Comments a user put in the
  // file are not carried over.
  auto pins = Read();
  pins[key] = fingerprint;
  std::string text =
      "# Keys of the gateways Corvane trusts: ADDRESS:PORT and the fingerprint that\n"
      "# corvaned --fingerprint prints there. Remove a line to be asked again.\n";
  for (const auto& [k, f] : pins) text += k + " " + f + "\n";
  return WriteFileAtomically(m_path, text, 0600, error);
}

bool IsFingerprintText(const std::string& text) {
  static const std::string kPrefix = "SHA256:";
  // A SHA-256 digest has 256 bits; at 6 bits a character that makes 43 characters without padding,
  // so the whole text is 50 long.
  if (text.size() != kPrefix.size() + 43 || text.compare(0, kPrefix.size(), kPrefix) != 0)
    return false;
  for (size_t i = kPrefix.size(); i < text.size(); ++i) {
    const char c = text[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/') return false;
  }
  return true;
}

bool KnownGatewaysTrust::PinNow(const GatewayId& gateway, const std::string& fingerprint,
                                std::string& why) {
  std::string error;
  // A key that cannot be stored refuses the connection, even when the policy accepted it; the
  // callback hears only of pins that were written.
  if (!m_store.Pin(gateway.Key(), fingerprint, error)) {
    why = "cannot keep the gateway's key: " + error;
    return false;
  }
  if (m_policy.pinned) m_policy.pinned(gateway, fingerprint);
  return true;
}

bool KnownGatewaysTrust::TrustKey(const GatewayId& gateway, const std::string& fingerprint,
                                  std::string& why) {
  const std::string pinned = m_store.Find(gateway.Key());
  // An expected key decides alone: a match replaces a different pin, and a mismatch is refused
  // even if the shown key is the pinned one.
  if (!m_policy.expected.empty()) {
    if (fingerprint != m_policy.expected) {
      why = "the gateway's key is " + fingerprint + ", not the " + m_policy.expected +
            " given with --fingerprint: someone may be intercepting the connection";
      return false;
    }
    return fingerprint == pinned || PinNow(gateway, fingerprint, why);
  }
  // Checked before acceptNew and ask, so neither of them can replace a pin that differs.
  if (!pinned.empty()) {
    if (pinned == fingerprint) return true;
    why = "THE GATEWAY'S KEY HAS CHANGED: " + gateway.Key() + " showed " + fingerprint +
          ", but its key was " + pinned +
          ". Someone may be intercepting the connection (a man in the middle), or the gateway's"
          " key was made anew. Ask its administrator for the output of corvaned --fingerprint;"
          " if it is the new key, connect once with --fingerprint " + fingerprint +
          " (corvane-cli) or remove the line of " + gateway.Key() + " from " + m_store.Path() +
          " (the desktop then asks again)";
    return false;
  }
  // With acceptNew set, the user is not asked.
  if (m_policy.acceptNew || (m_policy.ask && m_policy.ask(gateway, fingerprint)))
    return PinNow(gateway, fingerprint, why);
  why = "the gateway's key " + fingerprint + " is not known yet: check it against corvaned" +
        " --fingerprint on the gateway, then give it with --fingerprint (or --accept-new to" +
        " trust it on first use)";
  if (m_policy.ask) why = "the gateway's key " + fingerprint + " was not accepted";
  return false;
}

bool KnownGatewaysTrust::AllowClear(const GatewayId& gateway, std::string& why) {
  // A gateway without a pin may go on in the clear.
  if (m_policy.clear || m_store.Find(gateway.Key()).empty()) return true;
  why = gateway.Key() + " offered encryption before and now does not: someone may be removing"
        " it on the way. To speak in the clear with it anyway (the login can then be replayed),"
        " use --clear (corvane-cli) or remove its line from " + m_store.Path();
  return false;
}
