// What the link layer asks of the user: the host to connect to, the
// identity to log in with, and whether a gateway's key is trusted. The
// desktop installs its windows, corvane-cli its terminal, tests their fakes
// (a ScopedHook puts the previous one back); a missing prompt answers Cancel.
#pragma once

class IHostPrompt;      // link/CConnectDlg.h
class IIdentityPrompt;  // link/CIdentityDlg.h
class IGatewayTrust;    // link/GatewayTrust.h

struct LinkPrompts {
  IHostPrompt* host = nullptr;
  IIdentityPrompt* identity = nullptr;
  // Decides about gateways' TLS keys; without it the link never starts TLS.
  IGatewayTrust* trust = nullptr;
};
LinkPrompts& CurrentLinkPrompts();
