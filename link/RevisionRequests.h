// The daemon's revisions as a client asks for them (proto/Capability.h,
// kFeatureHistory): list them, fetch one whole, revert the firewall to one.
// Sent only while CFirewallLink::OffersHistory(); any failed exchange
// leaves the connection unusable, as after a failed Transact.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "proto/FirewallState.h"
#include "proto/RevisionInfo.h"

class CFirewallLink;

enum class RevisionOutcome {
  kDone,
  kUnknown,  // the gateway keeps no such revision (or refused the revert)
  kFailed,   // the exchange broke
};

// Oldest first.
RevisionOutcome ListRevisions(CFirewallLink& link, std::vector<RevisionInfo>& out);
RevisionOutcome FetchRevision(CFirewallLink& link, uint32_t number, RevisionInfo& info,
                              FirewallState& firewall);
// The gateway puts the revision's firewall back as one change, confirmed
// and reported as any change of the link (CFirewallLink::Transact): false
// when it was refused, failed or undone, with the message that says so.
bool RevertToRevision(CFirewallLink& link, uint32_t number);
