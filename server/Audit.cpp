/*
 * Turns a change's author and outcome into the single audit line and logs it. AuditText builds the
 * line without logging, and Audit hands it to the log. ChainsOf supplies the chain list that
 * callers put into the entry.
 */
#include "server/Audit.h"

#include "proto/Vocabulary.h"
#include "server/backend/Log.h"

namespace corvaned {
namespace {
// Names from peers are printable already; the rest is the daemon's own
// text, whose arrows stay as they are. Control bytes would break the line.
std::string Quoted(const std::string& text) {
  // Escapes text for the quoted fields: a "b" comes out as "a \"b\"", so a reader can find the
  // closing quote.
  std::string out = "\"";
  for (const char c : text) {
    // Without the cast, a byte such as 0xE2 could be negative and pass for a control byte, which
    // would break up UTF-8 text.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out += Printable(std::string_view(&c, 1));
      continue;
    }
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

const char* ResultName(AuditResult r) {
  switch (r) {
    case AuditResult::kKept: return "kept";
    case AuditResult::kRefused: return "refused";
    case AuditResult::kReverted: return "reverted";
  }
  return "";
}
}  // namespace

std::string AuditText(const ChangeAuthor& author, const AuditEntry& e) {
  std::string line = "audit: user=" + (author.user.empty() ? std::string("-") : author.user) +
                     " address=" + author.address + " chain=" + e.chains + " what=" +
                     Quoted(e.what) + " result=" + ResultName(e.result);
  // Revision 0 stands for none, so the field is left out instead of printed as 0.
  if (e.revision) line += " revision=" + std::to_string(e.revision);
  if (!e.reason.empty()) line += " reason=" + Quoted(e.reason);
  return line;
}

void Audit(const ChangeAuthor& author, const AuditEntry& entry) {
  LogLine(AuditText(author, entry));
}

std::string ChainsOf(const FirewallDiff& diff) {
  std::string chains;
  for (const ChainDiff& d : diff.chains) {
    if (!chains.empty()) chains += ',';
    chains += ChainName(d.chain);
  }
  return chains.empty() ? "-" : chains;
}
}  // namespace corvaned
