// TLS 1.3 over a connection's socket (OpenSSL), started after the greeting
// when both ends are ours (link/Capability.h). The client proves nothing
// with certificates: it pins the daemon's public key by its fingerprint
// (link/GatewayTrust.h), so the daemon's certificate is a self-signed
// wrapper around its key, made at each start.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/Transport.h"

struct ssl_st;
struct ssl_ctx_st;
struct evp_pkey_st;

// "SHA256:" and the unpadded base64 of the SHA-256 of the key's
// SubjectPublicKeyInfo, as corvaned --fingerprint prints it.
std::string KeyFingerprint(const evp_pkey_st* key);

class TlsTransport : public Transport {
 public:
  ~TlsTransport() override;
  TlsTransport(const TlsTransport&) = delete;
  TlsTransport& operator=(const TlsTransport&) = delete;

  // Waits until the socket is readable (or writable); false, with why set,
  // when the wait ran out or was given up.
  using Wait = std::function<bool(bool forWriting, std::string& why)>;
  // The client's handshake on fd, which it switches to not blocking for
  // good (sends then wait in SendAll). bytesBefore: what the socket carried
  // before. Null with error set.
  static std::unique_ptr<TlsTransport> Connect(int fd, uint64_t bytesBefore, const Wait& wait,
                                               std::string& error);
  // The daemon's handshake on its blocking socket with its context; the
  // daemon's watchdog ends a handshake that takes too long.
  static std::unique_ptr<TlsTransport> Accept(int fd, ssl_ctx_st* context, uint64_t bytesBefore,
                                              std::string& error);

  // The peer's public key fingerprint (the client's view of the daemon).
  std::string PeerFingerprint() const;

  int Fd() const override { return m_fd; }
  ssize_t Receive(uint8_t* buf, size_t n) override;
  // On the client's socket a send takes what the socket takes now; on the
  // daemon's blocking one it waits, whatever dontWait says.
  ssize_t Send(const uint8_t* buf, size_t n, bool dontWait) override;
  bool HasBuffered() const override;
  uint64_t BytesOnWire() const override;

 private:
  TlsTransport(int fd, ssl_st* ssl, uint64_t bytesBefore);
  int m_fd;
  ssl_st* m_ssl;
  uint64_t m_before;
};

// The daemon's TLS context for its key: TLS 1.3 only, no session tickets.
// Null with error set. Free with FreeTlsContext.
ssl_ctx_st* MakeServerTlsContext(evp_pkey_st* key, std::string& error);
void FreeTlsContext(ssl_ctx_st* context);
// OpenSSL's last error, as text.
std::string TlsErrorText();
