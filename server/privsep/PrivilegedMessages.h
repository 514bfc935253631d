// The typed messages between the network half and the privileged part. Each
// is one frame: a 32-bit little-endian length, then the bytes. A request is
// its type, the session it is for and its fields; a reply carries the type
// of the request it answers, and the caller checks it. Decoding is bounded by
// the frame and fails as a whole on anything malformed: a channel that
// carried such a frame is not trusted again.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "proto/GatewayStatus.h"
#include "proto/GatewayStatus.h"
#include "proto/MasqLine.h"
#include "server/backend/BackendResult.h"
#include "server/backend/Chains.h"
#include "server/backend/FirewallTransaction.h"
#include "server/privsep/PrivilegedPart.h"
#include "server/backend/RuleCheck.h"

namespace corvaned::privsep {
inline constexpr size_t kMaxFrame = 8u << 20;
inline constexpr size_t kMaxText = 64u << 10;  // a login's name or secret, a reply's message
// A whole upload is at most every rule of every chain plus a few operations.
inline constexpr size_t kMaxOps = 3 * (kMaxRules + 2);
inline constexpr size_t kMaxRevisions = 100000;  // --history's own bound
inline constexpr size_t kMaxOtherFilters = 4096;

enum class RequestType : uint8_t {
  kStart = 0,  // no request: the privileged part's first message, that it is ready
  kReadChain,
  kSnapshot,
  kMasquerading,
  kCommit,
  kConfirm,
  kRevert,
  kCheckLogin,
  kEndSession,
  kSaveState,
  kListRevisions,
  kFetchRevision,
  kOtherFilters,
  kCommitKept,  // kCommit, then kConfirm by the author once it succeeded
  kStop,  // the network half stops: the privileged part ends, status 0
};
inline constexpr RequestType kLastRequest = RequestType::kStop;

// Whether the request is the daemon's own (session 0) rather than a session's.
bool IsDaemonRequest(RequestType type);
const char* RequestName(RequestType type);

struct Request {
  RequestType type = RequestType::kSnapshot;
  SessionId session = 0;
  ChainId chain = ChainId::kForward;  // kReadChain
  std::vector<FirewallOp> ops;        // kCommit, kCommitKept
  LoginCheck login;                   // kCheckLogin
  ChangeAuthor author;                // kConfirm, kCommitKept
  uint32_t revision = 0;              // kFetchRevision
};

struct Reply {
  RequestType type = RequestType::kStart;  // the request answered
  BackendResult result;
  ChainState chain;             // kReadChain
  FirewallState state;          // kSnapshot
  std::vector<MasqEntry> masq;  // kMasquerading
  RuleLimits limits = RuleLimits::kAnyRule;  // kStart
  std::vector<RevisionInfo> revisions;       // kListRevisions
  Revision revision;                         // kFetchRevision
  std::vector<OtherFilter> filters;          // kOtherFilters
};

std::vector<uint8_t> EncodeRequest(const Request& r);
// A change's request (kCommit, or kCommitKept with its author) as
// EncodeRequest makes it, without copying the operations into a Request.
std::vector<uint8_t> EncodeCommit(SessionId session, const std::vector<FirewallOp>& ops,
                                  const ChangeAuthor* keptBy = nullptr);
std::optional<Request> DecodeRequest(std::span<const uint8_t> bytes);
std::vector<uint8_t> EncodeReply(const Reply& r);
// Null unless the bytes are a whole reply to a request of this type.
std::optional<Reply> DecodeReply(RequestType expected, std::span<const uint8_t> bytes);

// Whole frames over a stream socket.
enum class FrameRead {
  kOk,
  kClosed,    // the peer closed the socket between frames
  kCut,       // the peer went away or the read failed inside a frame
  kTooLarge,  // the frame announced more than kMaxFrame
};
const char* Describe(FrameRead status);
bool SendFrame(int fd, const std::vector<uint8_t>& bytes);  // false: the peer is gone
FrameRead ReceiveFrame(int fd, std::vector<uint8_t>& bytes);
}  // namespace corvaned::privsep
