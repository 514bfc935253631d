/*
 * Turns requests and replies into flat bytes and back, and moves them over a stream socket as
 * frames: a four-byte length, then the bytes. Fields carry no names or tags, so each encoder and
 * its decoder must keep the same order and widths and change together. The decoders check codes
 * before casting them, check counts before making room, and accept a message only if its bytes are
 * used up exactly; otherwise the whole message is refused. SendFrame and ReceiveFrame know nothing
 * of the contents, and after a failure in either the stream can't be relied on to stand at the
 * start of a frame.
 */
#include "server/privsep/PrivilegedMessages.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "proto/Archive.h"

namespace corvaned::privsep {
namespace {
// A 32-bit length and the bytes, without a terminator. The length is not checked here: ReadText
// refuses a text above kMaxText, and with it the whole message.
void WriteText(ArchiveWriter& w, const std::string& s) {
  w.WriteU32(static_cast<uint32_t>(s.size()));
  w.WriteBytes(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// The length is checked before resize, so that a wrong one cannot ask for up to 4 GiB.
bool ReadText(ArchiveReader& r, std::string& s) {
  uint32_t n = 0;
  if (!r.ReadU32(n) || n > kMaxText) return false;
  s.resize(n);
  return r.ReadBytes(reinterpret_cast<uint8_t*>(s.data()), n);
}

void WriteRule(ArchiveWriter& w, const RuleEntry& e) {
  uint8_t wire[RuleEntry::kWireSize];
  e.ToWire(wire);
  w.WriteBytes(wire, sizeof wire);
}

// Checks that enough bytes are there, not what the fields hold.
bool ReadRule(ArchiveReader& r, RuleEntry& e) {
  uint8_t wire[RuleEntry::kWireSize];
  if (!r.ReadBytes(wire, sizeof wire)) return false;
  e = RuleEntry::FromWire(wire);
  return true;
}

// An unknown code fails the message and leaves chain untouched.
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

// On failure c may be partly filled; the decoders then drop the whole message, so nobody sees it.
bool ReadChain(ArchiveReader& r, ChainState& c) {
  uint32_t count = 0;
  if (!r.ReadU16(c.policy) || !r.ReadU32(count) || count > kMaxRules) return false;
  c.rules.resize(count);
  for (RuleEntry& e : c.rules)
    if (!ReadRule(r, e)) return false;
  return true;
}

// An operation carries only its own fields: one rule crosses as 74 bytes.
void WriteOp(ArchiveWriter& w, const FirewallOp& op) {
  // Kind and chain, a byte each, lead every operation; with them a deletion takes 6 bytes, a
  // policy 4 and a clearing 2.
  w.WriteU8(static_cast<uint8_t>(op.kind));
  w.WriteU8(ChainCode(op.chain));
  switch (op.kind) {
    case FirewallOp::Kind::kAppendRule: WriteRule(w, op.rule); break;
    case FirewallOp::Kind::kDeleteRule: w.WriteU32(static_cast<uint32_t>(op.position)); break;
    case FirewallOp::Kind::kSetPolicy: w.WriteU16(op.policy); break;
    case FirewallOp::Kind::kClearChain: break;
  }
}

bool ReadOp(ArchiveReader& r, FirewallOp& op) {
  uint8_t kind = 0;
  // kClearChain stands for the highest kind, so a kind added after it needs this bound moved, as
  // well as a case in both switches.
  if (!r.ReadU8(kind) || kind > static_cast<uint8_t>(FirewallOp::Kind::kClearChain) ||
      !ReadChainId(r, op.chain))
    return false;
  op.kind = static_cast<FirewallOp::Kind>(kind);
  switch (op.kind) {
    case FirewallOp::Kind::kAppendRule: return ReadRule(r, op.rule);
    case FirewallOp::Kind::kDeleteRule: {
      uint32_t position = 0;
      if (!r.ReadU32(position)) return false;
      op.position = position;
      return true;
    }
    case FirewallOp::Kind::kSetPolicy: return r.ReadU16(op.policy);
    case FirewallOp::Kind::kClearChain: break;
  }
  return true;
}
}  // namespace

// The types that go with session 0. A new request sent without a session has to be added here, or
// DecodeRequest refuses it.
bool IsDaemonRequest(RequestType type) {
  return type == RequestType::kConfirm || type == RequestType::kRevert ||
         type == RequestType::kStop;
}

// Words for the log line about a bad reply; "?" is for a value outside the enumeration.
const char* RequestName(RequestType type) {
  switch (type) {
    case RequestType::kStart: return "start";
    case RequestType::kReadChain: return "read a chain";
    case RequestType::kSnapshot: return "snapshot";
    case RequestType::kMasquerading: return "masquerading table";
    case RequestType::kCommit: return "commit";
    case RequestType::kConfirm: return "confirm";
    case RequestType::kRevert: return "revert";
    case RequestType::kCheckLogin: return "check a login";
    case RequestType::kEndSession: return "end a session";
    case RequestType::kSaveState: return "save the state";
    case RequestType::kListRevisions: return "list the revisions";
    case RequestType::kOtherFilters: return "other tables' filters";
    case RequestType::kFetchRevision: return "fetch a revision";
    case RequestType::kCommitKept: return "commit and keep";
    case RequestType::kStop: return "stop";
  }
  return "?";
}

namespace {
// ReadAuthor takes the three texts in this same order; being alike in form, swapped ones would go
// unnoticed.
void WriteAuthor(ArchiveWriter& w, const ChangeAuthor& author) {
  WriteText(w, author.user);
  WriteText(w, author.address);
  WriteText(w, author.note);
}

bool ReadAuthor(ArchiveReader& r, ChangeAuthor& author) {
  return ReadText(r, author.user) && ReadText(r, author.address) && ReadText(r, author.note);
}
}  // namespace

// keptBy picks the type: null gives kCommit, otherwise kCommitKept with the author after the
// operations. One appended rule without an author makes 1 + 4 + 4 + 74 = 83 bytes. The 64 in the
// reservation covers those first 9 and the author's three lengths, 12 more.
std::vector<uint8_t> EncodeCommit(SessionId session, const std::vector<FirewallOp>& ops,
                                  const ChangeAuthor* keptBy) {
  ArchiveWriter w;
  // Room for all at once: a whole upload is some 55 KiB.
  w.Reserve(64 + ops.size() * (2 + RuleEntry::kWireSize) +
            (keptBy ? keptBy->user.size() + keptBy->address.size() + keptBy->note.size() : 0));
  w.WriteU8(static_cast<uint8_t>(keptBy ? RequestType::kCommitKept : RequestType::kCommit));
  w.WriteU32(session);
  w.WriteU32(static_cast<uint32_t>(ops.size()));
  for (const FirewallOp& op : ops) WriteOp(w, op);
  if (keptBy) WriteAuthor(w, *keptBy);
  return w.Take();
}

// Both commits go to EncodeCommit, so their layout is written in one place. The other types share
// the type and session in front; those under default have nothing more.
std::vector<uint8_t> EncodeRequest(const Request& req) {
  if (req.type == RequestType::kCommit) return EncodeCommit(req.session, req.ops);
  if (req.type == RequestType::kCommitKept) return EncodeCommit(req.session, req.ops, &req.author);
  ArchiveWriter w;
  w.WriteU8(static_cast<uint8_t>(req.type));
  w.WriteU32(req.session);
  switch (req.type) {
    case RequestType::kReadChain: w.WriteU8(ChainCode(req.chain)); break;
    case RequestType::kCheckLogin:
      w.WriteU8(static_cast<uint8_t>(req.login.method));
      w.WriteU8(req.login.legacyAllowed ? 1 : 0);
      w.WriteU32(req.login.peer);
      WriteText(w, req.login.user);
      WriteText(w, req.login.secret);
      break;
    case RequestType::kFetchRevision: w.WriteU32(req.revision); break;
    case RequestType::kConfirm: WriteAuthor(w, req.author); break;
    default: break;
  }
  return w.Take();
}

std::optional<Request> DecodeRequest(std::span<const uint8_t> bytes) {
  ArchiveReader r(bytes);
  Request req;
  uint8_t type = 0;
  // The range is checked before the cast below, so the switch sees no number above kLastRequest; 0
  // is refused too.
  if (!r.ReadU8(type) || type == 0 || type > static_cast<uint8_t>(kLastRequest) ||
      !r.ReadU32(req.session))
    return std::nullopt;
  req.type = static_cast<RequestType>(type);
  // The daemon's own requests name no session, a session's always do.
  if (IsDaemonRequest(req.type) != (req.session == 0)) return std::nullopt;
  switch (req.type) {
    case RequestType::kReadChain:
      if (!ReadChainId(r, req.chain)) return std::nullopt;
      break;
    case RequestType::kCommit:
    case RequestType::kCommitKept: {
      uint32_t count = 0;
      // Bounded before resize, since the count comes from the message and may have no operations
      // behind it.
      if (!r.ReadU32(count) || count > kMaxOps) return std::nullopt;
      req.ops.resize(count);
      for (FirewallOp& op : req.ops)
        if (!ReadOp(r, op)) return std::nullopt;
      if (req.type == RequestType::kCommitKept && !ReadAuthor(r, req.author)) return std::nullopt;
      break;
    }
    case RequestType::kCheckLogin: {
      uint8_t method = 0, legacy = 0;
      // The method has to be one of the two known and the flag exactly 0 or 1; another byte is
      // refused, not read as true.
      if (!r.ReadU8(method) ||
          (method != static_cast<uint8_t>(LoginCheck::Method::kLoginHash) &&
           method != static_cast<uint8_t>(LoginCheck::Method::kPassword)) ||
          !r.ReadU8(legacy) || legacy > 1 || !r.ReadU32(req.login.peer) ||
          !ReadText(r, req.login.user) || !ReadText(r, req.login.secret))
        return std::nullopt;
      req.login.method = static_cast<LoginCheck::Method>(method);
      req.login.legacyAllowed = legacy == 1;
      break;
    }
    case RequestType::kFetchRevision:
      if (!r.ReadU32(req.revision)) return std::nullopt;
      break;
    case RequestType::kConfirm:
      if (!ReadAuthor(r, req.author)) return std::nullopt;
      break;
    default: break;
  }
  // Bytes left over are an error as well: they show that the two sides disagree on the layout,
  // even if every field so far could be read.
  if (r.Failed() || !r.AtEnd()) return std::nullopt;
  return req;
}

// The payload follows the type, not the status: a failed kReadChain still carries a policy and a
// count of 0, because DecodeReply reads them either way.
std::vector<uint8_t> EncodeReply(const Reply& reply) {
  ArchiveWriter w;
  // A listing or a snapshot grows once: 72 bytes a rule and little else.
  size_t rules = reply.chain.rules.size();
  for (const ChainState& c : reply.state) rules += c.rules.size();
  w.Reserve(64 + std::min(reply.result.message.size(), kMaxText) + rules * RuleEntry::kWireSize);
  w.WriteU8(static_cast<uint8_t>(reply.type));
  w.WriteU8(static_cast<uint8_t>(reply.result.status));
  // ReadText refuses a text longer than kMaxText, so an uncut message would turn a plain failure
  // into a broken channel.
  WriteText(w, reply.result.message.substr(0, kMaxText));
  switch (reply.type) {
    case RequestType::kStart: w.WriteU8(static_cast<uint8_t>(reply.limits)); break;
    case RequestType::kOtherFilters:
      w.WriteU32(static_cast<uint32_t>(reply.filters.size()));
      for (const OtherFilter& f : reply.filters) {
        // DecodeReply walks the same five fields in the same order; a change to this list belongs
        // in both.
        for (const std::string* s : {&f.family, &f.table, &f.chain, &f.hook, &f.policy}) WriteText(w, *s);
        // A negative priority crosses as its two's complement: -150 is sent as 4294967146 and cast
        // back to -150 by DecodeReply.
        w.WriteU32(static_cast<uint32_t>(f.priority));
      }
      break;
    case RequestType::kListRevisions:
      w.WriteU32(static_cast<uint32_t>(reply.revisions.size()));
      for (const RevisionInfo& info : reply.revisions) WriteRevisionInfo(w, info);
      break;
    case RequestType::kFetchRevision: {
      // The revision goes as one image behind its own length, so the reader can step over it
      // without decoding it.
      const std::string bytes = EncodeRevision(reply.revision);
      w.WriteU32(static_cast<uint32_t>(bytes.size()));
      w.WriteBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
      break;
    }
    case RequestType::kReadChain: WriteChain(w, reply.chain); break;
    case RequestType::kSnapshot:
      // No count is written: both sides walk reply.state, which must have the same number of
      // chains on each.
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
    default: break;
  }
  return w.Take();
}

// Everything read is checked against what the caller asked for. BackendProxy::Exchange takes an
// empty result as the end of the channel, so a new status or payload has to be known here before
// it is sent.
std::optional<Reply> DecodeReply(RequestType expected, std::span<const uint8_t> bytes) {
  ArchiveReader r(bytes);
  Reply reply;
  uint8_t type = 0, status = 0;
  // The type comes first: a reply to another request is refused before its payload is read with
  // the wrong layout.
  if (!r.ReadU8(type) || type != static_cast<uint8_t>(expected) || !r.ReadU8(status) ||
      status > static_cast<uint8_t>(kLastBackendStatus) || !ReadText(r, reply.result.message))
    return std::nullopt;
  reply.type = expected;
  reply.result.status = static_cast<BackendStatus>(status);
  switch (expected) {
    case RequestType::kStart: {
      uint8_t limits = 0;
      if (!r.ReadU8(limits) || !IsRuleLimits(limits)) return std::nullopt;
      reply.limits = static_cast<RuleLimits>(limits);
      break;
    }
    case RequestType::kReadChain:
      if (!ReadChain(r, reply.chain)) return std::nullopt;
      break;
    case RequestType::kOtherFilters: {
      uint32_t count = 0;
      if (!r.ReadU32(count) || count > kMaxOtherFilters) return std::nullopt;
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
    case RequestType::kListRevisions: {
      uint32_t count = 0;
      if (!r.ReadU32(count) || count > kMaxRevisions) return std::nullopt;
      reply.revisions.resize(count);
      for (RevisionInfo& info : reply.revisions)
        if (!ReadRevisionInfo(r, info)) return std::nullopt;
      break;
    }
    case RequestType::kFetchRevision: {
      uint32_t n = 0;
      if (!r.ReadU32(n) || n > kMaxFrame) return std::nullopt;
      // Read in full whatever the status, or the bytes would be left over and fail the AtEnd check
      // below.
      std::string image(n, '\0');
      if (!r.ReadBytes(reinterpret_cast<uint8_t*>(image.data()), n)) return std::nullopt;
      // A failed fetch carries an empty revision.
      if (reply.result.ok()) {
        auto decoded = DecodeRevision(image);
        if (!decoded) return std::nullopt;
        reply.revision = std::move(*decoded);
      }
      break;
    }
    case RequestType::kSnapshot:
      for (ChainState& c : reply.state)
        if (!ReadChain(r, c)) return std::nullopt;
      break;
    case RequestType::kMasquerading: {
      uint32_t count = 0;
      // More entries than this could not fit in one frame, so a larger count is wrong before the
      // first is read.
      if (!r.ReadU32(count) || count > kMaxFrame / MasqEntry::kWireSize) return std::nullopt;
      reply.masq.resize(count);
      uint8_t wire[MasqEntry::kWireSize];
      for (MasqEntry& e : reply.masq) {
        if (!r.ReadBytes(wire, sizeof wire)) return std::nullopt;
        e = MasqEntry::FromWire(wire);
      }
      break;
    }
    // Types answered by status and message alone, such as kCommit and kRevert.
    default: break;
  }
  if (r.Failed() || !r.AtEnd()) return std::nullopt;
  return reply;
}

namespace {
// Reads n bytes; 0 when the peer closed before the first, -1 on a failure or
// a close after it, 1 when all came.
int ReadAll(int fd, uint8_t* p, size_t n) {
  bool any = false;
  while (n > 0) {
    // MSG_DONTWAIT makes this one call non-blocking and leaves the socket's own mode alone;
    // sendmsg in SendFrame still blocks.
    const ssize_t k = recv(fd, p, n, MSG_DONTWAIT);
    if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Waits in poll, for bytes alone: a read that blocks in the socket is
      // also woken each time the other side takes what this side sent, to
      // find nothing and sleep again.
      pollfd readable{fd, POLLIN, 0};
      // No time limit. After a signal the loop goes back to recv, which finds out whether anything
      // has come.
      if (poll(&readable, 1, -1) < 0 && errno != EINTR) return -1;
      continue;
    }
    if (k < 0 && errno == EINTR) continue;
    // recv gives 0 once the peer has closed. Before the first byte that is a clean end; after 2 of
    // a length's 4 bytes it is -1.
    if (k <= 0) return k == 0 && !any ? 0 : -1;
    any = true;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return 1;
}
}  // namespace

const char* Describe(FrameRead status) {
  switch (status) {
    case FrameRead::kOk: return "a whole frame";
    case FrameRead::kClosed: return "the other side closed the channel";
    case FrameRead::kCut: return "the channel broke inside a frame";
    case FrameRead::kTooLarge: return "a frame announced more than 8 MiB";
  }
  return "?";
}

// A frame above kMaxFrame is refused before anything is sent. After any other failure part of the
// frame may be out, so the caller must send no more on this socket.
bool SendFrame(int fd, const std::vector<uint8_t>& bytes) {
  if (bytes.size() > kMaxFrame) return false;
  const uint32_t n = static_cast<uint32_t>(bytes.size());
  // Lowest byte first whatever the machine: 300 goes as 44, 1, 0, 0.
  uint8_t head[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                     static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
  // Length and bytes in one call: one system call, and the other side
  // never finds the length without the bytes behind it.
  iovec parts[2] = {{head, sizeof head}, {const_cast<uint8_t*>(bytes.data()), bytes.size()}};
  msghdr m{};
  m.msg_iov = parts;
  m.msg_iovlen = 2;
  for (size_t left = sizeof head + bytes.size(); left > 0;) {
    // With MSG_NOSIGNAL a closed peer gives an error here instead of a SIGPIPE, which by default
    // ends the process.
    const ssize_t k = sendmsg(fd, &m, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    left -= static_cast<size_t>(k);
    // Past what went: skip the parts sent whole, then into the one cut.
    for (auto done = static_cast<size_t>(k); done > 0;) {
      // For 10 bytes behind the 4 of the length, a call that took 6 needs two steps: 4 use up the
      // head and move on to the second part, 2 advance into it, and 8 are left for the next
      // sendmsg.
      const size_t step = std::min(done, m.msg_iov->iov_len);
      m.msg_iov->iov_base = static_cast<uint8_t*>(m.msg_iov->iov_base) + step;
      m.msg_iov->iov_len -= step;
      done -= step;
      if (m.msg_iov->iov_len == 0) {
        ++m.msg_iov;
        --m.msg_iovlen;
      }
    }
  }
  return true;
}

// The caller's vector is resized to the frame, so one passed again reuses its room. After
// kTooLarge the announced bytes are still unread and the socket must be given up.
FrameRead ReceiveFrame(int fd, std::vector<uint8_t>& bytes) {
  uint8_t head[4];
  const int got = ReadAll(fd, head, 4);
  // A close between two frames is kClosed, a close inside the length is kCut.
  if (got <= 0) return got == 0 ? FrameRead::kClosed : FrameRead::kCut;
  // Each byte is widened before its shift: as a plain int, a top byte of 128 or more would not fit
  // after a shift by 24.
  const uint32_t n = uint32_t{head[0]} | uint32_t{head[1]} << 8 | uint32_t{head[2]} << 16 |
                     uint32_t{head[3]} << 24;
  if (n > kMaxFrame) return FrameRead::kTooLarge;
  bytes.resize(n);
  // An empty frame is whole without another read. Once a length has come, a close before the first
  // byte of the body counts as kCut too.
  return n == 0 || ReadAll(fd, bytes.data(), n) == 1 ? FrameRead::kOk : FrameRead::kCut;
}
}  // namespace corvaned::privsep
