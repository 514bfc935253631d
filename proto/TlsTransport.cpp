/*
 * Carries the byte stream of a connected socket through TLS. Connect and Accept wrap the
 * descriptor in an SSL object whose BIO does the socket calls, and return a transport only after a
 * finished handshake. Receive and Send then translate OpenSSL's results into the return values and
 * errno of recv and send. OpenSSL's error queue belongs to the thread, so it is emptied before
 * each handshake or transfer. The descriptor is not closed here.
 */
#include "proto/TlsTransport.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>

#include <cerrno>
#include <vector>

namespace {
// A socket BIO that sends with MSG_NOSIGNAL, so a peer that went away is a
// failed write and never a SIGPIPE, and counts what the socket took.
struct SocketBio {
  int fd;
  // Counts encrypted bytes, handshake and record overhead included, for BytesOnWire.
  uint64_t written = 0;
};

int BioWrite(BIO* bio, const char* data, int n) {
  auto* s = static_cast<SocketBio*>(BIO_get_data(bio));
  // SSL_get_error reports a wanted retry from these flags, so one left from an earlier call would
  // make a hard failure look temporary.
  BIO_clear_retry_flags(bio);
  const ssize_t r = send(s->fd, data, static_cast<size_t>(n), MSG_NOSIGNAL);
  if (r > 0) s->written += static_cast<uint64_t>(r);
  if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
    BIO_set_retry_write(bio);
  return static_cast<int>(r);
}

int BioRead(BIO* bio, char* data, int n) {
  auto* s = static_cast<SocketBio*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  const ssize_t r = recv(s->fd, data, static_cast<size_t>(n), 0);
  if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
    BIO_set_retry_read(bio);
  return static_cast<int>(r);
}

// OpenSSL flushes the BIO during the handshake and needs success there; nothing is buffered, so
// there is nothing to do.
long BioCtrl(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

// Runs when the SSL object frees its BIO. It deletes the record but leaves the descriptor open.
int BioDestroy(BIO* bio) {
  delete static_cast<SocketBio*>(BIO_get_data(bio));
  BIO_set_data(bio, nullptr);
  return 1;
}

const BIO_METHOD* SocketMethod() {
  // Built once, on first use, and shared by all connections.
  static BIO_METHOD* const method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "corvane socket");
    BIO_meth_set_write(m, BioWrite);
    BIO_meth_set_read(m, BioRead);
    BIO_meth_set_ctrl(m, BioCtrl);
    BIO_meth_set_destroy(m, BioDestroy);
    return m;
  }();
  return method;
}

SSL* NewSsl(SSL_CTX* context, int fd) {
  SSL* ssl = SSL_new(context);
  if (!ssl) return nullptr;
  BIO* bio = BIO_new(SocketMethod());
  if (!bio) {
    SSL_free(ssl);
    return nullptr;
  }
  // The BIO owns this record from here on; BioDestroy deletes it.
  BIO_set_data(bio, new SocketBio{fd});
  // OpenSSL refuses reads and writes on a BIO that is not marked as initialised.
  BIO_set_init(bio, 1);
  // The same BIO serves both directions and its one reference passes to the SSL object, so
  // SSL_free releases everything.
  SSL_set_bio(ssl, bio, bio);
  return ssl;
}

void CommonSettings(SSL_CTX* context) {
  SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION);
  // Partial writes let Send return less than it was given. The moving buffer mode lets a retry
  // pass the same bytes from another address.
  SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // Packets carry their own lengths: a peer that closes without close_notify
  // is a closed connection, and a packet cut short shows as one.
  SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_RENEGOTIATION);
  // Both ends are ours: X25519 first, whatever order the machine's
  // openssl.cnf gives. Where it puts P-384 first, each handshake costs both
  // sides about 1.5 ms more of CPU, twice per change (the session and the
  // connection that confirms it). Where a provider lacks one of them, the
  // call fails as a whole and the machine's order holds.
  SSL_CTX_set1_groups_list(context, "X25519:P-256:P-384:P-521");
}

SSL_CTX* ClientContext() {
  static SSL_CTX* const context = [] {
    SSL_CTX* c = SSL_CTX_new(TLS_client_method());
    if (c) {
      CommonSettings(c);
      // The daemon's key is pinned by fingerprint after the handshake,
      // before anything is sent inside.
      SSL_CTX_set_verify(c, SSL_VERIFY_NONE, nullptr);
    }
    return c;
  }();
  return context;
}

std::string Base64Unpadded(const unsigned char* data, size_t n) {
  // Four characters for each started group of three bytes, plus the null EVP_EncodeBlock appends:
  // a 32-byte digest needs 45 bytes and leaves 43 characters without padding.
  std::vector<unsigned char> out(4 * ((n + 2) / 3) + 1);
  const int len = EVP_EncodeBlock(out.data(), data, static_cast<int>(n));
  std::string text(reinterpret_cast<char*>(out.data()), static_cast<size_t>(len));
  while (!text.empty() && text.back() == '=') text.pop_back();
  return text;
}
}  // namespace

// Returns the oldest queued error and drops the others, so a second call for the same failure
// yields only the general text.
std::string TlsErrorText() {
  const unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return "the connection failed";
  char text[256];
  ERR_error_string_n(e, text, sizeof text);
  return text;
}

// Hashes the encoded public key and not the certificate, so a newly made certificate around the
// same key has the same fingerprint. Empty when there is no key or a step fails.
std::string KeyFingerprint(const evp_pkey_st* key) {
  unsigned char* der = nullptr;
  const int n = key ? i2d_PUBKEY(const_cast<EVP_PKEY*>(key), &der) : -1;
  if (n <= 0) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  const bool ok = EVP_Digest(der, static_cast<size_t>(n), digest, &size, EVP_sha256(), nullptr);
  OPENSSL_free(der);
  return ok ? "SHA256:" + Base64Unpadded(digest, size) : std::string();
}

TlsTransport::TlsTransport(int fd, ssl_st* ssl, uint64_t bytesBefore)
    : m_fd(fd), m_ssl(ssl), m_before(bytesBefore) {}

TlsTransport::~TlsTransport() { SSL_free(m_ssl); }

std::unique_ptr<TlsTransport> TlsTransport::Connect(int fd, uint64_t bytesBefore,
                                                    const Wait& wait, std::string& error) {
  ERR_clear_error();
  SSL_CTX* context = ClientContext();
  SSL* ssl = context ? NewSsl(context, fd) : nullptr;
  if (!ssl) {
    error = "TLS: " + TlsErrorText();
    return nullptr;
  }
  // The transport owns the SSL object from here, so each later return of null frees it as well.
  std::unique_ptr<TlsTransport> t(new TlsTransport(fd, ssl, bytesBefore));
  // The descriptor stays non-blocking after Connect returns, so Receive and Send may then fail
  // with EAGAIN.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  for (;;) {
    const int r = SSL_connect(ssl);
    if (r == 1) return t;
    const int why = SSL_get_error(ssl, r);
    if (why != SSL_ERROR_WANT_READ && why != SSL_ERROR_WANT_WRITE) {
      error = why == SSL_ERROR_SSL ? "TLS handshake failed: " + TlsErrorText()
                                   : std::string("the server closed the connection");
      return nullptr;
    }
    // The callback waits until the socket is writable or readable, as its first argument says, and
    // SSL_connect then resumes. When it returns false, the error text is left to it.
    if (!wait(why == SSL_ERROR_WANT_WRITE, error)) return nullptr;
  }
}

std::unique_ptr<TlsTransport> TlsTransport::Accept(int fd, ssl_ctx_st* context,
                                                   uint64_t bytesBefore, std::string& error) {
  ERR_clear_error();
  SSL* ssl = NewSsl(context, fd);
  if (!ssl) {
    error = "TLS: " + TlsErrorText();
    return nullptr;
  }
  std::unique_ptr<TlsTransport> t(new TlsTransport(fd, ssl, bytesBefore));
  // Called once without a retry, so the descriptor must be blocking; a wish to wait would end here
  // as a failure.
  const int r = SSL_accept(ssl);
  if (r == 1) return t;
  const int why = SSL_get_error(ssl, r);
  error = why == SSL_ERROR_SSL ? "TLS handshake failed: " + TlsErrorText()
                               : std::string("client closed the connection in the TLS handshake");
  return nullptr;
}

// Connect does not compare this value; its caller has to do so before sending. Empty when the peer
// showed no certificate.
std::string TlsTransport::PeerFingerprint() const {
  X509* cert = SSL_get1_peer_certificate(m_ssl);
  if (!cert) return {};
  std::string f = KeyFingerprint(X509_get0_pubkey(cert));
  X509_free(cert);
  return f;
}

ssize_t TlsTransport::Receive(uint8_t* buf, size_t n) {
  ERR_clear_error();
  size_t got = 0;
  const int r = SSL_read_ex(m_ssl, buf, n, &got);
  if (r == 1) return static_cast<ssize_t>(got);
  switch (SSL_get_error(m_ssl, r)) {
    case SSL_ERROR_ZERO_RETURN: return 0;
    case SSL_ERROR_WANT_READ:
    // Either wish can arise in a read, as TLS may have to send something of its own first.
    case SSL_ERROR_WANT_WRITE: errno = EAGAIN; return -1;
    case SSL_ERROR_SYSCALL:
      if (errno == 0) return 0;  // the socket ended (also when shut by a deadline)
      return -1;
    default: ERR_clear_error(); errno = EPROTO; return -1;
  }
}

// After EAGAIN the caller must offer the same bytes again, and no fewer, since OpenSSL may hold a
// record already encrypted from them.
ssize_t TlsTransport::Send(const uint8_t* buf, size_t n, bool) {
  ERR_clear_error();
  size_t sent = 0;
  const int r = SSL_write_ex(m_ssl, buf, n, &sent);
  if (r == 1) return static_cast<ssize_t>(sent);
  switch (SSL_get_error(m_ssl, r)) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE: errno = EAGAIN; return -1;
    case SSL_ERROR_SYSCALL:
      // Makes sure that -1 comes with a reason when the system call left none.
      if (errno == 0) errno = EPIPE;
      return -1;
    default: ERR_clear_error(); errno = EPROTO; return -1;
  }
}

// Bytes OpenSSL has already taken from the socket do not wake a poll, so ask this before waiting
// on the descriptor.
bool TlsTransport::HasBuffered() const { return SSL_has_pending(m_ssl) == 1; }

uint64_t TlsTransport::BytesOnWire() const {
  const auto* s = static_cast<const SocketBio*>(BIO_get_data(SSL_get_wbio(m_ssl)));
  // Adds what was sent before TLS began, as given to Connect or Accept; received bytes are not
  // counted.
  return m_before + (s ? s->written : 0);
}

ssl_ctx_st* MakeServerTlsContext(evp_pkey_st* key, std::string& error) {
  ERR_clear_error();
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (!context) {
    error = "TLS: " + TlsErrorText();
    return nullptr;
  }
  CommonSettings(context);
  SSL_CTX_set_num_tickets(context, 0);  // sessions are not resumed
  // A self-signed certificate around the key: the client pins the key.
  X509* cert = X509_new();
  // X.509 counts versions from zero, so 2 means version 3. The validity runs from one day before
  // now to 3650 days after.
  bool ok = cert && X509_set_version(cert, 2) &&
            ASN1_INTEGER_set(X509_get_serialNumber(cert), 1) &&
            X509_gmtime_adj(X509_getm_notBefore(cert), -86400) &&
            X509_gmtime_adj(X509_getm_notAfter(cert), 60L * 60 * 24 * 3650) &&
            X509_set_pubkey(cert, key);
  if (ok) {
    // The name belongs to the certificate and is not freed. Being self-signed, the certificate
    // uses it as issuer too.
    X509_NAME* name = X509_get_subject_name(cert);
    ok = X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                    reinterpret_cast<const unsigned char*>("corvaned"), -1, -1,
                                    0) &&
         X509_set_issuer_name(cert, name) && X509_sign(cert, key, nullptr) > 0 &&
         SSL_CTX_use_certificate(context, cert) == 1 && SSL_CTX_use_PrivateKey(context, key) == 1;
  }
  // Right after success too, because the context holds its own references to certificate and key.
  // The caller keeps its key and later passes the context to FreeTlsContext.
  X509_free(cert);
  if (!ok) {
    error = "TLS: cannot use the daemon's key: " + TlsErrorText();
    SSL_CTX_free(context);
    return nullptr;
  }
  return context;
}

// Open connections hold their own reference to the context, so they outlive this call.
void FreeTlsContext(ssl_ctx_st* context) { SSL_CTX_free(context); }
