// The daemon's handling of one connection: the bytes a client sends, read by
// the daemon's request reader from a socket and answered by its session over
// the memory backend. The first byte picks the start: 0 (even) a client from
// the greeting on, 1 (odd) one that has logged in already, so the fuzzer
// reaches the requests behind the login as well.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "FuzzSupport.h"
#include "proto/LoginHash.h"
#include "proto/Packet.h"
#include "server/backend/MemoryBackend.h"
#include "server/RequestReader.h"
#include "server/Session.h"

using namespace corvaned;

namespace {
class NoWatch : public Watchdog {
 public:
  void Arm(Clock::time_point) override {}
  bool Disarm() override { return true; }
};

// A users file with one user, removed when the process ends.
struct UsersFile {
  UsersFile() {
    std::filesystem::create_directories(dir);
    std::ofstream(path) << "admin:" << LoginHash("admin", "secret") << "\n";
  }
  ~UsersFile() { std::filesystem::remove_all(dir); }
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("corvane-fuzz-session-" + std::to_string(getpid()));
  const std::string path = (dir / "users").string();
};

const DaemonOptions& Options() {
  static const UsersFile users;
  static const DaemonOptions options = [] {
    DaemonOptions o;
    o.usersPath = users.path;
    return o;
  }();
  return options;
}

std::string LoginPacket() {
  const std::string text = LoginText("admin", "secret");
  uint8_t buf[packet::kSendBuffer];
  const size_t n = EncodePacket(kind::kLogin, 0, 0, 1, reinterpret_cast<const uint8_t*>(text.data()),
                                text.size(), buf);
  return {reinterpret_cast<char*>(buf), n};
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 60000) return 0;  // within one socket buffer
  const bool loggedIn = data[0] & 1;
  const std::string client = (loggedIn ? LoginPacket() : "") + fuzz::Text(data + 1, size - 1);
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
  const int bufferSize = 1 << 18;
  setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);
  fuzz::Require(WriteAll(fds[0], client), "the client's bytes fit the socket");
  shutdown(fds[0], SHUT_WR);

  MemoryBackend backend({}, {});
  LoginBudget budget{{}};
  DaemonContext context{Options(), backend, budget, "gw", {}};
  Session session(context, 0x7F000001);
  SessionOutput out;
  session.Start(out);
  NoWatch watch;
  const ReadDeadlines far{Watchdog::Clock::now() + std::chrono::hours(1)};
  while (!out.close) {
    Incoming request;
    const RequestStatus got = ReadRequest(fds[1], watch, far, request);
    if (got != RequestStatus::kPacket) {
      session.Ended(Describe(got));
      break;
    }
    out = SessionOutput{};
    session.Receive(request, out);
  }
  close(fds[0]);
  close(fds[1]);
  return 0;
}
