/*
 * Translates the firewall's state into nftables commands, appended to a transaction that the
 * caller commits. Each chain becomes a base chain on its hook, holding fixed rules and a jump, and
 * a separate rules chain with one rule per entry, so either can be rebuilt without the other.
 * ReplaceTable builds it all, while RebuildChain, AddEntry and DeleteRule serve smaller changes.
 * Every entry also travels inside its rule's comment, from which EntryFromComment restores it.
 * Convert rules only mark packets; one postrouting rule masquerades whatever carries the mark.
 */
#include "server/kernel/NftRuleset.h"

#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>

#include <linux/netfilter.h>
#include <linux/netfilter/nf_conntrack_common.h>
#include <linux/netfilter/nf_tables.h>

#include <libnftnl/udata.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "proto/RuleSupport.h"

namespace corvaned::nft {
namespace {
// Tells the daemon's comments from those of other rules; a comment without it is not decoded.
constexpr std::string_view kEntryPrefix = "corvane1:";
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Takes three bytes at a time as four 6-bit digits and pads a short last group: the single byte
// 0xFF gives digits 63 and 48, so "/w==".
std::string Base64(const uint8_t* data, size_t size) {
  std::string out;
  for (size_t i = 0; i < size; i += 3) {
    uint32_t v = uint32_t{data[i]} << 16;
    if (i + 1 < size) v |= uint32_t{data[i + 1]} << 8;
    if (i + 2 < size) v |= data[i + 2];
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += i + 1 < size ? kBase64[(v >> 6) & 63] : '=';
    out += i + 2 < size ? kBase64[v & 63] : '=';
  }
  return out;
}

// Decodes exactly RuleEntry::kWireSize bytes (no padding since 72 = 3 * 24).
bool Unbase64(std::string_view text, uint8_t out[RuleEntry::kWireSize]) {
  // 72 bytes make 96 characters. With the length checked first, the loop fills out exactly and
  // cannot run past it.
  if (text.size() != RuleEntry::kWireSize / 3 * 4) return false;
  size_t n = 0;
  for (size_t i = 0; i < text.size(); i += 4) {
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) {
      // The search covers the 64 digits and not the terminating zero. Padding is no digit, so text
      // with '=' is refused.
      const char* p = std::char_traits<char>::find(kBase64, 64, text[i + k]);
      if (!p) return false;
      v = (v << 6) | static_cast<uint32_t>(p - kBase64);
    }
    out[n++] = static_cast<uint8_t>(v >> 16);
    out[n++] = static_cast<uint8_t>(v >> 8);
    out[n++] = static_cast<uint8_t>(v);
  }
  return true;
}

using Bytes = std::vector<uint8_t>;
using Base = NftRule::Base;

constexpr uint8_t kIp = NFPROTO_IPV4;
constexpr uint8_t kIp6 = NFPROTO_IPV6;
// IP header fields and the transport header's ports, as offsets.
constexpr uint32_t kSaddr = 12, kDaddr = 16, kProtocol = 9, kSport = 0, kDport = 2;
constexpr uint32_t kIpChecksum = 10;
// nft's numbers for what a set holds and matches, kept in the set's user
// data; nft lists a set the kernel holds by them.
constexpr uint32_t kInetService = 13, kIcmp6Type = 29;  // key types
constexpr uint32_t kBigEndian = 2;
constexpr uint32_t kPayloadExpr = 7;
constexpr uint32_t kUdpDesc = 6, kTcpDesc = 8, kIcmp6Desc = 14;  // header descriptions
constexpr uint8_t kIcmp6PortUnreachable = 4;
constexpr uint8_t kReplyDirection = 1;  // ct direction reply

// Register bytes of a host-order 32-bit value (meta mark, ct status).
Bytes Host32(uint32_t v) {
  Bytes b(4);
  std::memcpy(b.data(), &v, 4);
  return b;
}

// Ports are compared as they stand in the packet, high byte first: 443 becomes 0x01 0xBB.
Bytes Big16(uint16_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }

int PrefixLength(const IPv4& mask) {
  const uint32_t m = (uint32_t{mask[0]} << 24) | (uint32_t{mask[1]} << 16) |
                     (uint32_t{mask[2]} << 8) | mask[3];
  int len = 0;
  while (len < 32 && (m & (0x80000000u >> len))) ++len;
  // Length 0 is handled apart because shifting a 32-bit value by 32 is undefined.
  const uint32_t prefix = len == 0 ? 0 : ~uint32_t{0} << (32 - len);
  return m == prefix ? len : -1;
}

// Nothing for mask 0; a whole-byte prefix compares only its bytes; any
// other mask is applied first (nft shows a prefix, or address & mask).
void AddAddressMatch(NftRule& r, uint32_t offset, const IPv4& address, const IPv4& mask) {
  Bytes net(4);
  for (size_t i = 0; i < 4; ++i) net[i] = address[i] & mask[i];
  const int len = PrefixLength(mask);
  if (len == 0) return;
  if (len > 0 && len % 8 == 0) {
    const auto bytes = static_cast<uint32_t>(len / 8);
    r.Payload(Base::kNetwork, offset, bytes).Cmp(NFT_CMP_EQ, Bytes(net.begin(), net.begin() + bytes));
    return;
  }
  r.Payload(Base::kNetwork, offset, 4).Bitwise(Bytes(mask.begin(), mask.end()), Bytes(4, 0)).Cmp(NFT_CMP_EQ, net);
}

// User data of an anonymous set as nft writes it for `field { ... }`.
Bytes SetUserData(uint32_t desc, uint32_t field) {
  // The nests must be closed inner first, as each end call writes the length of its own nest. The
  // bytes are copied out before the buffer is freed.
  nftnl_udata_buf* buf = nftnl_udata_buf_alloc(64);
  if (!buf) std::abort();  // only out of memory
  nftnl_udata_put_u32(buf, NFTNL_UDATA_SET_KEYBYTEORDER, kBigEndian);
  nftnl_udata* typeOf = nftnl_udata_nest_start(buf, NFTNL_UDATA_SET_KEY_TYPEOF);
  nftnl_udata_put_u32(buf, NFTNL_UDATA_SET_TYPEOF_EXPR, kPayloadExpr);
  nftnl_udata* data = nftnl_udata_nest_start(buf, NFTNL_UDATA_SET_TYPEOF_DATA);
  nftnl_udata_put_u32(buf, 0, desc);   // the header
  nftnl_udata_put_u32(buf, 1, field);  // its field
  nftnl_udata_nest_end(buf, data);
  nftnl_udata_nest_end(buf, typeOf);
  const auto* begin = static_cast<const uint8_t*>(nftnl_udata_buf_data(buf));
  Bytes out(begin, begin + nftnl_udata_buf_len(buf));
  nftnl_udata_buf_free(buf);
  return out;
}

// One side's ports: a port, a range, or a set of ports (each once).
void AddPortMatch(NftTransaction& t, NftRule& r, uint16_t proto, uint32_t offset,
                  const std::vector<PortRange>& ports) {
  if (ports.empty()) return;
  if (ports.size() == 1) {
    r.Payload(Base::kTransport, offset, 2);
    if (ports[0].first == ports[0].last) {
      r.Cmp(NFT_CMP_EQ, Big16(ports[0].first));
    } else {
      r.Cmp(NFT_CMP_GTE, Big16(ports[0].first)).Cmp(NFT_CMP_LTE, Big16(ports[0].last));
    }
    return;
  }
  std::vector<Bytes> keys;
  // A port listed twice would make a duplicate set element, so 80, 443, 80 gives two keys. The set
  // is added to the transaction before the rule that looks it up.
  for (const PortRange& p : ports) {
    Bytes key = Big16(p.first);
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(std::move(key));
  }
  const uint32_t desc = proto == protocol::kUdp ? kUdpDesc : kTcpDesc;
  // The header description numbers its fields from the source port, 1, to the destination port, 2.
  const uint32_t field = offset == kSport ? 1 : 2;
  const uint32_t set = t.AddAnonymousSet(kIp, kTable, kInetService, 2, keys, SetUserData(desc, field));
  r.Payload(Base::kTransport, offset, 2).Lookup(set);
}

// 0 stands for no single protocol; AddEntry then adds no protocol match.
uint8_t ProtocolNumber(uint16_t proto) {
  switch (proto) {
    case protocol::kTcp: return IPPROTO_TCP;
    case protocol::kUdp: return IPPROTO_UDP;
    case protocol::kIcmp: return IPPROTO_ICMP;
    default: return 0;
  }
}

// Marks the packet for masquerading, keeping the mark's other bits.
void SetConvertMark(NftRule& r) {
  // Bitwise computes (mark & mask) ^ xor: the mask clears the convert bits and the xor sets them,
  // so the outcome is the same for a packet already marked.
  r.MetaLoad(NFT_META_MARK).Bitwise(Host32(~kConvertMark), Host32(kConvertMark)).MetaSet(NFT_META_MARK);
}

void AddVerdict(NftRule& r, RuleAction a) {
  // Convert ends in an accept, because the translation happens later, in postrouting; the mark
  // must therefore be set before this verdict.
  switch (a) {
    case RuleAction::kAccept:
    case RuleAction::kConvert: r.Verdict(NF_ACCEPT); return;
    case RuleAction::kReject: r.Reject(NFT_REJECT_ICMP_UNREACH, ICMP_PORT_UNREACH); return;
    case RuleAction::kBlock: r.Verdict(NF_DROP); return;
  }
}

uint32_t Hook(uint16_t chain) {
  switch (chain) {
    case chain::kInput: return NF_INET_LOCAL_IN;
    case chain::kOutput: return NF_INET_LOCAL_OUT;
    default: return NF_INET_FORWARD;
  }
}

void AddBaseChain(NftTransaction& t, uint8_t family, uint16_t chain, uint16_t policy) {
  // A base chain's policy can only accept or drop. Convert therefore becomes accept and reject
  // becomes drop, and RebuildChain adds a closing rule for the part a policy cannot express.
  const RuleAction a = ActionOf(policy);
  const bool accept = a == RuleAction::kAccept || a == RuleAction::kConvert;
  t.AddBaseChain(family, kTable, BaseChain(chain), "filter", Hook(chain), 0, accept ? NF_ACCEPT : NF_DROP);
}

// Adding first makes the delete succeed whether or not the table exists.
void DeleteTableCommands(NftTransaction& t, uint8_t family) {
  t.AddTable(family, kTable);
  t.DeleteTable(family, kTable);
}

void AddTableAndChains(NftTransaction& t) {
  t.AddTable(kIp, kTable);
  t.AddBaseChain(kIp, kTable, kPostrouting, "nat", NF_INET_POST_ROUTING, 100, NF_ACCEPT);
  NftRule masquerade(kIp, kTable, kPostrouting);
  // Masks out the other bits before comparing, so marks set for other purposes on the same packet
  // do not matter.
  masquerade.MetaLoad(NFT_META_MARK)
      .Bitwise(Host32(kConvertMark), Host32(0))
      .Cmp(NFT_CMP_EQ, Host32(kConvertMark))
      .Masquerade();
  t.AddRule(masquerade);
}
}  // namespace

std::string BaseChain(uint16_t chain) { return ChainName(chain); }
std::string RulesChain(uint16_t chain) { return ChainName(chain) + "_rules"; }

// The text is the 9-character prefix and 96 characters of Base64, 105 in all.
std::string EntryComment(const RuleEntry& e) {
  uint8_t wire[RuleEntry::kWireSize];
  e.ToWire(wire);
  return std::string(kEntryPrefix) + Base64(wire, sizeof wire);
}

std::optional<RuleEntry> EntryFromComment(std::string_view comment) {
  if (comment.substr(0, kEntryPrefix.size()) != kEntryPrefix) return std::nullopt;
  uint8_t wire[RuleEntry::kWireSize];
  if (!Unbase64(comment.substr(kEntryPrefix.size()), wire)) return std::nullopt;
  return RuleEntry::FromWire(wire);
}

void AddEntry(NftTransaction& t, uint16_t chain, const RuleEntry& e) {
  // The expressions run in order and a failed comparison ends the rule. All matches therefore come
  // before the counter, the counter before the changes to the packet, and the verdict last.
  NftRule r(kIp, kTable, RulesChain(chain));
  AddAddressMatch(r, kSaddr, e.src, e.srcMask);
  AddAddressMatch(r, kDaddr, e.dst, e.dstMask);
  const uint16_t proto = e.flags & protocol::kMask;
  const auto src = SourcePorts(e), dst = DestinationPorts(e);
  // Without ports the protocol byte of the IP header is enough; for tcp it is compared with 6.
  if (src.empty() && dst.empty()) {
    if (const uint8_t number = ProtocolNumber(proto))
      r.Payload(Base::kNetwork, kProtocol, 1).Cmp(NFT_CMP_EQ, {number});
  } else {
    // Ports imply their protocol (tcp when none is named, as nft reads it).
    const uint16_t portProto = proto == protocol::kUdp ? protocol::kUdp : protocol::kTcp;
    r.MetaLoad(NFT_META_L4PROTO).Cmp(NFT_CMP_EQ, {ProtocolNumber(portProto)});
    AddPortMatch(t, r, portProto, kSport, src);
    AddPortMatch(t, r, portProto, kDport, dst);
  }
  // Starts from the entry's own counts, so a rule added again carries on counting instead of
  // restarting at zero.
  r.Counter(e.packetCount, e.byteCount);
  if (const auto dscp = DscpSet(e)) {
    // The DSCP bits of the TOS byte, the version, header length and ECN kept.
    r.Payload(Base::kNetwork, 0, 2)
        .Bitwise({0xFF, 0x03}, {0x00, static_cast<uint8_t>(*dscp << 2)})
        .PayloadWrite(Base::kNetwork, 0, 2, kIpChecksum);
  }
  const RuleAction a = ActionOf(e.flags);
  if (a == RuleAction::kConvert) SetConvertMark(r);
  AddVerdict(r, a);
  r.Comment(EntryComment(e));
  t.AddRule(r);
}

void DeleteRule(NftTransaction& t, uint16_t chain, uint64_t handle) {
  t.DeleteRule(kIp, kTable, RulesChain(chain), handle);
}

void RebuildChain(NftTransaction& t, uint16_t chain, const ChainState& state, bool withRules) {
  const std::string base = BaseChain(chain), rules = RulesChain(chain);
  // Adding an existing base chain sets its policy.
  AddBaseChain(t, kIp, chain, state.policy);
  // Commands take effect in order, so the rules chain must exist before the jump to it is added
  // below.
  t.AddChain(kIp, kTable, rules);
  t.FlushChain(kIp, kTable, base);
  // Without withRules the entries' rules stay in place with their handles and live counters, and
  // just the base chain is renewed. That still restarts the policy rule's counter at zero.
  if (withRules) t.FlushChain(kIp, kTable, rules);
  if (chain == chain::kForward) {
    // Replies of masqueraded flows only: nothing else is let back implicitly.
    NftRule replies(kIp, kTable, base);
    // Matches packets in the reply direction whose connection has its source translated. The rule
    // stands before the jump, so no entry can block such replies.
    replies.CtLoad(NFT_CT_DIRECTION)
        .Cmp(NFT_CMP_EQ, {kReplyDirection})
        .CtLoad(NFT_CT_STATUS)
        .Bitwise(Host32(IPS_SRC_NAT), Host32(0))
        .Cmp(NFT_CMP_NEQ, Host32(0))
        .Verdict(NF_ACCEPT)
        .Comment(kRepliesComment);
    t.AddRule(replies);
  }
  // An accept or drop in the rules chain ends the evaluation; a packet that matches no entry
  // returns here and goes on to the policy.
  NftRule jump(kIp, kTable, base);
  t.AddRule(jump.Jump(rules));
  const RuleAction policy = ActionOf(state.policy);
  // Must come after the jump, because it matches every packet that gets this far. Accept and block
  // need no such rule, as the chain's own policy does the same.
  if (policy == RuleAction::kReject || policy == RuleAction::kConvert) {
    NftRule r(kIp, kTable, base);
    r.Counter(0, 0);
    if (policy == RuleAction::kConvert) SetConvertMark(r);
    AddVerdict(r, policy);
    t.AddRule(r.Comment(kPolicyComment));
  }
  if (withRules)
    for (const RuleEntry& e : state.rules) AddEntry(t, chain, e);
}

// IPv6 gets the policies but no entries, so there is no rules chain. A convert policy is a plain
// accept here, with no mark and no masquerading.
void RebuildIp6Chain(NftTransaction& t, uint16_t chain, uint16_t policy) {
  const std::string name = BaseChain(chain);
  AddBaseChain(t, kIp6, chain, policy);
  t.FlushChain(kIp6, kTable, name);
  // Without neighbour discovery a drop policy would cut the gateway off its
  // links; router advertisements keep its addresses and routes.
  if (chain != chain::kForward) {
    // Forward is left out because these messages stay on one link and routers do not pass them on.
    const std::vector<Bytes> types = {{ND_ROUTER_SOLICIT}, {ND_ROUTER_ADVERT}, {ND_NEIGHBOR_SOLICIT},
                                      {ND_NEIGHBOR_ADVERT}};
    const uint32_t set = t.AddAnonymousSet(kIp6, kTable, kIcmp6Type, 1, types, SetUserData(kIcmp6Desc, 1));
    NftRule nd(kIp6, kTable, name);
    nd.MetaLoad(NFT_META_L4PROTO)
        .Cmp(NFT_CMP_EQ, {IPPROTO_ICMPV6})
        .Payload(Base::kTransport, 0, 1)
        .Lookup(set)
        .Verdict(NF_ACCEPT)
        .Comment(kNdComment);
    t.AddRule(nd);
  }
  // The chain's own policy is drop here, which would discard silently; this last rule answers the
  // sender first.
  if (ActionOf(policy) == RuleAction::kReject) {
    NftRule r(kIp6, kTable, name);
    r.Counter(0, 0).Reject(NFT_REJECT_ICMP_UNREACH, kIcmp6PortUnreachable).Comment(kPolicyComment);
    t.AddRule(r);
  }
}

// Everything goes into one transaction, so the old table gives way to the new one in a single
// step. Since the rules chains go with the table, RebuildChain has to add the entries as well, and
// the rules get new handles.
void ReplaceTable(NftTransaction& t, const FirewallState& state, bool ipv6) {
  DeleteTableCommands(t, kIp);
  AddTableAndChains(t);
  for (uint16_t chain : chain::kOrder) RebuildChain(t, chain, state[chain]);
  // Runs with ipv6 off too, so that a table left from a time when it was on does not keep
  // filtering.
  DeleteTableCommands(t, kIp6);
  if (ipv6) {
    t.AddTable(kIp6, kTable);
    for (uint16_t chain : chain::kOrder) RebuildIp6Chain(t, chain, state[chain].policy);
  }
}
}  // namespace corvaned::nft
