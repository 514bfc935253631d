/*
 * Fetches one chain's rule counters with a single netlink dump. Read drains leftovers from the
 * socket, sends a request under a fresh sequence number and feeds each datagram to libmnl, which
 * calls TakeRule per rule; that in turn runs TakeCounter over the rule's expressions and
 * TakeComment over its user data. The callbacks share a Dump on Read's stack, so results land
 * straight in the caller's vector. Reads share one socket and one sequence counter without a lock
 * here, so calls on an object must not overlap.
 */
#include "server/kernel/NftChainCounters.h"

#include <libmnl/libmnl.h>
#include <libnftnl/expr.h>
#include <libnftnl/rule.h>
#include <libnftnl/udata.h>
#include <linux/netfilter.h>
#include <linux/netfilter/nf_tables.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "server/kernel/NftSocket.h"

namespace corvaned {
namespace {
struct RuleDeleter {
  void operator()(nftnl_rule* r) const { nftnl_rule_free(r); }
};
using Rule = std::unique_ptr<nftnl_rule, RuleDeleter>;

// What TakeRule needs for one dump, borrowed from Read's arguments and valid only during that
// call. malformed tells a rule that could not be parsed from a netlink error, for which errno
// holds the reason.
struct Dump {
  const char* table;
  const std::string* chain;
  std::vector<RuleCounter>* out;
  bool malformed = false;
};

struct Counted {
  RuleCounter* rule;
  bool found = false;  // the first counter counts, as a listing reads it
};

// Returns MNL_CB_OK even after the first counter, so the walk runs on and found keeps a later
// counter from overwriting the figures. A rule without a counter keeps the zeros of RuleCounter.
int TakeCounter(nftnl_expr* e, void* data) {
  auto* counted = static_cast<Counted*>(data);
  const char* name = nftnl_expr_get_str(e, NFTNL_EXPR_NAME);
  if (!counted->found && name && std::strcmp(name, "counter") == 0) {
    counted->rule->packets = nftnl_expr_get_u64(e, NFTNL_EXPR_CTR_PACKETS);
    counted->rule->bytes = nftnl_expr_get_u64(e, NFTNL_EXPR_CTR_BYTES);
    counted->found = true;
  }
  return MNL_CB_OK;
}

int TakeComment(const nftnl_udata* attr, void* data) {
  if (nftnl_udata_type(attr) != NFTNL_UDATA_RULE_COMMENT) return MNL_CB_OK;
  const auto* text = static_cast<const char*>(nftnl_udata_get(attr));
  const uint8_t len = nftnl_udata_len(attr);
  // Stored with its terminating zero.
  static_cast<RuleCounter*>(data)->comment.assign(text, len > 0 && text[len - 1] == '\0' ? len - 1 : len);
  return MNL_CB_OK;
}

int TakeRule(const nlmsghdr* h, void* data) {
  auto* dump = static_cast<Dump*>(data);
  Rule r(nftnl_rule_alloc());
  // The handle identifies a rule to the caller, so a rule without one fails the whole dump instead
  // of being passed on with handle 0.
  if (!r || nftnl_rule_nlmsg_parse(h, r.get()) < 0 || !nftnl_rule_is_set(r.get(), NFTNL_RULE_HANDLE)) {
    dump->malformed = true;
    return MNL_CB_ERROR;
  }
  // A kernel that dumps more than the chain asked for: the rest is skipped.
  const char* table = nftnl_rule_get_str(r.get(), NFTNL_RULE_TABLE);
  const char* chain = nftnl_rule_get_str(r.get(), NFTNL_RULE_CHAIN);
  if (!table || !chain || std::strcmp(table, dump->table) != 0 || *dump->chain != chain)
    return MNL_CB_OK;
  RuleCounter c;
  c.handle = nftnl_rule_get_u64(r.get(), NFTNL_RULE_HANDLE);
  Counted counted{&c};
  nftnl_expr_foreach(r.get(), TakeCounter, &counted);
  uint32_t len = 0;
  if (const void* udata = nftnl_rule_get_data(r.get(), NFTNL_RULE_USERDATA, &len))
    nftnl_udata_parse(udata, len, TakeComment, &c);
  dump->out->push_back(c);
  return MNL_CB_OK;
}
}  // namespace

NftChainCounters::NftChainCounters() : m_socket(OpenNetfilterSocket()) {}

NftChainCounters::~NftChainCounters() {
  if (m_socket) mnl_socket_close(m_socket);
}

bool NftChainCounters::Read(const char* table, const std::string& chain,
                            std::vector<RuleCounter>& out, std::string& error) {
  out.clear();
  if (!m_socket) {
    error = "no netlink socket to the kernel's nftables";
    return false;
  }
  // The kernel fills a dump's datagrams up to 32 KiB.
  std::vector<char> buf(64 * 1024);
  const int fd = mnl_socket_get_fd(m_socket);
  // What is left of a dump given up on would answer this one.
  while (recv(fd, buf.data(), buf.size(), MSG_DONTWAIT) > 0) {
  }
  // libmnl checks the sequence number of each message, so an answer to an earlier request would
  // end this read with an error; hence the drain before and a new number per request.
  const uint32_t seq = ++m_seq;
  nlmsghdr* h = nftnl_nlmsg_build_hdr(buf.data(), NFT_MSG_GETRULE, NFPROTO_IPV4, NLM_F_DUMP, seq);
  {
    Rule filter(nftnl_rule_alloc());
    if (!filter) {
      error = "out of memory";
      return false;
    }
    nftnl_rule_set_str(filter.get(), NFTNL_RULE_TABLE, table);
    nftnl_rule_set_str(filter.get(), NFTNL_RULE_CHAIN, chain.c_str());
    nftnl_rule_nlmsg_build_payload(h, filter.get());
  }
  if (mnl_socket_sendto(m_socket, h, h->nlmsg_len) < 0) {
    error = std::string("cannot ask for the rules: ") + std::strerror(errno);
    return false;
  }
  Dump dump{table, &chain, &out};
  const unsigned portid = mnl_socket_get_portid(m_socket);
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // The second is allowed for each datagram, not for the whole dump: a long rule list may take
    // longer in total as long as data keeps coming.
    if (poll(&p, 1, 1000) != 1) {
      error = "the kernel did not finish the dump of the rules";
      return false;
    }
    const ssize_t n = mnl_socket_recvfrom(m_socket, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = std::string("cannot read the rules: ") + std::strerror(n < 0 ? errno : EPIPE);
      return false;
    }
    // A positive result other than stop means the datagram was used up and more follow. A dump the
    // kernel marks as interrupted by a change comes back negative, so a mix of two rulesets is
    // reported as a failure. On failure out may already hold some rules and must not be used.
    const int r = mnl_cb_run(buf.data(), static_cast<size_t>(n), seq, portid, TakeRule, &dump);
    if (r == MNL_CB_STOP) return true;  // the dump's end
    if (r < 0) {
      error = dump.malformed ? std::string("the kernel dumped a rule that cannot be read")
                             : std::string("cannot read the rules: ") + std::strerror(errno);
      return false;
    }
  }
}
}  // namespace corvaned
