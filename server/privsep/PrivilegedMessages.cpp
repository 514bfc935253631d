#include "server/privsep/PrivilegedMessages.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "base/Sockets.h"
#include "proto/Archive.h"

namespace corvaned::privsep {
namespace {
void WriteText(ArchiveWriter& w, const std::string& s) {
  w.WriteU32(static_cast<uint32_t>(s.size()));
  w.WriteBytes(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

bool ReadText(ArchiveReader& r, std::string& s) {
  uint32_t n = 0;
  if (!r.ReadU32(n) || n > kMaxFrame) return false;
  s.resize(n);
  return r.ReadBytes(reinterpret_cast<uint8_t*>(s.data()), n);
}

void WriteRule(ArchiveWriter& w, const RuleEntry& e) {
  uint8_t wire[RuleEntry::kWireSize];
  e.ToWire(wire);
  w.WriteBytes(wire, sizeof wire);
}

bool ReadRule(ArchiveReader& r, RuleEntry& e) {
  uint8_t wire[RuleEntry::kWireSize];
  if (!r.ReadBytes(wire, sizeof wire)) return false;
  e = RuleEntry::FromWire(wire);
  return true;
}

bool ReadChainId(ArchiveReader& r, ChainId& chain) {
  uint8_t code = 0;
  if (!r.ReadU8(code)) return false;
  const auto c = ChainFromCode(code);
  if (!c) return false;
  chain = *c;
  return true;
}

void WriteChain(ArchiveWriter& w, const ChainState& c) {
  w.WriteU16(c.policy);
  w.WriteU32(static_cast<uint32_t>(c.rules.size()));
  for (const RuleEntry& e : c.rules) WriteRule(w, e);
}

bool ReadChain(ArchiveReader& r, ChainState& c) {
  uint32_t count = 0;
  if (!r.ReadU16(c.policy) || !r.ReadU32(count) || count > kMaxRules) return false;
  c.rules.resize(count);
  for (RuleEntry& e : c.rules)
    if (!ReadRule(r, e)) return false;
  return true;
}
}  // namespace

std::vector<uint8_t> EncodeRequest(const Request& req) {
  ArchiveWriter w;
  w.WriteU8(static_cast<uint8_t>(req.type));
  if (req.type == RequestType::kReadChain) w.WriteU8(ChainCode(req.chain));
  if (req.type == RequestType::kCommit) {
    w.WriteU32(static_cast<uint32_t>(req.ops.size()));
    for (const FirewallOp& op : req.ops) {
      w.WriteU8(static_cast<uint8_t>(op.kind));
      w.WriteU8(ChainCode(op.chain));
      WriteRule(w, op.rule);
      w.WriteU32(static_cast<uint32_t>(op.position));
      w.WriteU16(op.policy);
    }
  }
  return w.Bytes();
}

std::optional<Request> DecodeRequest(std::span<const uint8_t> bytes) {
  ArchiveReader r(bytes);
  Request req;
  uint8_t type = 0;
  if (!r.ReadU8(type) || type < 1 || type > static_cast<uint8_t>(RequestType::kOtherFilters))
    return std::nullopt;
  req.type = static_cast<RequestType>(type);
  if (req.type == RequestType::kReadChain && !ReadChainId(r, req.chain)) return std::nullopt;
  if (req.type == RequestType::kCommit) {
    uint32_t count = 0;
    // A whole upload is at most every rule of every chain plus a few ops.
    if (!r.ReadU32(count) || count > 3 * (kMaxRules + 2)) return std::nullopt;
    req.ops.resize(count);
    for (FirewallOp& op : req.ops) {
      uint8_t kind = 0;
      uint32_t position = 0;
      if (!r.ReadU8(kind) || kind > static_cast<uint8_t>(FirewallOp::Kind::kClearChain) ||
          !ReadChainId(r, op.chain) || !ReadRule(r, op.rule) || !r.ReadU32(position) ||
          !r.ReadU16(op.policy))
        return std::nullopt;
      op.kind = static_cast<FirewallOp::Kind>(kind);
      op.position = position;
    }
  }
  if (r.Failed() || !r.AtEnd()) return std::nullopt;
  return req;
}

std::vector<uint8_t> EncodeReply(RequestType type, const Reply& reply) {
  ArchiveWriter w;
  w.WriteU8(static_cast<uint8_t>(reply.result.status));
  WriteText(w, reply.result.message);
  switch (type) {
    case RequestType::kReadChain: WriteChain(w, reply.chain); break;
    case RequestType::kSnapshotToSave: WriteText(w, reply.ruleset); [[fallthrough]];
    case RequestType::kSnapshot:
      for (const ChainState& c : reply.state) WriteChain(w, c);
      break;
    case RequestType::kMasquerading: {
      w.WriteU32(static_cast<uint32_t>(reply.masq.size()));
      uint8_t wire[MasqEntry::kWireSize];
      for (const MasqEntry& e : reply.masq) {
        e.ToWire(wire);
        w.WriteBytes(wire, sizeof wire);
      }
      break;
    }
    case RequestType::kOtherFilters:
      w.WriteU32(static_cast<uint32_t>(reply.filters.size()));
      for (const OtherFilter& f : reply.filters) {
        for (const std::string* s : {&f.family, &f.table, &f.chain, &f.hook, &f.policy}) WriteText(w, *s);
        w.WriteU32(static_cast<uint32_t>(f.priority));
      }
      break;
    default: break;
  }
  return w.Bytes();
}

std::optional<Reply> DecodeReply(RequestType type, std::span<const uint8_t> bytes) {
  ArchiveReader r(bytes);
  Reply reply;
  uint8_t status = 0;
  if (!r.ReadU8(status) || status > static_cast<uint8_t>(BackendStatus::kSystemError) ||
      !ReadText(r, reply.result.message))
    return std::nullopt;
  reply.result.status = static_cast<BackendStatus>(status);
  switch (type) {
    case RequestType::kReadChain:
      if (!ReadChain(r, reply.chain)) return std::nullopt;
      break;
    case RequestType::kSnapshotToSave:
      if (!ReadText(r, reply.ruleset)) return std::nullopt;
      [[fallthrough]];
    case RequestType::kSnapshot:
      for (ChainState& c : reply.state)
        if (!ReadChain(r, c)) return std::nullopt;
      break;
    case RequestType::kMasquerading: {
      uint32_t count = 0;
      if (!r.ReadU32(count) || count > kMaxFrame / MasqEntry::kWireSize) return std::nullopt;
      reply.masq.resize(count);
      uint8_t wire[MasqEntry::kWireSize];
      for (MasqEntry& e : reply.masq) {
        if (!r.ReadBytes(wire, sizeof wire)) return std::nullopt;
        e = MasqEntry::FromWire(wire);
      }
      break;
    }
    case RequestType::kOtherFilters: {
      uint32_t count = 0;
      if (!r.ReadU32(count) || count > 4096) return std::nullopt;
      reply.filters.resize(count);
      for (OtherFilter& f : reply.filters) {
        uint32_t priority = 0;
        for (std::string* s : {&f.family, &f.table, &f.chain, &f.hook, &f.policy})
          if (!ReadText(r, *s)) return std::nullopt;
        if (!r.ReadU32(priority)) return std::nullopt;
        f.priority = static_cast<int>(priority);
      }
      break;
    }
    default: break;
  }
  if (r.Failed() || !r.AtEnd()) return std::nullopt;
  return reply;
}

namespace {
bool ReadAll(int fd, uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t k = read(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}
}  // namespace

bool SendFrame(int fd, const std::vector<uint8_t>& bytes) {
  if (bytes.size() > kMaxFrame) return false;
  const uint32_t n = static_cast<uint32_t>(bytes.size());
  const uint8_t head[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                           static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
  return SendAll(fd, head, 4) && SendAll(fd, bytes.data(), bytes.size());
}

bool ReceiveFrame(int fd, std::vector<uint8_t>& bytes) {
  uint8_t head[4];
  if (!ReadAll(fd, head, 4)) return false;
  const uint32_t n = uint32_t{head[0]} | uint32_t{head[1]} << 8 | uint32_t{head[2]} << 16 |
                     uint32_t{head[3]} << 24;
  if (n > kMaxFrame) return false;
  bytes.resize(n);
  return ReadAll(fd, bytes.data(), n);
}
}  // namespace corvaned::privsep
