/*
 * Turns the stream of nftables change events into one NftBatch per transaction. NftEvents owns a
 * non-blocking multicast socket; Drain reads it until it is empty and hands each datagram to
 * NftBatchReader::Feed. Feed gathers flags in m_open until the generation message that ends a
 * transaction, then emits the batch. m_open outlives the call, so a transaction spread over
 * several datagrams still yields one batch, provided they are fed in order.
 */
#include "server/kernel/NftEvents.h"

#include <arpa/inet.h>
#include <libmnl/libmnl.h>
#include <linux/netfilter.h>
#include <linux/netfilter/nf_tables.h>
#include <linux/netfilter/nfnetlink.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "server/kernel/NftRuleset.h"

namespace corvaned {
namespace {
// The first attribute of every table, chain, rule, set, element, object and
// flowtable message is the table's name.
constexpr uint16_t kTableAttribute = 1;
// Feed reads the table name and the generation id through the same field, which works only while
// these attribute numbers agree.
static_assert(NFTA_TABLE_NAME == kTableAttribute && NFTA_CHAIN_TABLE == kTableAttribute &&
              NFTA_RULE_TABLE == kTableAttribute && NFTA_GEN_ID == kTableAttribute);

// Pointers into the message being parsed, valid only while its buffer is. pid and name mean
// something for a generation message alone; in other messages the same numbers carry other
// attributes, which Feed leaves unread.
struct Attributes {
  const nlattr* first = nullptr;  // kTableAttribute, or the generation id
  const nlattr* pid = nullptr;
  const nlattr* name = nullptr;
};

int CollectAttribute(const nlattr* a, void* data) {
  auto* out = static_cast<Attributes*>(data);
  switch (mnl_attr_get_type(a)) {
    case NFTA_GEN_ID: out->first = a; break;  // == kTableAttribute
    case NFTA_GEN_PROC_PID: out->pid = a; break;
    case NFTA_GEN_PROC_NAME: out->name = a; break;
    default: break;
  }
  return MNL_CB_OK;
}

std::string String(const nlattr* a) {
  if (!a || mnl_attr_validate(a, MNL_TYPE_STRING) < 0) return {};
  return mnl_attr_get_str(a);
}

// Netlink sends these numbers in network order. A missing or wrongly sized attribute gives 0.
uint32_t U32(const nlattr* a) {
  if (!a || mnl_attr_validate(a, MNL_TYPE_U32) < 0) return 0;
  return ntohl(mnl_attr_get_u32(a));
}

// Newer kernels' "destroy" messages, which Debian 12's headers do not name.
constexpr uint16_t kDestroyTable = 26, kDestroyChain = 27;

bool TableOrChainMessage(uint16_t type) {
  return type == NFT_MSG_NEWTABLE || type == NFT_MSG_DELTABLE || type == NFT_MSG_NEWCHAIN ||
         type == NFT_MSG_DELCHAIN || type == kDestroyTable || type == kDestroyChain;
}
}  // namespace

void NftBatchReader::Feed(std::span<const uint8_t> bytes, std::vector<NftBatch>& out) {
  const void* buf = bytes.data();
  int left = static_cast<int>(bytes.size());
  for (auto* h = static_cast<const nlmsghdr*>(buf); mnl_nlmsg_ok(h, left);
       h = mnl_nlmsg_next(h, &left)) {
    // The high byte names the subsystem and the low byte the message: 0x0A0F splits into 0x0A and
    // 0x0F.
    if ((h->nlmsg_type >> 8) != NFNL_SUBSYS_NFTABLES) continue;
    if (h->nlmsg_len < NLMSG_LENGTH(sizeof(nfgenmsg))) continue;
    const uint16_t type = h->nlmsg_type & 0xFF;
    if (type == NFT_MSG_TRACE) continue;
    const auto* head = static_cast<const nfgenmsg*>(mnl_nlmsg_get_payload(h));
    Attributes attrs;
    mnl_attr_parse(h, sizeof(nfgenmsg), CollectAttribute, &attrs);
    if (type == NFT_MSG_NEWGEN) {
      m_open.generation = U32(attrs.first);
      const std::string name = String(attrs.name);
      m_open.process = (name.empty() ? std::string("?") : name) + "[" +
                       std::to_string(U32(attrs.pid)) + "]";
      out.push_back(std::move(m_open));
      // Moving a batch out leaves its flags as they were, so without this reset the next
      // transaction would inherit touchesOurs.
      m_open = NftBatch{};
      continue;
    }
    // The family counts as well as the name: a table of the same name in another family, such as
    // inet, is somebody else's.
    const bool ours = (head->nfgen_family == NFPROTO_IPV4 || head->nfgen_family == NFPROTO_IPV6) &&
                      String(attrs.first) == nft::kTable;
    if (ours)
      m_open.touchesOurs = true;
    else if (TableOrChainMessage(type))
      m_open.chainsElsewhere = true;
  }
}

NftEvents::NftEvents() {
  m_socket = mnl_socket_open2(NETLINK_NETFILTER, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (!m_socket) return;
  // A change storm should not overflow before the watcher reads; and when
  // it does, the watcher learns that it lost events.
  int size = 1 << 20;
  setsockopt(mnl_socket_get_fd(m_socket), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  int group = NFNLGRP_NFTABLES;
  // If either step fails the socket is closed and left null, which makes ok() false, Fd() -1 and
  // Drain a no-op.
  if (mnl_socket_bind(m_socket, 0, MNL_SOCKET_AUTOPID) < 0 ||
      mnl_socket_setsockopt(m_socket, NETLINK_ADD_MEMBERSHIP, &group, sizeof group) < 0) {
    mnl_socket_close(m_socket);
    m_socket = nullptr;
  }
}

NftEvents::~NftEvents() {
  if (m_socket) mnl_socket_close(m_socket);
}

int NftEvents::Fd() const { return m_socket ? mnl_socket_get_fd(m_socket) : -1; }

void NftEvents::Drain(std::vector<NftBatch>& out, bool& lost) {
  if (!m_socket) return;
  m_buffer.resize(64 * 1024);
  for (;;) {
    const ssize_t n = mnl_socket_recvfrom(m_socket, m_buffer.data(), m_buffer.size());
    if (n > 0) {
      m_reader.Feed(std::span<const uint8_t>(m_buffer.data(), static_cast<size_t>(n)), out);
      continue;
    }
    // Lost events may include the end of the open batch, and its flags would then leak into a
    // later transaction, so the reader starts afresh. Reading goes on, because later events are
    // still queued. lost is only ever set here; the caller clears it.
    if (n < 0 && errno == ENOBUFS) {
      lost = true;
      m_reader = NftBatchReader{};
      continue;
    }
    return;  // EAGAIN: nothing more now
  }
}
}  // namespace corvaned
