// The desktop's trust in gateways' keys: the user's pinned keys
// (KnownGateways, shared with corvane-cli), asking about a key not seen
// before as SSH does, and saying in a message box why a gateway was refused.
#pragma once
#include <string>

#include "link/GatewayTrust.h"

class AskingTrust : public IGatewayTrust {
 public:
  AskingTrust();
  bool TrustKey(const GatewayId& gateway, const std::string& fingerprint,
                std::string& why) override;
  bool AllowClear(const GatewayId& gateway, std::string& why) override;
  bool WantTls(const GatewayId& gateway) override { return m_trust.WantTls(gateway); }

 private:
  KnownGatewaysTrust m_trust;
  bool m_declined = false;  // the user said no to the last key asked about
};
