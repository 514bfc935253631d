// The privileged part behind its socket pair: hostile frames from a network
// half gone bad are refused and end it where the channel can no longer be
// trusted, without anything reaching the firewall; the proxy treats a reply
// it did not ask for as a broken channel.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>

#include "proto/LoginHash.h"
#include "server/backend/MemoryBackend.h"
#include "server/PrivilegedService.h"
#include "server/privsep/PrivilegeSeparation.h"

using namespace corvaned;
using namespace corvaned::privsep;

namespace {
// A firewall that counts what reaches it.
class CountingBackend : public MemoryBackend {
 public:
  CountingBackend() : MemoryBackend({}, {}) {}
  BackendResult CommitOps(const std::vector<FirewallOp>& ops) override {
    ++commits;
    return MemoryBackend::CommitOps(ops);
  }
  BackendResult SnapshotToSave(FirewallState& out, std::string& ruleset) override {
    ++saves;
    return MemoryBackend::SnapshotToSave(out, ruleset);
  }
  int commits = 0;
  int saves = 0;
};

std::vector<uint8_t> Frame(const std::vector<uint8_t>& body) {
  const uint32_t n = static_cast<uint32_t>(body.size());
  std::vector<uint8_t> f(4 + body.size());
  for (size_t i = 0; i < 4; ++i) f[i] = static_cast<uint8_t>(n >> (8 * i));
  std::copy(body.begin(), body.end(), f.begin() + 4);
  return f;
}

Request Make(RequestType type, SessionId session) {
  Request r;
  r.type = type;
  r.session = session;
  return r;
}

Request Login(SessionId session, const std::string& password) {
  Request r = Make(RequestType::kCheckLogin, session);
  r.login.user = "admin";
  r.login.secret = LoginHash("admin", password);
  return r;
}

Request AddOne(SessionId session, RequestType type = RequestType::kCommit) {
  Request r = Make(type, session);
  FirewallOp op;
  op.kind = FirewallOp::Kind::kAppendRule;
  op.chain = ChainId::kInput;
  op.rule = RuleEntry::NewRule();
  r.ops = {op};
  return r;
}

// ServePrivileged on one end of a socket pair, the test on the other.
struct Channel {
  Channel() {
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "users") << "admin:" << LoginHash("admin", "secret") << "\n";
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    mine = UniqueFd(fds[0]);
    theirs = UniqueFd(fds[1]);
    served = std::async(std::launch::async, [this] { return ServePrivileged(theirs.Get(), service); });
  }
  ~Channel() {
    mine = UniqueFd();
    if (served.valid()) served.wait();
    std::filesystem::remove_all(dir);
  }

  // The reply to one request; null when the channel ended instead.
  std::optional<Reply> Ask(const Request& r) {
    if (!SendFrame(mine.Get(), EncodeRequest(r))) return std::nullopt;
    std::vector<uint8_t> bytes;
    if (ReceiveFrame(mine.Get(), bytes) != FrameRead::kOk) return std::nullopt;
    return DecodeReply(r.type, bytes);
  }
  // After raw bytes: whether the privileged part ended, and with which status.
  std::optional<int> EndsAfter(const std::vector<uint8_t>& raw) {
    if (!raw.empty()) send(mine.Get(), raw.data(), raw.size(), MSG_NOSIGNAL);
    if (served.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return std::nullopt;
    return served.get();
  }

  static inline int made = 0;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("privileged-test-" + std::to_string(getpid()) + "-" +
                                     std::to_string(made++));
  CountingBackend backend;
  PrivilegedService service{backend, {(dir / "users").string(), (dir / "state.cvn").string(), "gw"}};
  UniqueFd mine, theirs;
  std::future<int> served;
};
}  // namespace

TEST(PrivilegedChannel, GrantsTheFirewallOnlyToASessionItLoggedInItself) {
  Channel c;
  const struct {
    const char* name;
    Request request;
    BackendStatus status;
  } steps[] = {
      {"a change before any login", AddOne(7), BackendStatus::kNotPermitted},
      {"one kept at once before any login", AddOne(7, RequestType::kCommitKept),
       BackendStatus::kNotPermitted},
      {"a listing before any login", Make(RequestType::kReadChain, 7), BackendStatus::kNotPermitted},
      {"a save before any login", Make(RequestType::kSaveState, 7), BackendStatus::kNotPermitted},
      {"a wrong password", Login(7, "guess"), BackendStatus::kNotPermitted},
      {"still no change", AddOne(7), BackendStatus::kNotPermitted},
      {"the right password", Login(7, "secret"), BackendStatus::kOk},
      {"a second login of the same session", Login(7, "secret"), BackendStatus::kNotPermitted},
      {"another session rides on it", AddOne(8), BackendStatus::kNotPermitted},
      {"the session's change", AddOne(7), BackendStatus::kOk},
      {"the session's save", Make(RequestType::kSaveState, 7), BackendStatus::kOk},
      {"the daemon keeps it", Make(RequestType::kConfirm, 0), BackendStatus::kOk},
      {"the session's change kept at once", AddOne(7, RequestType::kCommitKept),
       BackendStatus::kOk},
      {"the session ends", Make(RequestType::kEndSession, 7), BackendStatus::kOk},
      {"its permit went with it", AddOne(7), BackendStatus::kNotPermitted},
  };
  for (const auto& step : steps) {
    const auto reply = c.Ask(step.request);
    ASSERT_TRUE(reply) << step.name;
    EXPECT_EQ(reply->result.status, step.status) << step.name << ": " << reply->result.message;
  }
  EXPECT_EQ(c.backend.commits, 2);
  EXPECT_EQ(c.backend.saves, 1);
  EXPECT_TRUE(std::filesystem::exists(c.dir / "state.cvn"));
}

TEST(PrivilegedChannel, EndsWithAFailureAtAFrameItCannotTrust) {
  // Each case on a fresh channel: after any of them nothing more is read.
  std::vector<uint8_t> commit = EncodeRequest(AddOne(7));
  commit[9] = 9;  // an operation of no kind
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool closes = false;  // the network half just goes away
  } cases[] = {
      {"a malformed request", Frame(commit)},
      {"a request of no type", Frame({0x42, 7, 0, 0, 0})},
      {"the start message sent back", Frame({0, 0, 0, 0, 0})},
      {"a frame announcing more than 8 MiB", {0x01, 0x00, 0x80, 0x00}},
      {"a frame cut short", {0x10, 0, 0, 0, 1, 2}, true},
      {"the network half gone", {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Channel fresh;
    ASSERT_TRUE(fresh.Ask(Login(7, "secret")));
    if (c.closes) {
      send(fresh.mine.Get(), c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL);
      shutdown(fresh.mine.Get(), SHUT_WR);
    }
    const auto status = fresh.EndsAfter(c.closes ? std::vector<uint8_t>{} : c.bytes);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(fresh.backend.commits, 0);
  }
}

TEST(PrivilegedChannel, EndsInOrderWhenStopped) {
  Channel c;
  const auto status = c.EndsAfter(Frame(EncodeRequest(Make(RequestType::kStop, 0))));
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
}

// A scripted privileged part that answers the first request with a reply of
// another type: the proxy must not take it, and kills its peer.
TEST(BackendProxy, AReplyOfAnotherTypeBreaksTheChannelAndKillsThePrivilegedPart) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    std::vector<uint8_t> bytes;
    if (ReceiveFrame(fds[1], bytes) != FrameRead::kOk) _exit(2);
    Reply wrong;
    wrong.type = RequestType::kSnapshot;  // asked: a chain
    SendFrame(fds[1], EncodeReply(wrong));
    pause();  // until killed
    _exit(3);
  }
  close(fds[1]);
  BackendProxy proxy{UniqueFd(fds[0]), pid,
                     UniqueFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))),
                     RuleLimits::kAnyRule};
  ChainState chain;
  EXPECT_EQ(proxy.ReadChain(1, ChainId::kInput, chain).status, BackendStatus::kSystemError);
  EXPECT_EQ(proxy.Reap(), "was killed by signal 9 (Killed)");
  // Nothing more is asked of a broken channel.
  EXPECT_EQ(proxy.Confirm({}).status, BackendStatus::kSystemError);
}
