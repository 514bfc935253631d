/*
 * Builds nftables netlink messages with libnftnl and collects them in one buffer as a batch. An
 * NftRule gathers expressions that the kernel runs in the order of the calls: a load fills
 * register 1, and the compare, lookup or write after it uses that value. NftTransaction writes
 * each message into space from Room and then moves past it with Commit. The constructor opens the
 * batch and Finish closes it, so all changes must be added in between. What a rule refers to, a
 * chain or a set, has to be added before the rule.
 */
#include "server/kernel/NftTransaction.h"

#include <linux/netfilter.h>
#include <linux/netfilter/nf_tables.h>
#include <linux/netlink.h>

#include <libnftnl/chain.h>
#include <libnftnl/common.h>
#include <libnftnl/expr.h>
#include <libnftnl/rule.h>
#include <libnftnl/set.h>
#include <libnftnl/table.h>
#include <libnftnl/udata.h>

#include <algorithm>
#include <cstdlib>

namespace corvaned {
namespace {
// The one data register that the rules use. Each load overwrites it, so a value must be tested or
// written before the next load.
constexpr uint32_t kReg1 = NFT_REG_1;
// Far more than one message of the daemon's needs: its longest rule holds
// a dozen expressions and a 105-byte comment.
constexpr size_t kMessageRoom = 16384;
// The name nft gives an anonymous set; the kernel numbers it.
constexpr const char* kAnonymousSet = "__set%d";

// The caller hands the expression to a rule with nftnl_rule_add_expr; from then on the rule owns
// it and frees it.
nftnl_expr* Expr(const char* name) {
  nftnl_expr* e = nftnl_expr_alloc(name);
  if (!e) std::abort();  // only out of memory
  return e;
}

template <class T>
T* Checked(T* object) {
  if (!object) std::abort();  // only out of memory
  return object;
}
}  // namespace

// The family is kept in the rule because AddRule reads it from there for the message header.
NftRule::NftRule(uint8_t family, const char* table, const std::string& chain)
    : m_rule(Checked(nftnl_rule_alloc())) {
  nftnl_rule_set_u32(m_rule, NFTNL_RULE_FAMILY, family);
  nftnl_rule_set_str(m_rule, NFTNL_RULE_TABLE, table);
  nftnl_rule_set_str(m_rule, NFTNL_RULE_CHAIN, chain.c_str());
}

NftRule::~NftRule() { nftnl_rule_free(m_rule); }

// Loads length bytes, counted from the start of the base header, into the register. With the
// network header as base, offset 12 and length 4 load an IPv4 source address. The values of Base
// go to the kernel unchanged, so they must equal its NFT_PAYLOAD numbers.
NftRule& NftRule::Payload(Base base, uint32_t offset, uint32_t length) {
  nftnl_expr* e = Expr("payload");
  nftnl_expr_set_u32(e, NFTNL_EXPR_PAYLOAD_DREG, kReg1);
  nftnl_expr_set_u32(e, NFTNL_EXPR_PAYLOAD_BASE, static_cast<uint32_t>(base));
  nftnl_expr_set_u32(e, NFTNL_EXPR_PAYLOAD_OFFSET, offset);
  nftnl_expr_set_u32(e, NFTNL_EXPR_PAYLOAD_LEN, length);
  nftnl_rule_add_expr(m_rule, e);
  return *this;
}

// Giving a source register in place of a destination makes the same expression write to the
// packet. The kernel then corrects the internet checksum at checksumOffset, counted from the same
// base; in an IPv4 header that is 10.
NftRule& NftRule::PayloadWrite(Base base, uint32_t offset, uint32_t length, uint32_t checksumOffset) {
  nftnl_expr* e = Expr("payload");
  nftnl_expr_set_u32(e, NFTNL_EXPR_PAYLOAD_SREG, kReg1);
  nftnl_expr_set_u32(e, NFTNL_EXPR_PAYLOAD_BASE, static_cast<uint32_t>(base));
  nftnl_expr_set_u32(e, NFTNL_EXPR_PAYLOAD_OFFSET, offset);
  nftnl_expr_set_u32(e, NFTNL_EXPR_PAYLOAD_LEN, length);
  nftnl_expr_set_u32(e, NFTNL_EXPR_PAYLOAD_CSUM_TYPE, NFT_PAYLOAD_CSUM_INET);
  nftnl_expr_set_u32(e, NFTNL_EXPR_PAYLOAD_CSUM_OFFSET, checksumOffset);
  nftnl_rule_add_expr(m_rule, e);
  return *this;
}

NftRule& NftRule::MetaLoad(uint32_t key) {
  nftnl_expr* e = Expr("meta");
  nftnl_expr_set_u32(e, NFTNL_EXPR_META_KEY, key);
  nftnl_expr_set_u32(e, NFTNL_EXPR_META_DREG, kReg1);
  nftnl_rule_add_expr(m_rule, e);
  return *this;
}

// Writes the register into the packet's metadata. To change only some bits of a mark, load it with
// MetaLoad, alter it with Bitwise and then set it here.
NftRule& NftRule::MetaSet(uint32_t key) {
  nftnl_expr* e = Expr("meta");
  nftnl_expr_set_u32(e, NFTNL_EXPR_META_KEY, key);
  nftnl_expr_set_u32(e, NFTNL_EXPR_META_SREG, kReg1);
  nftnl_rule_add_expr(m_rule, e);
  return *this;
}

NftRule& NftRule::CtLoad(uint32_t key) {
  nftnl_expr* e = Expr("ct");
  nftnl_expr_set_u32(e, NFTNL_EXPR_CT_KEY, key);
  nftnl_expr_set_u32(e, NFTNL_EXPR_CT_DREG, kReg1);
  nftnl_rule_add_expr(m_rule, e);
  return *this;
}

// The register becomes (value & mask) ^ xorValue, and both vectors must have the same length. To
// set bits, clear them in the mask and set them in xorValue: 3C with mask F0 and xor 0F gives 30,
// then 3F.
NftRule& NftRule::Bitwise(const std::vector<uint8_t>& mask, const std::vector<uint8_t>& xorValue) {
  nftnl_expr* e = Expr("bitwise");
  nftnl_expr_set_u32(e, NFTNL_EXPR_BITWISE_SREG, kReg1);
  nftnl_expr_set_u32(e, NFTNL_EXPR_BITWISE_DREG, kReg1);
  nftnl_expr_set_u32(e, NFTNL_EXPR_BITWISE_LEN, static_cast<uint32_t>(mask.size()));
  nftnl_expr_set(e, NFTNL_EXPR_BITWISE_MASK, mask.data(), static_cast<uint32_t>(mask.size()));
  nftnl_expr_set(e, NFTNL_EXPR_BITWISE_XOR, xorValue.data(), static_cast<uint32_t>(xorValue.size()));
  nftnl_rule_add_expr(m_rule, e);
  return *this;
}

// When the comparison fails the kernel leaves the rule, so later expressions run only for packets
// that matched. Bytes are compared from the first on, so less and greater need big-endian data:
// port 80 as 00 50 sorts below 443 as 01 BB.
NftRule& NftRule::Cmp(uint32_t op, const std::vector<uint8_t>& data) {
  nftnl_expr* e = Expr("cmp");
  nftnl_expr_set_u32(e, NFTNL_EXPR_CMP_SREG, kReg1);
  nftnl_expr_set_u32(e, NFTNL_EXPR_CMP_OP, op);
  nftnl_expr_set(e, NFTNL_EXPR_CMP_DATA, data.data(), static_cast<uint32_t>(data.size()));
  nftnl_rule_add_expr(m_rule, e);
  return *this;
}

// setId is what AddAnonymousSet returned in the same transaction. The name is only a template that
// the kernel fills in, so the id is what finds the set.
NftRule& NftRule::Lookup(uint32_t setId) {
  nftnl_expr* e = Expr("lookup");
  nftnl_expr_set_u32(e, NFTNL_EXPR_LOOKUP_SREG, kReg1);
  nftnl_expr_set_str(e, NFTNL_EXPR_LOOKUP_SET, kAnonymousSet);
  nftnl_expr_set_u32(e, NFTNL_EXPR_LOOKUP_SET_ID, setId);
  nftnl_rule_add_expr(m_rule, e);
  return *this;
}

// Counts only packets that passed the expressions before it, so it belongs after the matches and
// before the verdict.
NftRule& NftRule::Counter(uint64_t packets, uint64_t bytes) {
  nftnl_expr* e = Expr("counter");
  nftnl_expr_set_u64(e, NFTNL_EXPR_CTR_PACKETS, packets);
  nftnl_expr_set_u64(e, NFTNL_EXPR_CTR_BYTES, bytes);
  nftnl_rule_add_expr(m_rule, e);
  return *this;
}

// The kernel's own verdicts such as NFT_RETURN are negative; the cast keeps their bits.
NftRule& NftRule::Verdict(int verdict) {
  nftnl_expr* e = Expr("immediate");
  nftnl_expr_set_u32(e, NFTNL_EXPR_IMM_DREG, NFT_REG_VERDICT);
  nftnl_expr_set_u32(e, NFTNL_EXPR_IMM_VERDICT, static_cast<uint32_t>(verdict));
  nftnl_rule_add_expr(m_rule, e);
  return *this;
}

// The target chain must exist when the kernel reaches this rule, or the batch is refused. If the
// target ends without a verdict, the packet goes on with the rule after the jump.
NftRule& NftRule::Jump(const std::string& chain) {
  nftnl_expr* e = Expr("immediate");
  nftnl_expr_set_u32(e, NFTNL_EXPR_IMM_DREG, NFT_REG_VERDICT);
  nftnl_expr_set_u32(e, NFTNL_EXPR_IMM_VERDICT, static_cast<uint32_t>(NFT_JUMP));
  nftnl_expr_set_str(e, NFTNL_EXPR_IMM_CHAIN, chain.c_str());
  nftnl_rule_add_expr(m_rule, e);
  return *this;
}

// The code matters only for the ICMP types of reject; a TCP reset has none.
NftRule& NftRule::Reject(uint32_t type, uint8_t code) {
  nftnl_expr* e = Expr("reject");
  nftnl_expr_set_u32(e, NFTNL_EXPR_REJECT_TYPE, type);
  nftnl_expr_set_u8(e, NFTNL_EXPR_REJECT_CODE, code);
  nftnl_rule_add_expr(m_rule, e);
  return *this;
}

// The kernel accepts this expression only in a nat chain, on the postrouting hook.
NftRule& NftRule::Masquerade() {
  nftnl_rule_add_expr(m_rule, Expr("masq"));
  return *this;
}

NftRule& NftRule::Comment(const std::string& text) {
  nftnl_udata_buf* buf = Checked(nftnl_udata_buf_alloc(NFT_USERDATA_MAXLEN));
  // Longer than the kernel keeps: the kernel refuses the rule (and so the
  // transaction), as it would nft's.
  nftnl_udata_put_strz(buf, NFTNL_UDATA_RULE_COMMENT, text.c_str());
  // The rule takes its own copy of the bytes, so the buffer can be freed right after. They are in
  // the form that nft itself uses for comments, which is why a listing shows them as such.
  nftnl_rule_set_data(m_rule, NFTNL_RULE_USERDATA, nftnl_udata_buf_data(buf), nftnl_udata_buf_len(buf));
  nftnl_udata_buf_free(buf);
  return *this;
}

NftTransaction::NftTransaction() { Commit(nftnl_batch_begin(Room(kMessageRoom), m_seq++)); }

// Returns the first unused byte, with at least the given room behind it. Growing may move the
// buffer, so the pointer, and a message built there, must not be used after the next call. With
// 20000 bytes used of 32768, a request for 16384 needs 36384 and doubles the buffer to 65536.
char* NftTransaction::Room(size_t bytes) {
  if (m_buffer.size() < m_used + bytes) m_buffer.resize(std::max(m_buffer.size() * 2, m_used + bytes));
  return m_buffer.data() + m_used;
}

// Netlink headers start at multiples of 4, so a message of 61 bytes takes 64. Without this step
// the next message would overwrite the one just built.
void NftTransaction::Commit(const nlmsghdr* message) { m_used += NLMSG_ALIGN(message->nlmsg_len); }

// Without NLM_F_EXCL a table that already exists is no error and keeps its contents.
void NftTransaction::AddTable(uint8_t family, const char* name) {
  nftnl_table* t = Checked(nftnl_table_alloc());
  nftnl_table_set_str(t, NFTNL_TABLE_NAME, name);
  nftnl_table_set_u32(t, NFTNL_TABLE_FLAGS, 0);
  nlmsghdr* h = nftnl_nlmsg_build_hdr(Room(kMessageRoom), NFT_MSG_NEWTABLE, family, NLM_F_CREATE, m_seq++);
  nftnl_table_nlmsg_build_payload(h, t);
  nftnl_table_free(t);
  Commit(h);
  ++m_messages;
}

// Takes the table's chains, rules and sets with it. The kernel refuses to delete a table that is
// not there, and the whole batch with it; an AddTable earlier in the batch makes sure that it
// exists.
void NftTransaction::DeleteTable(uint8_t family, const char* name) {
  nftnl_table* t = Checked(nftnl_table_alloc());
  nftnl_table_set_str(t, NFTNL_TABLE_NAME, name);
  nlmsghdr* h = nftnl_nlmsg_build_hdr(Room(kMessageRoom), NFT_MSG_DELTABLE, family, 0, m_seq++);
  nftnl_table_nlmsg_build_payload(h, t);
  nftnl_table_free(t);
  Commit(h);
  ++m_messages;
}

// Hook, priority and type are what make this a base chain, one that packets enter by themselves.
// For an existing chain with the same three the kernel only updates the policy and keeps the
// rules.
void NftTransaction::AddBaseChain(uint8_t family, const char* table, const std::string& name,
                                  const char* type, uint32_t hook, int32_t priority, uint32_t policy) {
  nftnl_chain* c = Checked(nftnl_chain_alloc());
  nftnl_chain_set_str(c, NFTNL_CHAIN_TABLE, table);
  nftnl_chain_set_str(c, NFTNL_CHAIN_NAME, name.c_str());
  nftnl_chain_set_u32(c, NFTNL_CHAIN_HOOKNUM, hook);
  nftnl_chain_set_s32(c, NFTNL_CHAIN_PRIO, priority);
  nftnl_chain_set_str(c, NFTNL_CHAIN_TYPE, type);
  nftnl_chain_set_u32(c, NFTNL_CHAIN_POLICY, policy);
  nlmsghdr* h = nftnl_nlmsg_build_hdr(Room(kMessageRoom), NFT_MSG_NEWCHAIN, family, NLM_F_CREATE, m_seq++);
  nftnl_chain_nlmsg_build_payload(h, c);
  nftnl_chain_free(c);
  Commit(h);
  ++m_messages;
}

// Without a hook this is a regular chain, which has no policy and is reached only by a jump.
void NftTransaction::AddChain(uint8_t family, const char* table, const std::string& name) {
  nftnl_chain* c = Checked(nftnl_chain_alloc());
  nftnl_chain_set_str(c, NFTNL_CHAIN_TABLE, table);
  nftnl_chain_set_str(c, NFTNL_CHAIN_NAME, name.c_str());
  nlmsghdr* h = nftnl_nlmsg_build_hdr(Room(kMessageRoom), NFT_MSG_NEWCHAIN, family, NLM_F_CREATE, m_seq++);
  nftnl_chain_nlmsg_build_payload(h, c);
  nftnl_chain_free(c);
  Commit(h);
  ++m_messages;
}

// A rule deletion without a handle removes all rules of the chain and leaves the chain itself. The
// rule object only carries the names.
void NftTransaction::FlushChain(uint8_t family, const char* table, const std::string& name) {
  nftnl_rule* r = Checked(nftnl_rule_alloc());
  nftnl_rule_set_str(r, NFTNL_RULE_TABLE, table);
  nftnl_rule_set_str(r, NFTNL_RULE_CHAIN, name.c_str());
  nlmsghdr* h = nftnl_nlmsg_build_hdr(Room(kMessageRoom), NFT_MSG_DELRULE, family, 0, m_seq++);
  nftnl_rule_nlmsg_build_payload(h, r);
  nftnl_rule_free(r);
  Commit(h);
  ++m_messages;
}

// NLM_F_APPEND puts the rule at the chain's end, so the order of the calls is the order of
// evaluation. The rule stays the caller's.
void NftTransaction::AddRule(const NftRule& rule) {
  const auto family = static_cast<uint16_t>(nftnl_rule_get_u32(rule.Get(), NFTNL_RULE_FAMILY));
  nlmsghdr* h = nftnl_nlmsg_build_hdr(Room(kMessageRoom), NFT_MSG_NEWRULE, family,
                                      NLM_F_APPEND | NLM_F_CREATE, m_seq++);
  nftnl_rule_nlmsg_build_payload(h, rule.Get());
  Commit(h);
  ++m_messages;
}

// The handle limits the deletion to one rule. If no rule in the chain has it any more, the kernel
// refuses the whole batch.
void NftTransaction::DeleteRule(uint8_t family, const char* table, const std::string& chain,
                                uint64_t handle) {
  nftnl_rule* r = Checked(nftnl_rule_alloc());
  nftnl_rule_set_str(r, NFTNL_RULE_TABLE, table);
  nftnl_rule_set_str(r, NFTNL_RULE_CHAIN, chain.c_str());
  nftnl_rule_set_u64(r, NFTNL_RULE_HANDLE, handle);
  nlmsghdr* h = nftnl_nlmsg_build_hdr(Room(kMessageRoom), NFT_MSG_DELRULE, family, 0, m_seq++);
  nftnl_rule_nlmsg_build_payload(h, r);
  nftnl_rule_free(r);
  Commit(h);
  ++m_messages;
}

// Sends two messages, the set and then its elements, and returns the id that Lookup needs. The id
// is unique only within this transaction. Each key must be keyLength bytes long.
uint32_t NftTransaction::AddAnonymousSet(uint8_t family, const char* table, uint32_t keyType,
                                         uint32_t keyLength, const std::vector<std::vector<uint8_t>>& keys,
                                         const std::vector<uint8_t>& userData) {
  const uint32_t id = ++m_setId;
  nftnl_set* s = Checked(nftnl_set_alloc());
  nftnl_set_set_u32(s, NFTNL_SET_FAMILY, family);
  nftnl_set_set_str(s, NFTNL_SET_TABLE, table);
  nftnl_set_set_str(s, NFTNL_SET_NAME, kAnonymousSet);
  // An anonymous set belongs to the rule that looks it up and disappears with it; constant means
  // that its elements cannot change once a rule uses it.
  nftnl_set_set_u32(s, NFTNL_SET_FLAGS, NFT_SET_ANONYMOUS | NFT_SET_CONSTANT);
  nftnl_set_set_u32(s, NFTNL_SET_KEY_TYPE, keyType);
  nftnl_set_set_u32(s, NFTNL_SET_KEY_LEN, keyLength);
  nftnl_set_set_u32(s, NFTNL_SET_ID, id);
  nftnl_set_set_u32(s, NFTNL_SET_DESC_SIZE, static_cast<uint32_t>(keys.size()));
  nftnl_set_set_data(s, NFTNL_SET_USERDATA, userData.data(), static_cast<uint32_t>(userData.size()));
  nlmsghdr* h = nftnl_nlmsg_build_hdr(Room(kMessageRoom), NFT_MSG_NEWSET, family, NLM_F_CREATE, m_seq++);
  nftnl_set_nlmsg_build_payload(h, s);
  Commit(h);
  for (const auto& key : keys) {
    nftnl_set_elem* e = Checked(nftnl_set_elem_alloc());
    nftnl_set_elem_set(e, NFTNL_SET_ELEM_KEY, key.data(), static_cast<uint32_t>(key.size()));
    nftnl_set_elem_add(s, e);
  }
  // The set's message was committed above, because this call to Room may move the buffer. All keys
  // travel in this one message and must fit in kMessageRoom together.
  h = nftnl_nlmsg_build_hdr(Room(kMessageRoom), NFT_MSG_NEWSETELEM, family, NLM_F_CREATE, m_seq++);
  nftnl_set_elems_nlmsg_build_payload(h, s);
  Commit(h);
  // Frees the elements as well, since adding them gave them to the set.
  nftnl_set_free(s);
  m_messages += 2;
  return id;
}

// Cuts the buffer to the bytes used, so its size is exactly what has to be sent. A second call
// returns the same batch without another end message. The begin and end messages are not counted
// in m_messages.
const std::vector<char>& NftTransaction::Finish() {
  if (!m_finished) {
    Commit(nftnl_batch_end(Room(kMessageRoom), m_seq++));
    m_buffer.resize(m_used);
    m_finished = true;
  }
  return m_buffer;
}
}  // namespace corvaned
