#include "server/kernel/NftSocket.h"

#include <libmnl/libmnl.h>
#include <linux/netfilter/nfnetlink.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "server/kernel/NftTransaction.h"

namespace corvaned {
mnl_socket* OpenNetfilterSocket() {
  mnl_socket* s = mnl_socket_open2(NETLINK_NETFILTER, SOCK_CLOEXEC);
  if (s && mnl_socket_bind(s, 0, MNL_SOCKET_AUTOPID) < 0) {
    mnl_socket_close(s);
    return nullptr;
  }
  return s;
}

NftSocket::NftSocket() : m_socket(OpenNetfilterSocket()) {}

NftSocket::~NftSocket() {
  if (m_socket) mnl_socket_close(m_socket);
}

bool NftSocket::Commit(NftTransaction& transaction, std::string& error) {
  if (!m_socket) {
    error = "no netlink socket to the kernel's nftables";
    return false;
  }
  const std::vector<char>& batch = transaction.Finish();
  const int fd = mnl_socket_get_fd(m_socket);
  // The kernel takes a batch only whole, in one message: the socket's send
  // buffer must hold it (the privileged part may exceed the system's limit).
  const int size = static_cast<int>(batch.size());
  if (size > m_sendBuffer) {
    if (setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size) != 0)
      setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    m_sendBuffer = size;
  }
  if (mnl_socket_sendto(m_socket, batch.data(), batch.size()) < 0) {
    error = std::string("cannot send the transaction: ") + std::strerror(errno);
    return false;
  }
  // The kernel has processed the batch when the send returns: only the
  // messages it refused answer (none asks for an acknowledgement).
  std::string refused;
  alignas(nlmsghdr) char buf[8192];
  for (;;) {
    const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    int left = static_cast<int>(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buf); mnl_nlmsg_ok(h, left); h = mnl_nlmsg_next(h, &left)) {
      if (h->nlmsg_type != NLMSG_ERROR || h->nlmsg_len < mnl_nlmsg_size(sizeof(nlmsgerr))) continue;
      const auto* e = static_cast<const nlmsgerr*>(mnl_nlmsg_get_payload(h));
      if (e->error != 0 && refused.empty()) refused = std::strerror(-e->error);
    }
  }
  if (refused.empty()) return true;
  error = refused;
  return false;
}
}  // namespace corvaned
