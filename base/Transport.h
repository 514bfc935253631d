// The byte stream a connection speaks over: the plain socket, or a TLS
// session on it (proto/TlsTransport.h). Packet readers and writers on both
// sides go through it, so every exchange and extension works the same over
// either.
#pragma once
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

class Transport {
 public:
  virtual ~Transport() = default;
  // The socket underneath, for poll and socket options.
  virtual int Fd() const = 0;
  // Like recv(2): bytes read, 0 when the peer closed, -1 with errno set
  // (EAGAIN on a socket without blocking when nothing whole has arrived yet).
  virtual ssize_t Receive(uint8_t* buf, size_t n) = 0;
  // Like send(2) without SIGPIPE; dontWait writes only what the socket takes
  // now (-1 with EAGAIN when that is nothing).
  virtual ssize_t Send(const uint8_t* buf, size_t n, bool dontWait) = 0;
  // Bytes received and decoded already, which a poll on Fd() does not show.
  virtual bool HasBuffered() const { return false; }
  // Bytes the socket has taken in all, framing included: what the peer's
  // TCP acknowledgements count.
  virtual uint64_t BytesOnWire() const = 0;
};

// The socket itself; it does not own the descriptor.
class PlainTransport : public Transport {
 public:
  explicit PlainTransport(int fd) : m_fd(fd) {}
  int Fd() const override { return m_fd; }
  ssize_t Receive(uint8_t* buf, size_t n) override;
  ssize_t Send(const uint8_t* buf, size_t n, bool dontWait) override;
  uint64_t BytesOnWire() const override { return m_sent; }

 private:
  int m_fd;
  uint64_t m_sent = 0;
};

// Sends all n bytes, waiting for the socket where it must; false when it
// refused them.
bool SendAll(Transport& t, const uint8_t* data, size_t n);
