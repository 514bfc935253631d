/*
 * Asks the kernel for the current ruleset generation with one hand-built netlink request. Read
 * sends it under a new sequence number, then waits for the matching answer and walks its
 * attributes to the id. A failure at any step gives no value. The socket and the sequence counter
 * are shared between calls without a lock, so calls must not overlap.
 */
#include "server/kernel/NftGeneration.h"

#include <arpa/inet.h>
#include <linux/netfilter/nf_tables.h>
#include <linux/netfilter/nfnetlink.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace corvaned {
NftGeneration::NftGeneration() : m_fd(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_NETFILTER)) {}

NftGeneration::~NftGeneration() {
  if (m_fd >= 0) close(m_fd);
}

std::optional<uint32_t> NftGeneration::Read() {
  if (m_fd < 0) return std::nullopt;
  // The two headers lie back to back as netlink expects, 16 + 4 = 20 bytes, with no attributes
  // after them.
  struct {
    nlmsghdr header;
    nfgenmsg body;
  } request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = (NFNL_SUBSYS_NFTABLES << 8) | NFT_MSG_GETGEN;
  request.header.nlmsg_flags = NLM_F_REQUEST;
  request.header.nlmsg_seq = ++m_seq;
  request.body.nfgen_family = AF_UNSPEC;
  request.body.version = NFNETLINK_V0;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(m_fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
    return std::nullopt;
  alignas(nlmsghdr) char buf[8192];
  for (;;) {
    pollfd p{m_fd, POLLIN, 0};
    // The wait is limited to a second per datagram. An answer arriving after that stays in the
    // socket and is skipped by its sequence number in the next call.
    if (poll(&p, 1, 1000) != 1) return std::nullopt;
    const ssize_t n = recv(m_fd, buf, sizeof buf, 0);
    if (n <= 0) return std::nullopt;
    size_t left = static_cast<size_t>(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_seq != m_seq) continue;  // an answer to an earlier, abandoned request
      if (h->nlmsg_type == NLMSG_ERROR) return std::nullopt;
      if (h->nlmsg_type != ((NFNL_SUBSYS_NFTABLES << 8) | NFT_MSG_NEWGEN)) continue;
      const size_t head = NLMSG_LENGTH(sizeof(nfgenmsg));
      auto* a = reinterpret_cast<nlattr*>(reinterpret_cast<char*>(h) + NLMSG_ALIGN(head));
      // Guards the unsigned subtraction: a message shorter than its headers leaves 0 bytes of
      // attributes, not a huge count.
      size_t attrs = h->nlmsg_len > NLMSG_ALIGN(head) ? h->nlmsg_len - NLMSG_ALIGN(head) : 0;
      while (attrs >= sizeof(nlattr) && a->nla_len >= sizeof(nlattr) && a->nla_len <= attrs) {
        // The type's upper bits are flags and are masked off. The id needs a 4-byte header and 4
        // bytes of value, so 8 at least.
        if ((a->nla_type & NLA_TYPE_MASK) == NFTA_GEN_ID && a->nla_len >= NLA_HDRLEN + 4) {
          uint32_t id = 0;
          std::memcpy(&id, reinterpret_cast<char*>(a) + NLA_HDRLEN, 4);
          return ntohl(id);
        }
        const size_t step = NLA_ALIGN(a->nla_len);
        // The last attribute may lack its padding: with 6 bytes left and a length of 6 the step is
        // 8, and subtracting it would wrap around.
        if (step > attrs) break;
        attrs -= step;
        a = reinterpret_cast<nlattr*>(reinterpret_cast<char*>(a) + step);
      }
      return std::nullopt;
    }
  }
}
}  // namespace corvaned
