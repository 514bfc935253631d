#include "server/privsep/PrivilegeSeparation.h"

#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "server/kernel/KernelBackend.h"
#include "server/backend/Log.h"

namespace corvaned {
namespace {
using privsep::Reply;
using privsep::Request;
using privsep::RequestType;

BackendResult Lost() {
  return BackendResult::Fail(BackendStatus::kSystemError,
                             "the privileged part of corvaned is gone");
}

Reply Answer(const Request& req, FirewallBackend& backend) {
  Reply reply;
  switch (req.type) {
    case RequestType::kReadChain: reply.result = backend.ReadChain(req.chain, reply.chain); break;
    case RequestType::kSnapshot: reply.result = backend.Snapshot(reply.state); break;
    case RequestType::kSnapshotToSave:
      reply.result = backend.SnapshotToSave(reply.state, reply.ruleset);
      break;
    case RequestType::kMasquerading: reply.result = backend.Masquerading(reply.masq); break;
    case RequestType::kCommit: {
      // Staged again here from the operations, each checked as it is made.
      FirewallTransaction t = backend.Begin();
      size_t count = 0;
      for (const FirewallOp& op : req.ops) {
        switch (op.kind) {
          case FirewallOp::Kind::kAppendRule: reply.result = t.AppendRule(op.chain, op.rule, count); break;
          case FirewallOp::Kind::kDeleteRule: reply.result = t.DeleteRule(op.chain, op.position, count); break;
          case FirewallOp::Kind::kSetPolicy: reply.result = t.SetPolicy(op.chain, op.policy); break;
          case FirewallOp::Kind::kClearChain: reply.result = t.ClearChain(op.chain); break;
        }
        if (!reply.result.ok()) return reply;
      }
      reply.result = backend.Commit(t);
      break;
    }
    case RequestType::kConfirm: reply.result = backend.Confirm(); break;
    case RequestType::kRevert: reply.result = backend.Revert(); break;
    case RequestType::kOtherFilters: reply.result = backend.OtherFilters(reply.filters); break;
  }
  return reply;
}
}  // namespace

BackendResult BackendProxy::Call(const Request& request, Reply& reply) {
  const std::lock_guard lock(m_mutex);
  std::vector<uint8_t> bytes;
  if (!privsep::SendFrame(m_socket.Get(), privsep::EncodeRequest(request)) ||
      !privsep::ReceiveFrame(m_socket.Get(), bytes))
    return Lost();
  auto decoded = privsep::DecodeReply(request.type, bytes);
  if (!decoded) return Lost();
  reply = std::move(*decoded);
  return reply.result;
}

BackendResult BackendProxy::ReadChain(ChainId chain, ChainState& out) {
  Request req{RequestType::kReadChain, chain, {}};
  Reply reply;
  BackendResult r = Call(req, reply);
  if (r.ok()) out = std::move(reply.chain);
  return r;
}

BackendResult BackendProxy::Snapshot(FirewallState& out) {
  Reply reply;
  BackendResult r = Call({RequestType::kSnapshot, ChainId::kForward, {}}, reply);
  if (r.ok()) out = std::move(reply.state);
  return r;
}

BackendResult BackendProxy::SnapshotToSave(FirewallState& out, std::string& ruleset) {
  Reply reply;
  BackendResult r = Call({RequestType::kSnapshotToSave, ChainId::kForward, {}}, reply);
  if (r.ok()) {
    out = std::move(reply.state);
    ruleset = std::move(reply.ruleset);
  }
  return r;
}

BackendResult BackendProxy::Masquerading(std::vector<MasqEntry>& out) {
  Reply reply;
  BackendResult r = Call({RequestType::kMasquerading, ChainId::kForward, {}}, reply);
  if (r.ok()) out = std::move(reply.masq);
  return r;
}

// The same checks as the privileged part's, made before anything is sent.
BackendResult BackendProxy::ValidateRule(ChainId chain, const RuleEntry& rule) const {
  return KernelBackend::CheckRule(chain, rule);
}

BackendResult BackendProxy::ValidatePolicy(ChainId chain, uint16_t policy) const {
  return KernelBackend::CheckPolicy(chain, policy);
}

BackendResult BackendProxy::Commit(const FirewallTransaction& transaction) {
  Reply reply;
  return Call({RequestType::kCommit, ChainId::kForward, transaction.Ops()}, reply);
}

BackendResult BackendProxy::Confirm() {
  Reply reply;
  return Call({RequestType::kConfirm, ChainId::kForward, {}}, reply);
}

BackendResult BackendProxy::OtherFilters(std::vector<OtherFilter>& out) {
  Reply reply;
  BackendResult r = Call({RequestType::kOtherFilters, ChainId::kForward, {}}, reply);
  if (r.ok()) out = std::move(reply.filters);
  return r;
}

BackendResult BackendProxy::Revert() {
  Reply reply;
  return Call({RequestType::kRevert, ChainId::kForward, {}}, reply);
}

void ServePrivileged(int fd, FirewallBackend& backend) {
  std::vector<uint8_t> bytes;
  while (privsep::ReceiveFrame(fd, bytes)) {
    const auto req = privsep::DecodeRequest(bytes);
    if (!req) {
      LogLine("privileged part: a malformed request; ending");
      return;
    }
    std::vector<uint8_t> reply = privsep::EncodeReply(req->type, Answer(*req, backend));
    if (reply.size() > privsep::kMaxFrame) {
      // Whatever the kernel answered, this part goes on: the daemon is refused.
      LogLine("privileged part: an answer of " + std::to_string(reply.size()) +
              " bytes is larger than a message may be; refused instead");
      Reply refusal;
      refusal.result = BackendResult::Fail(BackendStatus::kSystemError,
                                           "the kernel's answer is larger than a message may be");
      reply = privsep::EncodeReply(req->type, refusal);
    }
    if (!privsep::SendFrame(fd, reply)) return;
  }
}

std::unique_ptr<FirewallBackend> StartPrivilegedPart(
    const std::function<std::unique_ptr<FirewallBackend>(std::string& error)>& open,
    std::string& error) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    error = std::string("socketpair: ") + std::strerror(errno);
    return nullptr;
  }
  UniqueFd mine(fds[0]), theirs(fds[1]);
  const pid_t pid = fork();
  if (pid < 0) {
    error = std::string("fork: ") + std::strerror(errno);
    return nullptr;
  }
  if (pid == 0) {
    // The privileged part: ends with the daemon, whatever ends it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    mine = UniqueFd();
    signal(SIGTERM, SIG_IGN);
    signal(SIGINT, SIG_IGN);
    std::string why;
    std::unique_ptr<FirewallBackend> backend;
    if (LimitCapabilities(CAP_NET_ADMIN, why)) backend = open(why);
    const std::vector<uint8_t> ready(why.begin(), why.end());
    if (!privsep::SendFrame(theirs.Get(), ready) || !backend) _exit(1);
    ServePrivileged(theirs.Get(), *backend);
    _exit(0);
  }
  theirs = UniqueFd();
  std::vector<uint8_t> ready;
  if (!privsep::ReceiveFrame(mine.Get(), ready)) {
    error = "the privileged part of corvaned did not start";
    return nullptr;
  }
  if (!ready.empty()) {
    error.assign(ready.begin(), ready.end());
    return nullptr;
  }
  return std::make_unique<BackendProxy>(std::move(mine));
}

bool LimitCapabilities(int keep, std::string& error) {
  for (int cap = 0; cap <= CAP_LAST_CAP; ++cap) {
    if (cap == keep) continue;
    if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && errno != EINVAL && errno != EPERM) {
      error = std::string("cannot drop capability ") + std::to_string(cap) + ": " + std::strerror(errno);
      return false;
    }
  }
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) {
    error = std::string("cannot read capabilities: ") + std::strerror(errno);
    return false;
  }
  for (int cap = 0; cap < 32 * _LINUX_CAPABILITY_U32S_3; ++cap) {
    if (cap == keep) continue;
    const uint32_t bit = 1u << (cap % 32);
    data[cap / 32].effective &= ~bit;
    data[cap / 32].permitted &= ~bit;
    data[cap / 32].inheritable &= ~bit;
  }
  if (syscall(SYS_capset, &header, data) != 0) {
    error = std::string("cannot drop capabilities: ") + std::strerror(errno);
    return false;
  }
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    error = std::string("cannot forbid new privileges: ") + std::strerror(errno);
    return false;
  }
  return true;
}
}  // namespace corvaned
