// The baseline: the same request/reply round trips with the same packet
// sizes as a client exchange, on a plain TCP socket and a trivial peer that
// does no work but answering.
#pragma once
#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

// One round trip: the client sends `request` bytes, then reads `reply` bytes
// (0: none, the next request follows at once).
struct RoundTrip {
  size_t request;
  size_t reply;
};

class PlainPeer {
 public:
  // Listens on address:9500 and, in a process of its own, serves each
  // accepted connection on a thread of its own, playing the script over and
  // over until the client closes.
  PlainPeer(const std::string& address, std::vector<RoundTrip> script);
  ~PlainPeer();  // ends that process
  PlainPeer(const PlainPeer&) = delete;
  PlainPeer& operator=(const PlainPeer&) = delete;
  bool Listening() const { return m_child > 0; }

 private:
  [[noreturn]] void Serve(int listenFd);
  pid_t m_child = -1;
  int m_alive = -1;  // while open, the child serves
  std::vector<RoundTrip> m_script;
};

// The client side of one run of the script; false when the peer misbehaved.
// With requests, step i sends requests[i] (of the step's size) instead of
// zeros, so the same run can be made against corvaned.
bool PlayScript(int fd, const std::vector<RoundTrip>& script,
                const std::vector<std::string>* requests = nullptr);
int ConnectNoDelay(const std::string& address);
