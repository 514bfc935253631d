// diff: what differs between two firewalls, each a document file or a
// gateway's, as added, removed, moved and changed rules and policies.
#include "cli/CommandContext.h"
#include "cli/DocumentReading.h"
#include "cli/ExitStatus.h"
#include "cli/JsonOutput.h"
#include "cli/Operands.h"
#include "proto/FirewallDiff.h"

namespace {
bool LoadDocument(CommandContext& ctx, const std::string& path, FirewallState& state) {
  std::vector<uint8_t> bytes;
  std::string host;
  CMasqData data;
  if (!ReadDocumentFile(ctx, path, bytes, host, data)) return false;
  state = data.State();
  return true;
}

bool LoadGateway(GatewaySession& session, FirewallState& state) {
  if (!session.Open() || !session.Data().DownloadAll()) return false;
  state = session.Data().State();
  return true;
}

// diff HOST FILE.cvn: the gateway's firewall now against the document.
int RunGatewayDiff(CommandContext& ctx) {
  const auto& ops = ctx.args.operands;
  const std::string& host = ops[0];
  if (const std::string bad = CheckHostName(host); !bad.empty()) return ctx.UsageError(bad);
  if (ops.size() != 2 || !NamesDocument(ops[1]))
    return ctx.UsageError("give a document file after the host");
  FirewallState document;
  if (!LoadDocument(ctx, ops[1], document)) return exitstatus::kTrouble;
  const Identity* id = ctx.RequireIdentity();
  if (!id) return exitstatus::kUsage;
  GatewaySession session(host, *id, ctx.Session());
  FirewallState live;
  if (!LoadGateway(session, live) || !session.Close()) return exitstatus::kTrouble;
  const FirewallDiff diff = DiffFirewalls(live, document);
  PrintDifference(ctx, host, ops[1], diff);
  return diff.Empty() ? exitstatus::kSuccess : exitstatus::kDifferent;
}
}  // namespace

void PrintDifference(CommandContext& ctx, const std::string& from, const std::string& to,
                     const FirewallDiff& diff) {
  if (ctx.format == OutputFormat::kJson)
    return clijson::Print(ctx.out, clijson::Difference(from, to, diff));
  for (const DiffLine& line : DiffLines(diff)) ctx.out << line.mark << ' ' << line.text << '\n';
}

int RunDiff(CommandContext& ctx) {
  const auto& ops = ctx.args.operands;
  if (NamesDocument(ops[0])) {
    if (ops.size() != 2 || !NamesDocument(ops[1]))
      return ctx.UsageError("give two document files, or a host first");
    FirewallState a, b;
    if (!LoadDocument(ctx, ops[0], a) || !LoadDocument(ctx, ops[1], b))
      return exitstatus::kTrouble;
    const FirewallDiff diff = DiffFirewalls(a, b);
    PrintDifference(ctx, ops[0], ops[1], diff);
    return diff.Empty() ? exitstatus::kSuccess : exitstatus::kDifferent;
  }
  return RunGatewayDiff(ctx);
}
