// One nftables transaction, built as the kernel's own netlink messages
// (libnftnl) between a batch's begin and end: the kernel applies all of it
// or nothing. No text is parsed on the way and nothing is listed first, so a
// single added rule costs one small message.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct nftnl_rule;
struct nlmsghdr;

namespace corvaned {
// The expressions of one rule, in order; each comment on a builder names
// what nft shows for it.
class NftRule {
 public:
  NftRule(uint8_t family, const char* table, const std::string& chain);
  ~NftRule();
  NftRule(const NftRule&) = delete;
  NftRule& operator=(const NftRule&) = delete;

  enum class Base : uint32_t { kNetwork = 1, kTransport = 2 };
  // Loads header bytes into register 1.
  NftRule& Payload(Base base, uint32_t offset, uint32_t length);
  // Writes register 1 back at the offset, fixing the IPv4 header checksum.
  NftRule& PayloadWrite(Base base, uint32_t offset, uint32_t length, uint32_t checksumOffset);
  NftRule& MetaLoad(uint32_t key);
  NftRule& MetaSet(uint32_t key);
  NftRule& CtLoad(uint32_t key);
  // Register 1 = (register 1 & mask) ^ xor, over mask's length.
  NftRule& Bitwise(const std::vector<uint8_t>& mask, const std::vector<uint8_t>& xorValue);
  // Compares register 1 with data (NFT_CMP_EQ, _NEQ, _GTE, _LTE).
  NftRule& Cmp(uint32_t op, const std::vector<uint8_t>& data);
  NftRule& Lookup(uint32_t setId);
  NftRule& Counter(uint64_t packets, uint64_t bytes);
  // NF_ACCEPT or NF_DROP.
  NftRule& Verdict(int verdict);
  NftRule& Jump(const std::string& chain);
  NftRule& Reject(uint32_t type, uint8_t code);
  NftRule& Masquerade();
  NftRule& Comment(const std::string& text);

  nftnl_rule* Get() const { return m_rule; }

 private:
  nftnl_rule* m_rule;
};

class NftTransaction {
 public:
  NftTransaction();

  void AddTable(uint8_t family, const char* name);
  void DeleteTable(uint8_t family, const char* name);
  // A base chain; adding one that exists sets its policy.
  void AddBaseChain(uint8_t family, const char* table, const std::string& name, const char* type,
                    uint32_t hook, int32_t priority, uint32_t policy);
  void AddChain(uint8_t family, const char* table, const std::string& name);
  // Deletes every rule of the chain.
  void FlushChain(uint8_t family, const char* table, const std::string& name);
  // Appends the rule to its chain.
  void AddRule(const NftRule& rule);
  void DeleteRule(uint8_t family, const char* table, const std::string& chain, uint64_t handle);
  // An anonymous constant set holding the keys (each keyLength bytes), for
  // a Lookup in a rule added later in this transaction; its number.
  // userData: what nft keeps with such a set (the key's byte order and the
  // expression it matches), so that nft lists the rule as it would its own.
  uint32_t AddAnonymousSet(uint8_t family, const char* table, uint32_t keyType, uint32_t keyLength,
                           const std::vector<std::vector<uint8_t>>& keys,
                           const std::vector<uint8_t>& userData);

  // The batch, ended: the bytes one send hands the kernel.
  const std::vector<char>& Finish();
  bool empty() const { return m_messages == 0; }

 private:
  // Room for one more message of at most bytes; its start.
  char* Room(size_t bytes);
  void Commit(const nlmsghdr* message);

  std::vector<char> m_buffer;
  size_t m_used = 0;
  uint32_t m_seq = 0;
  uint32_t m_setId = 0;
  size_t m_messages = 0;
  bool m_finished = false;
};
}  // namespace corvaned
