// The kernel's ruleset generation: a number that every committed nftables
// transaction, anyone's, moves on. Unchanged, nobody touched any table since.
#pragma once
#include <cstdint>
#include <optional>

namespace corvaned {
class NftGeneration {
 public:
  // Opens a netfilter netlink socket in the caller's namespace, for good.
  NftGeneration();
  ~NftGeneration();
  NftGeneration(const NftGeneration&) = delete;
  NftGeneration& operator=(const NftGeneration&) = delete;

  // None when it cannot be read: then every read lists the table.
  std::optional<uint32_t> Read();

 private:
  int m_fd = -1;
  uint32_t m_seq = 0;
};
}  // namespace corvaned
