// Trust in a gateway's key, on first use as SSH does: the daemon's key
// fingerprint is pinned per address and port in the user's configuration
// (KnownGateways); a different key later is refused, and so is a pinned
// gateway that no longer offers TLS (a greeting stripped on the way).
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>

// Which gateway: the address connected to, with its port, and the name the
// user knows it by (for messages only).
struct GatewayId {
  std::string address;  // dotted
  uint16_t port = 0;
  std::string name;
  std::string Key() const { return address + ":" + std::to_string(port); }
};

// What the link asks before it logs in. The desktop and corvane-cli install
// one (Toolkit::trust); without one the link speaks as to any server.
class IGatewayTrust {
 public:
  virtual ~IGatewayTrust() = default;
  // The daemon offered TLS and showed this key; true to go on. why: what to
  // tell the user when not.
  virtual bool TrustKey(const GatewayId& gateway, const std::string& fingerprint,
                        std::string& why) = 0;
  // The daemon offered no TLS; true to go on in the clear.
  virtual bool AllowClear(const GatewayId& gateway, std::string& why) = 0;
  // False to speak in the clear even to a daemon that offers TLS.
  virtual bool WantTls(const GatewayId& gateway) = 0;
};

// The pinned keys: "ADDRESS:PORT SHA256:..." lines, '#' comments.
class KnownGateways {
 public:
  explicit KnownGateways(std::string path) : m_path(std::move(path)) {}
  // $XDG_CONFIG_HOME/corvane/known-gateways, ~/.config/... without it.
  static std::string DefaultPath();
  const std::string& Path() const { return m_path; }
  // The pinned fingerprint, empty when none (or the file cannot be read).
  std::string Find(const std::string& key) const;
  // Pins (or re-pins) the key, writing the file atomically; false with error.
  bool Pin(const std::string& key, const std::string& fingerprint, std::string& error);

 private:
  std::map<std::string, std::string> Read() const;
  std::string m_path;
};

// How a program decides about keys it does not know, and about clear sessions.
struct TrustPolicy {
  std::string expected;   // --fingerprint: this key and no other, pinned when it matches
  bool acceptNew = false; // --accept-new: pin an unknown key without asking
  bool clear = false;     // --clear: no TLS, even towards a pinned gateway
  // Asks the user about an unknown key (the desktop's question); none: refused.
  std::function<bool(const GatewayId&, const std::string& fingerprint)> ask;
  // Told when a key was pinned (corvane-cli's note).
  std::function<void(const GatewayId&, const std::string& fingerprint)> pinned;
};

class KnownGatewaysTrust : public IGatewayTrust {
 public:
  KnownGatewaysTrust(KnownGateways store, TrustPolicy policy)
      : m_store(std::move(store)), m_policy(std::move(policy)) {}
  bool TrustKey(const GatewayId& gateway, const std::string& fingerprint,
                std::string& why) override;
  bool AllowClear(const GatewayId& gateway, std::string& why) override;
  bool WantTls(const GatewayId&) override { return !m_policy.clear; }

 private:
  bool PinNow(const GatewayId& gateway, const std::string& fingerprint, std::string& why);
  KnownGateways m_store;
  TrustPolicy m_policy;
};

// True for text of the form "SHA256:" and 43 base64 characters.
bool IsFingerprintText(const std::string& text);
