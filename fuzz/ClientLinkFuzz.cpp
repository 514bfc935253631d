// The client against a hostile server: whatever bytes the server sends, the
// link's packet reader and its operations (greeting, login, chain and
// masquerading listings, a change, the goodbye) fail cleanly or succeed.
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
#include "proto/Packet.h"
#include "model/CRuleList.h"
#include "proto/Vocabulary.h"
#include "support/FakeHostDocument.h"

namespace {
// A listening socket on 127.0.0.1, made once; returns its port.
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

// Sends the bytes, ends its side, and reads until the client has gone.
void Serve(int listener, const uint8_t* data, size_t size) {
  const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  size_t done = 0;
  while (done < size) {
    const ssize_t w = send(fd, data + done, size - done, MSG_NOSIGNAL);
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  shutdown(fd, SHUT_WR);
  char sink[4096];
  while (read(fd, sink, sizeof sink) > 0) {}
  close(fd);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 200000) return 0;
  fuzz::SilenceMessages();
  uint16_t port = 0;
  const int listener = Listener(port);
  std::thread server(Serve, listener, data, size);
  {
    FakeHostDocument doc;
    doc.withView = false;
    const HostRecord host{"gw", {{127, 0, 0, 1}}};
    if (doc.link.Open(host, port) && doc.link.Login("admin", "secret")) {
      CRuleList list(&doc);
      FakeListBox rows;
      const bool listed = doc.link.ListChain(chain::kInput, list) &&
                          doc.link.ListMasquerading(rows) &&
                          doc.link.Transact(MakeRequest(kind::kSetPolicy, chain::kInput, action::kBlock));
      if (listed) doc.link.Disconnect();
    }
  }
  server.join();
  return 0;
}
