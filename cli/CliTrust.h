// How corvane-cli trusts gateways' keys for the run of a command: the
// user's pinned keys (KnownGateways) with --fingerprint, --accept-new and
// --clear. A key it does not know is refused unless one of them says
// otherwise: a script has nobody to ask.
#pragma once
#include <ostream>
#include <string>

#include "app/ScopedHook.h"
#include "cli/CliArguments.h"
#include "link/GatewayTrust.h"

// What is wrong with --fingerprint; empty when it is usable or not given.
std::string CheckTrustOptions(const CliArguments& args);

class CliTrust {
 public:
  // Notes about newly pinned keys go to err unless quiet.
  CliTrust(const CliArguments& args, std::ostream& err);

 private:
  KnownGatewaysTrust m_trust;
  ScopedHook<IGatewayTrust*> m_installed;
};
