// The kernel's nftables change events, read from a netlink socket that
// listens to every transaction anyone commits in this network namespace.
// Each transaction's events end with the generation it made; they are read
// here into one summary per transaction.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct mnl_socket;

namespace corvaned {
// One committed nftables transaction, as its events describe it.
struct NftBatch {
  uint32_t generation = 0;   // the ruleset generation it made
  bool touchesOurs = false;  // changed something of table ip or ip6 corvane
  bool chainsElsewhere = false;  // added or removed a table or chain of another table
  std::string process;       // who committed it, "nft[1234]"
};

// Reads batches from the bytes of netlink messages; a batch that began in
// one read and ends in another is carried over.
class NftBatchReader {
 public:
  void Feed(std::span<const uint8_t> bytes, std::vector<NftBatch>& out);

 private:
  NftBatch m_open;
};

class NftEvents {
 public:
  // Subscribes in the caller's network namespace; ok() false when it cannot.
  NftEvents();
  ~NftEvents();
  NftEvents(const NftEvents&) = delete;
  NftEvents& operator=(const NftEvents&) = delete;

  bool ok() const { return m_socket != nullptr; }
  int Fd() const;
  // Everything waiting, without blocking. lost: the kernel dropped events
  // (its queue for this socket overflowed), so some changes are not in out.
  void Drain(std::vector<NftBatch>& out, bool& lost);

 private:
  mnl_socket* m_socket = nullptr;
  NftBatchReader m_reader;
  std::vector<uint8_t> m_buffer;
};
}  // namespace corvaned
