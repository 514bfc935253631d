// The client's upload written ahead of its answers, against a hostile
// server: our daemon's marked greeting and a login are given, then whatever
// bytes the server answers the run with, TransactAll fails cleanly or
// succeeds, and the link never writes or reads past what it was given.
// The server's bytes come over a real loopback TCP connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "FuzzSupport.h"
#include "link/CFirewallLink.h"
#include "proto/Capability.h"
#include "proto/Packet.h"
#include "proto/Vocabulary.h"
#include "support/FakeHostDocument.h"

namespace {
int Listener(uint16_t& port) {
  static uint16_t s_port = 0;
  static const int fd = [] {
    signal(SIGPIPE, SIG_IGN);
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 4) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      std::abort();
    s_port = ntohs(a.sin_port);
    return s;
  }();
  port = s_port;
  return fd;
}

void Serve(int listener, std::string bytes) {
  const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t w = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  shutdown(fd, SHUT_WR);
  char sink[4096];
  while (read(fd, sink, sizeof sink) > 0) {}
  close(fd);
}

std::string Packet(uint8_t code, uint8_t arg = 0, uint16_t value = 0) {
  uint8_t buf[packet::kSendBuffer];
  return {reinterpret_cast<const char*>(buf), EncodePacket(code, arg, value, 0, nullptr, 0, buf)};
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 200000) return 0;
  fuzz::SilenceMessages();
  uint8_t greeting[packet::kMinimum];
  std::string bytes(reinterpret_cast<const char*>(greeting),
                    capability::EncodeMarkedGreeting(greeting));
  bytes += Packet(code::kLoggedIn) + fuzz::Text(data, size);
  uint16_t port = 0;
  const int listener = Listener(port);
  std::thread server(Serve, listener, std::move(bytes));
  {
    FakeHostDocument doc;
    doc.withView = false;
    const HostRecord host{"gw", {{127, 0, 0, 1}}};
    if (doc.link.Open(host, port) && doc.link.Login("admin", "secret")) {
      // A chain rebuild: its start, two rules and its policy, written ahead.
      std::vector<std::unique_ptr<Request>> run;
      run.push_back(MakeRequest(kind::kBeginChain, chain::kInput, 0));
      uint8_t rule[72] = {};
      for (uint8_t n = 0; n < 2; ++n) {
        rule[0] = n;
        run.push_back(MakeRequest(kind::kAddRule, chain::kInput, 0, rule, sizeof rule));
      }
      run.push_back(MakeRequest(kind::kSetPolicy, chain::kInput, action::kBlock));
      if (doc.link.TransactAll(std::move(run))) doc.link.Disconnect();
    }
  }
  server.join();
  return 0;
}
