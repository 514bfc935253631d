/*
 * Dumps the kernel's connection tracking and turns its source-NATed IPv4 flows into masquerading
 * records. ListMasqueraded points m_flows at a Flows on its own stack and runs the query, which
 * calls OnFlow for the flows before it returns; OnFlow filters, converts and adds to that heap.
 * The heap bounds what is kept while the dump runs, and its records are then copied out oldest
 * first.
 */
#include "server/kernel/ConntrackMasq.h"

#include <libnetfilter_conntrack/libnetfilter_conntrack.h>
#include <linux/netfilter/nf_conntrack_common.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "proto/Capability.h"
#include "proto/Vocabulary.h"

namespace corvaned {
namespace {
IPv4 Address(uint32_t networkOrder) {
  IPv4 a;
  std::memcpy(a.data(), &networkOrder, 4);
  return a;
}

// The kernel may hold far more flows than a listing: only the newest are kept.
constexpr size_t kKept = capability::kMaxListing + 1;
using Flow = std::pair<uint64_t, MasqEntry>;  // start time (0: not kept by the kernel), record
// Reversed for the standard heap calls, which put the greatest element at the front: ordered this
// way, the front has the smallest start time.
bool Newer(const Flow& a, const Flow& b) { return a.first > b.first; }
}  // namespace

struct ConntrackReader::Flows {
  std::vector<Flow> heap;  // the oldest at the front
  void Add(uint64_t start, const MasqEntry& e) {
    heap.emplace_back(start, e);
    std::push_heap(heap.begin(), heap.end(), Newer);
    // Past the limit the oldest goes: with starts 5, 7 and 9 and room for two, 5 leaves. A flow
    // without a start time counts as 0, so it leaves before the dated ones.
    if (heap.size() <= kKept) return;
    std::pop_heap(heap.begin(), heap.end(), Newer);
    heap.pop_back();
  }
};

namespace {
int OnFlow(enum nf_conntrack_msg_type, struct nf_conntrack* ct, void* data) {
  auto& flows = **static_cast<ConntrackReader::Flows**>(data);
  if (!(nfct_get_attr_u32(ct, ATTR_STATUS) & IPS_SRC_NAT)) return NFCT_CB_CONTINUE;
  if (nfct_get_attr_u8(ct, ATTR_ORIG_L3PROTO) != AF_INET) return NFCT_CB_CONTINUE;
  MasqEntry e;
  uint16_t code = protocol::kAll;
  switch (nfct_get_attr_u8(ct, ATTR_ORIG_L4PROTO)) {
    case IPPROTO_TCP: code = protocol::kTcp; break;
    case IPPROTO_UDP: code = protocol::kUdp; break;
    case IPPROTO_ICMP: code = protocol::kIcmp; break;
    default: break;
  }
  e.protocol = code;
  e.src = Address(nfct_get_attr_u32(ct, ATTR_ORIG_IPV4_SRC));
  e.dst = Address(nfct_get_attr_u32(ct, ATTR_ORIG_IPV4_DST));
  // The kernel gives ports in network order; the record holds numbers.
  if (code == protocol::kTcp || code == protocol::kUdp) {
    e.srcPort = ntohs(nfct_get_attr_u16(ct, ATTR_ORIG_PORT_SRC));
    e.dstPort = ntohs(nfct_get_attr_u16(ct, ATTR_ORIG_PORT_DST));
    // Replies are sent to the translated source, so their destination port is the masqueraded one.
    e.masqPort = ntohs(nfct_get_attr_u16(ct, ATTR_REPL_PORT_DST));
  } else if (code == protocol::kIcmp) {
    e.srcPort = ntohs(nfct_get_attr_u16(ct, ATTR_ICMP_ID));
  }
  flows.Add(nfct_attr_is_set(ct, ATTR_TIMESTAMP_START) > 0
                ? nfct_get_attr_u64(ct, ATTR_TIMESTAMP_START)
                : 0,
            e);
  return NFCT_CB_CONTINUE;
}
}  // namespace

ConntrackReader::ConntrackReader() : m_handle(nfct_open(CONNTRACK, 0)) {
  if (!m_handle) {
    // Kept now, since errno may have changed by the time a listing reports it.
    m_openError = errno;
    return;
  }
  // The address of m_flows is registered, not its value, so one registration serves every later
  // listing.
  nfct_callback_register(m_handle, NFCT_T_ALL, OnFlow, &m_flows);
}

ConntrackReader::~ConntrackReader() {
  if (m_handle) nfct_close(m_handle);
}

bool ConntrackReader::ListMasqueraded(std::vector<MasqEntry>& out, std::string& error) {
  out.clear();
  if (!m_handle) {
    error = std::string("cannot open connection tracking: ") + std::strerror(m_openError);
    return false;
  }
  // The handle and m_flows can serve only one dump at a time.
  const std::lock_guard lock(m_mutex);
  Flows flows;
  m_flows = &flows;
  uint32_t family = AF_INET;
  const int rc = nfct_query(m_handle, NFCT_Q_DUMP, &family);
  m_flows = nullptr;
  if (rc < 0) {
    error = std::string("cannot list connection tracking: ") + std::strerror(errno);
    return false;
  }
  std::sort_heap(flows.heap.begin(), flows.heap.end(), Newer);  // newest first
  out.reserve(flows.heap.size());
  for (auto it = flows.heap.rbegin(); it != flows.heap.rend(); ++it) out.push_back(it->second);
  return true;
}
}  // namespace corvaned
