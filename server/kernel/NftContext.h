// One libnftables context, for the table's listings (the daemon's own
// transactions go as netlink batches, NftTransaction). Output and errors are
// captured, never printed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

struct nft_ctx;

namespace corvaned {
class NftContext {
 public:
  NftContext();
  ~NftContext();
  NftContext(const NftContext&) = delete;
  NftContext& operator=(const NftContext&) = delete;

  bool ok() const { return m_ctx != nullptr; }
  // Lists the daemon's table of the family ("ip", "ip6") as JSON; present
  // false when there is none.
  bool ListTable(nlohmann::json& out, bool& present, std::string& error, const char* family = "ip");
  // Every chain of every table, as JSON.
  bool ListChains(nlohmann::json& out, std::string& error);
  // The table in nft's text form, for a ruleset file.
  bool ListTableText(std::string& out, std::string& error, const char* family = "ip");
  // One command in nft's own language, with libnftables' output flags.
  bool RunText(const std::string& command, unsigned flags, std::string& output, std::string& error);

 private:

  nft_ctx* m_ctx = nullptr;
};
}  // namespace corvaned
