// The daemon's start of TLS: a client that asks for it (kind 0x2C) and then
// sends these bytes as its side of the handshake, read by the daemon's TLS
// accept on its own key; whatever gets through is read as requests inside,
// the password login (kind 0x2D) among them. The first byte picks whether
// the bytes come after the request to start TLS (even) or make the whole
// conversation (odd).
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "FuzzSupport.h"
#include "base/Transport.h"
#include "proto/Capability.h"
#include "proto/Packet.h"
#include "proto/TlsTransport.h"
#include "server/RequestReader.h"
#include "server/PrivilegedService.h"
#include "server/ServerKey.h"
#include "server/Session.h"
#include "server/backend/MemoryBackend.h"

using namespace corvaned;

namespace {
class NoWatch : public Watchdog {
 public:
  void Arm(Clock::time_point) override {}
  bool Disarm() override { return true; }
};

// The daemon's key and an empty users file, made once, removed at exit.
struct Daemon {
  Daemon() {
    std::filesystem::create_directories(dir);
    bool made = false;
    std::string error;
    tls = ServerTls::LoadOrMake((dir / "tls-key.pem").string(), made, error);
    if (!tls) std::abort();
    options.usersPath = (dir / "users").string();
    std::ofstream(options.usersPath) << "corvane-users 2\n";
    options.loginBudget = 1;
  }
  ~Daemon() { std::filesystem::remove_all(dir); }
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("corvane-fuzz-tls-" + std::to_string(getpid()));
  std::unique_ptr<ServerTls> tls;
  DaemonOptions options;
};

Daemon& TheDaemon() {
  static Daemon d;
  return d;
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
  Daemon& d = TheDaemon();
  uint8_t start[packet::kMinimum];
  const std::string ask(reinterpret_cast<char*>(start),
                        EncodePacket(capability::kStartTls, 0, 0, 0, nullptr, 0, start));
  const std::string client = (data[0] & 1 ? "" : ask) + fuzz::Text(data + 1, size - 1);
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
  const int bufferSize = 1 << 18;
  setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);
  fuzz::Require(WriteAll(fds[0], client), "the client's bytes fit the socket");
  shutdown(fds[0], SHUT_WR);

  MemoryBackend backend({}, {});
  LoginBudget budget{{}};
  PrivilegedService part(backend, {d.options.usersPath, d.options.statePath, "gw"});
  DaemonContext context{d.options, part, budget};
  context.tls = d.tls->Context();
  Session session(context, 0x7F000001);
  SessionOutput out;
  session.Start(out);
  std::unique_ptr<Transport> transport = std::make_unique<PlainTransport>(fds[1]);
  NoWatch watch;
  const ReadDeadlines far{Watchdog::Clock::now() + std::chrono::hours(1)};
  while (!out.close) {
    if (out.startTls) {
      std::string error;
      std::unique_ptr<TlsTransport> tls =
          TlsTransport::Accept(fds[1], context.tls, transport->BytesOnWire(), error);
      if (!tls) {
        session.Ended(error);
        break;
      }
      transport = std::move(tls);
      session.Secured();
    }
    Incoming request;
    const RequestStatus got = ReadRequest(*transport, watch, far, request);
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
