/*
 * Runs nft commands inside the process and turns their output into JSON or text. Everything passes
 * through RunText, which sets the output flags, runs the command on the one shared context and
 * copies both buffers out. Because flags and buffers belong to that context, two calls on one
 * object must not overlap.
 */
#include "server/kernel/NftContext.h"

#include <nftables/libnftables.h>

#include "server/kernel/NftRuleset.h"

namespace corvaned {
namespace {
// Looks for the table by name alone; the family needs no check because ListTable asks for the
// tables of one family. The shape is tested step by step, since the listing also carries items
// that are not tables.
bool ListsOurTable(const nlohmann::json& listed) {
  if (!listed.is_object() || !listed.contains("nftables") || !listed["nftables"].is_array())
    return false;
  for (const auto& item : listed["nftables"]) {
    if (!item.is_object() || !item.contains("table") || !item["table"].is_object()) continue;
    const auto& t = item["table"];
    if (t.contains("name") && t["name"] == nft::kTable) return true;
  }
  return false;
}
}  // namespace

NftContext::NftContext() : m_ctx(nft_ctx_new(NFT_CTX_DEFAULT)) {
  if (!m_ctx) return;
  nft_ctx_buffer_output(m_ctx);
  nft_ctx_buffer_error(m_ctx);
}

NftContext::~NftContext() {
  if (m_ctx) nft_ctx_free(m_ctx);
}

bool NftContext::RunText(const std::string& command, unsigned flags, std::string& output,
                         std::string& error) {
  if (!m_ctx) {
    error = "libnftables could not start";
    return false;
  }
  // Set before each command, as the context keeps its flags: a text listing after a JSON one would
  // otherwise come out as JSON.
  nft_ctx_output_set_flags(m_ctx, flags);
  const int rc = nft_run_cmd_from_buffer(m_ctx, command.c_str());
  // The buffers belong to the context, so they are copied before another command can replace them.
  // error is overwritten on success too; only the return value tells failure.
  output = nft_ctx_get_output_buffer(m_ctx);
  error = nft_ctx_get_error_buffer(m_ctx);
  while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
  if (rc == 0) return true;
  if (error.empty()) error = "nft failed";
  return false;
}

namespace {
// The handles are asked for as well, since a rule can be deleted only by its handle.
constexpr unsigned kJson = NFT_CTX_OUTPUT_JSON | NFT_CTX_OUTPUT_HANDLE;
}  // namespace

bool NftContext::ListTable(nlohmann::json& out, bool& present, std::string& error,
                           const char* family) {
  std::string output;
  const std::string table = std::string("table ") + family + " " + nft::kTable;
  // A failed listing does not tell a missing table from a real error, so the family's tables are
  // listed next. That goes into listError, which leaves the first command's message in error for
  // the caller. When the table is missing, the call succeeds with an empty object and no error.
  if (!RunText("list " + table, kJson, output, error)) {
    std::string tables;
    std::string listError;
    if (!RunText(std::string("list tables ") + family, kJson, tables, listError)) return false;
    const auto listed = nlohmann::json::parse(tables, nullptr, false);
    present = false;
    if (ListsOurTable(listed)) present = true;
    if (present) return false;  // the table is there but could not be listed
    out = nlohmann::json::object();
    error.clear();
    return true;
  }
  // Parsing without exceptions gives a discarded value for bad input, which is tested before use.
  out = nlohmann::json::parse(output, nullptr, false);
  if (out.is_discarded()) {
    error = "nft listed the table in a form that is not JSON";
    return false;
  }
  present = true;
  return true;
}

bool NftContext::ListChains(nlohmann::json& out, std::string& error) {
  std::string output;
  if (!RunText("list chains", kJson, output, error)) return false;
  out = nlohmann::json::parse(output, nullptr, false);
  if (!out.is_discarded()) return true;
  error = "nft listed the chains in a form that is not JSON";
  return false;
}

bool NftContext::ListTableText(std::string& out, std::string& error, const char* family) {
  return RunText(std::string("list table ") + family + " " + nft::kTable, 0, out, error);
}
}  // namespace corvaned
