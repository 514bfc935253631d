// The typed messages between the unprivileged daemon and its privileged
// part, the only process that holds CAP_NET_ADMIN. Each is one frame: a
// 32-bit little-endian length, then the bytes. Decoding is bounded by the
// frame and fails as a whole on anything malformed.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "proto/GatewayStatus.h"
#include "proto/MasqLine.h"
#include "server/backend/BackendResult.h"
#include "server/backend/Chains.h"
#include "server/backend/FirewallTransaction.h"

namespace corvaned::privsep {
inline constexpr size_t kMaxFrame = 8u << 20;

enum class RequestType : uint8_t {
  kReadChain = 1,
  kSnapshot,
  kSnapshotToSave,
  kMasquerading,
  kCommit,
  kConfirm,
  kRevert,
  kOtherFilters,
};

struct Request {
  RequestType type = RequestType::kSnapshot;
  ChainId chain = ChainId::kForward;  // kReadChain
  std::vector<FirewallOp> ops;        // kCommit
};

struct Reply {
  BackendResult result;
  ChainState chain;                // kReadChain
  FirewallState state;             // kSnapshot, kSnapshotToSave
  std::string ruleset;             // kSnapshotToSave
  std::vector<MasqEntry> masq;     // kMasquerading
  std::vector<OtherFilter> filters;  // kOtherFilters
};

std::vector<uint8_t> EncodeRequest(const Request& r);
std::optional<Request> DecodeRequest(std::span<const uint8_t> bytes);
std::vector<uint8_t> EncodeReply(RequestType type, const Reply& r);
std::optional<Reply> DecodeReply(RequestType type, std::span<const uint8_t> bytes);

// Whole frames over a stream socket; false when the peer is gone or the
// frame is too large.
bool SendFrame(int fd, const std::vector<uint8_t>& bytes);
bool ReceiveFrame(int fd, std::vector<uint8_t>& bytes);
}  // namespace corvaned::privsep
