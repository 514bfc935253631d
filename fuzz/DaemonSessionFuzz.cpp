// The daemon's handling of one connection: the bytes a client sends, put
// together into requests by the daemon's request assembler and answered by
// its session over the memory backend. The first byte picks the start: 0 (even) a client from
// the greeting on, 1 (odd) one that has logged in already, so the fuzzer
// reaches the requests behind the login as well.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "FuzzSupport.h"
#include "proto/LoginHash.h"
#include "proto/Packet.h"
#include "server/backend/MemoryBackend.h"
#include "server/RequestAssembler.h"
#include "server/PrivilegedService.h"
#include "server/RequestReader.h"
#include "server/Session.h"

using namespace corvaned;

namespace {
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
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 60000) return 0;
  const bool loggedIn = data[0] & 1;
  const std::string client = (loggedIn ? LoginPacket() : "") + fuzz::Text(data + 1, size - 1);

  MemoryBackend backend({}, {});
  LoginBudget budget{{}};
  const DaemonOptions& options = Options();
  PrivilegedService part(backend, {options.usersPath, options.statePath, "gw"});
  DaemonContext context{options, part, budget};
  Session session(context, 0x7F000001);
  SessionOutput out;
  session.Start(out);
  const auto* bytes = reinterpret_cast<const uint8_t*>(client.data());
  size_t at = 0;
  RequestAssembler assembler;
  while (!out.close) {
    at += assembler.Feed(bytes + at, client.size() - at);
    const RequestAssembler::State state = assembler.Current();
    if (state == RequestAssembler::State::kNeedMore) {
      session.Ended(Describe(assembler.Have() ? RequestStatus::kCutShort : RequestStatus::kClosed));
      break;
    }
    if (state != RequestAssembler::State::kPacket) {
      session.Ended(Describe(state == RequestAssembler::State::kBadLength ? RequestStatus::kBadLength
                                                                          : RequestStatus::kBadChecksum));
      break;
    }
    out = SessionOutput{};
    session.Receive(assembler.Take(), out);
    assembler.Reset();
  }
  return 0;
}
