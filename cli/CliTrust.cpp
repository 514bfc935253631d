/*
 * Checks the options about gateway keys and turns them into the policy of a KnownGatewaysTrust,
 * which the CliTrust constructor hands to the link layer through a ScopedHook.
 */
#include "cli/CliTrust.h"

#include "link/LinkPrompts.h"

namespace {
TrustPolicy PolicyOf(const CliArguments& args, std::ostream& err) {
  TrustPolicy p;
  p.expected = args.Get("fingerprint").value_or("");
  p.acceptNew = args.acceptNew;
  p.clear = args.clear;
  if (!args.quiet) {
    // The callback holds err by reference, so the stream has to outlive the trust object.
    p.pinned = [&err](const GatewayId& g, const std::string& fingerprint) {
      err << g.Key() << ": trusting the gateway's key " << fingerprint << " from now on\n";
    };
  }
  return p;
}
}  // namespace

std::string CheckTrustOptions(const CliArguments& args) {
  const auto f = args.Get("fingerprint");
  if (f && !IsFingerprintText(*f))
    return "--fingerprint: '" + *f + "' is not a key's fingerprint as corvaned --fingerprint "
           "prints it (SHA256: and 43 characters)";
  if (args.clear && (f || args.acceptNew))
    return "--clear speaks without encryption: it takes no --fingerprint or --accept-new";
  return {};
}

// m_trust is declared before m_installed, so it exists before its address is hooked and is
// destroyed only after the hook object.
CliTrust::CliTrust(const CliArguments& args, std::ostream& err)
    : m_trust(KnownGateways(KnownGateways::DefaultPath()), PolicyOf(args, err)),
      m_installed(CurrentLinkPrompts().trust, &m_trust) {}
