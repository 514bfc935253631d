/*
 * Runs the exchanges about stored revisions: a request goes out on the link and its answers are
 * read back in order. Listing and fetching read replies until the done code, and treat an
 * unexpected code, a bad payload or too many answers as a broken exchange; reverting hands its
 * request to the link's Transact. Answers are matched to requests by order alone, so no other
 * reader may take replies from the link in between.
 */
#include "link/RevisionRequests.h"

#include <span>

#include "link/CFirewallLink.h"
#include "proto/Capability.h"
#include "proto/Packet.h"

namespace {
// More answers than a whole firewall and its header: a broken peer.
constexpr size_t kMaxAnswers = 3 * 4096 + 8;

// The number travels as four bytes, lowest first: 258 becomes 02 01 00 00.
std::unique_ptr<Request> Numbered(uint8_t kind, uint32_t number) {
  const uint8_t payload[4] = {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
                              static_cast<uint8_t>(number >> 16),
                              static_cast<uint8_t>(number >> 24)};
  auto req = std::make_unique<Request>();
  req->kind = kind;
  req->flag = 1;
  req->payload.assign(reinterpret_cast<const char*>(payload), sizeof payload);
  return req;
}

std::span<const uint8_t> PayloadOf(const Reply& r) {
  if (!r.payload) return {};
  return {r.payload->data(), r.payloadSize};
}
}  // namespace

RevisionOutcome ListRevisions(CFirewallLink& link, std::vector<RevisionInfo>& out) {
  Request req;
  req.kind = capability::kListRevisions;
  link.SendRequest(req);
  out.clear();
  for (size_t n = 0; n < kMaxAnswers; ++n) {
    Reply r;
    if (!link.ReceiveReply(r)) return RevisionOutcome::kFailed;
    if (r.code == code::kDone) return RevisionOutcome::kDone;
    RevisionInfo info;
    if (r.code != code::kEntry || r.arg != capability::kRevisionHeader ||
        !DecodeRevisionPayload(PayloadOf(r), info))
      return RevisionOutcome::kFailed;
    out.push_back(std::move(info));
  }
  return RevisionOutcome::kFailed;
}

RevisionOutcome FetchRevision(CFirewallLink& link, uint32_t number, RevisionInfo& info,
                              FirewallState& firewall) {
  link.SendRequest(*Numbered(capability::kFetchRevision, number));
  Reply head;
  if (!link.ReceiveReply(head)) return RevisionOutcome::kFailed;
  if (head.code == code::kRefused) return RevisionOutcome::kUnknown;
  if (head.code != code::kEntry || head.arg != capability::kRevisionHeader ||
      !DecodeRevisionPayload(PayloadOf(head), info))
    return RevisionOutcome::kFailed;
  // Collected apart, so that firewall stays untouched until the whole revision has arrived; info
  // is already filled by then.
  FirewallState read;
  size_t chainAt = 0;  // chains come in chain::kOrder
  for (size_t n = 0; n < kMaxAnswers; ++n) {
    Reply r;
    if (!link.ReceiveReply(r)) return RevisionOutcome::kFailed;
    if (r.code == code::kDone) {
      // Done counts only once the last chain has been reached: with three chains chainAt must be
      // 2, or the answers stopped too soon.
      if (chainAt + 1 < std::size(chain::kOrder)) return RevisionOutcome::kFailed;
      firewall = std::move(read);
      return RevisionOutcome::kDone;
    }
    if (r.code != code::kEntry) return RevisionOutcome::kFailed;
    while (chainAt < std::size(chain::kOrder) && chain::kOrder[chainAt] != r.arg) ++chainAt;
    // The index only moves forward, so an entry for a chain already passed, or for no chain, runs
    // off the end and fails.
    if (chainAt == std::size(chain::kOrder)) return RevisionOutcome::kFailed;
    ChainState& c = read[r.arg];
    c.policy = r.number;
    // An entry without a payload sets just the policy, which lets a chain without rules appear.
    if (r.payloadSize == RuleEntry::kWireSize) c.rules.push_back(RuleEntry::FromWire(r.payload->data()));
    else if (r.payloadSize != 0) return RevisionOutcome::kFailed;
  }
  return RevisionOutcome::kFailed;
}

bool RevertToRevision(CFirewallLink& link, uint32_t number) {
  // Answered as a policy change is, its token and verdict included.
  return link.Transact(Numbered(capability::kRevertToRevision, number));
}
