// The daemon's own key, which clients pin (link/GatewayTrust.h): an Ed25519
// key in a PEM file, made owner-only at first start.
#pragma once
#include <memory>
#include <string>

struct ssl_ctx_st;

namespace corvaned {
class ServerTls {
 public:
  ~ServerTls();
  ServerTls(const ServerTls&) = delete;
  ServerTls& operator=(const ServerTls&) = delete;

  // Reads the key at path, or makes one there when nothing is (made is then
  // set). Null with error set when it cannot be read or made.
  static std::unique_ptr<ServerTls> LoadOrMake(const std::string& path, bool& made,
                                               std::string& error);
  ssl_ctx_st* Context() const { return m_context; }
  const std::string& Fingerprint() const { return m_fingerprint; }

 private:
  ServerTls(ssl_ctx_st* context, std::string fingerprint)
      : m_context(context), m_fingerprint(std::move(fingerprint)) {}
  ssl_ctx_st* m_context;
  std::string m_fingerprint;
};
}  // namespace corvaned
