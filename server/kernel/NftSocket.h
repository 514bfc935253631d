// The netfilter netlink socket the daemon hands its transactions to, opened
// in the caller's network namespace for good.
#pragma once
#include <string>

struct mnl_socket;

namespace corvaned {
class NftTransaction;

// A netfilter netlink socket bound in the caller's namespace; null when it
// cannot be had.
mnl_socket* OpenNetfilterSocket();

class NftSocket {
 public:
  NftSocket();
  ~NftSocket();
  NftSocket(const NftSocket&) = delete;
  NftSocket& operator=(const NftSocket&) = delete;

  bool ok() const { return m_socket != nullptr; }
  // Sends the transaction as one batch; false with error when the kernel
  // refused it (then nothing of it happened).
  bool Commit(NftTransaction& transaction, std::string& error);

 private:
  mnl_socket* m_socket = nullptr;
  int m_sendBuffer = 0;  // as last set
};
}  // namespace corvaned
