// history and revert: the revisions a gateway keeps, and going back to one.
#include "cli/CommandContext.h"
#include "cli/ExitStatus.h"
#include "cli/GatewayRevisions.h"
#include "cli/JsonOutput.h"
#include "cli/Operands.h"
#include "link/RevisionRequests.h"
#include "proto/FirewallDiff.h"

namespace {
// For the text form only, where an empty column would be hard to see; the JSON form keeps the
// empty user as it is.
std::string Author(const RevisionInfo& r) { return r.user.empty() ? "-" : r.user; }

// The JSON form of a revert: one document at the end, whatever became of it.
int RevertEnds(CommandContext& ctx, const std::string& host, uint32_t number,
               const FirewallDiff& diff, bool reverted, int status) {
  // In text form nothing is printed here, as RunRevert has already written the differences and
  // messages.
  if (ctx.format == OutputFormat::kJson)
    clijson::Print(ctx.out, {{"host", host},
                             {"revision", number},
                             {"reverted", reverted},
                             {"difference", clijson::Difference(host, host + " revision " +
                                                                          std::to_string(number),
                                                                diff)}});
  return status;
}
}  // namespace

int RunHistory(CommandContext& ctx) {
  const std::string& host = ctx.args.operands[0];
  if (const std::string bad = CheckHostName(host); !bad.empty()) return ctx.UsageError(bad);
  const Identity* id = ctx.RequireIdentity();
  if (!id) return exitstatus::kUsage;
  GatewayRevisions gw(ctx, host, *id);
  std::vector<RevisionInfo> kept;
  // The session is ended before anything is printed, so a failed list or goodbye leaves standard
  // output empty.
  if (!gw.List(kept) || !gw.Close()) return exitstatus::kFailed;
  if (ctx.format == OutputFormat::kJson) {
    clijson::Json list = clijson::Json::array();
    for (auto it = kept.rbegin(); it != kept.rend(); ++it)
      list.push_back({{"number", it->number},
                      {"time", RevisionTimeText(it->time)},
                      {"unix_time", it->time},
                      {"user", it->user},
                      {"address", it->address},
                      {"summary", it->summary}});
    clijson::Print(ctx.out, {{"host", host}, {"revisions", list}});
    return exitstatus::kSuccess;
  }
  // Newest first, as a log reads.
  for (auto it = kept.rbegin(); it != kept.rend(); ++it)
    ctx.out << it->number << '\t' << RevisionTimeText(it->time) << '\t' << Author(*it) << '\t'
            << it->address << '\t' << it->summary << '\n';
  return exitstatus::kSuccess;
}

int RunRevert(CommandContext& ctx) {
  const std::string& host = ctx.args.operands[0];
  if (const std::string bad = CheckHostName(host); !bad.empty()) return ctx.UsageError(bad);
  // The operands are checked before the identity is required, so a mistyped number is reported
  // first.
  const std::optional<uint32_t> number = ParseRevisionNumber(ctx.args.operands[1]);
  if (!number) return ctx.UsageError("'" + ctx.args.operands[1] + "' is no revision number");
  const Identity* id = ctx.RequireIdentity();
  if (!id) return exitstatus::kUsage;
  GatewayRevisions gw(ctx, host, *id);
  RevisionInfo info;
  FirewallState target, live;
  // The revision comes first, so an unknown number ends the command before the live firewall is
  // downloaded.
  if (!gw.Fetch(*number, info, target) || !gw.Live(live)) return exitstatus::kFailed;
  // What the revert will change, before it is asked for.
  const FirewallDiff diff = DiffFirewalls(live, target);
  const std::string revision = "revision " + std::to_string(*number);
  const bool json = ctx.format == OutputFormat::kJson;
  // The difference runs from live to target: "+" marks a rule the revert would add, "-" one it
  // would remove.
  if (!json)
    for (const DiffLine& line : DiffLines(diff)) ctx.out << line.mark << ' ' << line.text << '\n';
  // Each exit from here on goes through this, so JSON output gets exactly one document even when
  // nothing was sent.
  const auto ends = [&](bool reverted, int status) {
    return RevertEnds(ctx, host, *number, diff, reverted, status);
  };
  // Already in the wanted state counts as success, yet reverted is false; a JSON reader has to
  // look at the status too.
  if (diff.Empty()) {
    if (!json) ctx.Succeeded(host + ": the firewall is already as " + revision + "; nothing was sent");
    return ends(false, gw.Close() ? exitstatus::kSuccess : exitstatus::kFailed);
  }
  if (!ctx.args.yes) {
    ctx.err << "Revert the firewall of " << host << " to " << revision << " of "
            << RevisionTimeText(info.time) << "?\n"
            << "corvane-cli: nothing was sent; --yes answers the question with yes\n";
    // The result is ignored because the command fails anyway without --yes.
    gw.Close();
    return ends(false, exitstatus::kFailed);
  }
  if (!RevertToRevision(gw.Session().Link(), *number)) {
    // Undone or not made: said, the connection ended politely; else lost.
    const int status = gw.Session().FailedChangeStatus();
    // FailedChangeStatus has closed the session for a change undone or not made. With kFailed it
    // is still open, and ConnectionLost drops it and notes the reason.
    if (status == exitstatus::kFailed) gw.Session().ConnectionLost();
    return ends(false, status);
  }
  // The revert has been made by now, so reverted stays true although the unconfirmed goodbye makes
  // the status a failure.
  if (!gw.Close()) return ends(true, exitstatus::kFailed);
  if (!json) ctx.Succeeded(host + ": reverted to " + revision);
  return ends(true, exitstatus::kSuccess);
}
