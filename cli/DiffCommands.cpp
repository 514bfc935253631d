// diff: what differs between two firewalls, each a document file, a
// gateway's as it is or one of its revisions, as added, removed, moved and
// changed rules and policies.
#include "cli/CommandContext.h"
#include "cli/DocumentReading.h"
#include "cli/ExitStatus.h"
#include "cli/GatewayRevisions.h"
#include "cli/JsonOutput.h"
#include "cli/Operands.h"
#include "proto/FirewallDiff.h"

namespace {
// The raw bytes and the host name stored in the file are dropped here; the caller gets the
// firewall state alone.
bool LoadDocument(CommandContext& ctx, const std::string& path, FirewallState& state) {
  std::vector<uint8_t> bytes;
  std::string host;
  CMasqData data;
  if (!ReadDocumentFile(ctx, path, bytes, host, data)) return false;
  state = data.State();
  return true;
}

struct Side {
  std::string label;
  FirewallState state;
};

// A difference is a result and not a failure: it gives kDifferent, while callers return kTrouble
// when a side could not be loaded.
int Compare(CommandContext& ctx, const Side& from, const Side& to) {
  const FirewallDiff diff = DiffFirewalls(from.state, to.state);
  PrintDifference(ctx, from.label, to.label, diff);
  return diff.Empty() ? exitstatus::kSuccess : exitstatus::kDifferent;
}

// One operand after the host: a document, or one of the host's revisions.
bool LoadOperand(CommandContext& ctx, GatewayRevisions& gw, const std::string& operand,
                 Side& side) {
  side.label = operand;
  if (NamesDocument(operand)) return LoadDocument(ctx, operand, side.state);
  RevisionInfo info;
  side.label = gw.Host() + " revision " + operand;
  // The dereference relies on the operand being a valid number: RunGatewayDiff checks those the
  // user gave and makes the others with std::to_string.
  return gw.Fetch(*ParseRevisionNumber(operand), info, side.state);
}

// diff HOST [REV|FILE.cvn] [REV|FILE.cvn]
int RunGatewayDiff(CommandContext& ctx) {
  const auto& ops = ctx.args.operands;
  const std::string& host = ops[0];
  if (const std::string bad = CheckHostName(host); !bad.empty()) return ctx.UsageError(bad);
  // Every operand is checked before the identity is gathered, so a typing error costs neither a
  // password prompt nor a connection.
  for (size_t i = 1; i < ops.size(); ++i)
    if (!NamesDocument(ops[i]) && !ParseRevisionNumber(ops[i]))
      return ctx.UsageError("'" + ops[i] + "' is neither a revision number nor a document file");
  const Identity* id = ctx.RequireIdentity();
  if (!id) return exitstatus::kUsage;
  GatewayRevisions gw(ctx, host, *id);
  Side from, to;
  bool loaded = false;
  if (ops.size() == 3) {
    // The left side is loaded first, and if that fails the right side is not tried.
    loaded = LoadOperand(ctx, gw, ops[1], from) && LoadOperand(ctx, gw, ops[2], to);
  } else if (ops.size() == 2 && NamesDocument(ops[1])) {
    // What a push of the document would change.
    from.label = host;
    // The gateway is the "from" side and the file the "to" side, the direction in which a push
    // would change things.
    loaded = gw.Live(from.state) && LoadDocument(ctx, ops[1], to.state);
    to.label = ops[1];
  } else {
    // What one revision changed: the latest, or the one given.
    uint32_t number = 0;
    // A single operand that names a document was taken by the branch above, so this one must be a
    // revision number.
    if (ops.size() == 2) {
      number = *ParseRevisionNumber(ops[1]);
    } else {
      std::vector<RevisionInfo> kept;
      loaded = gw.List(kept);
      if (loaded && kept.empty()) {
        gw.Note("no revision is kept");
        loaded = false;
      }
      // The last entry of the list is taken as the latest revision. If its number is 7 and
      // Previous gives 6, the comparison runs from revision 6 to revision 7.
      if (loaded) number = kept.back().number;
      if (!loaded) return exitstatus::kTrouble;
    }
    uint32_t previous = 0;
    loaded = gw.Previous(number, previous) &&
             LoadOperand(ctx, gw, std::to_string(previous), from) &&
             LoadOperand(ctx, gw, std::to_string(number), to);
  }
  // Close counts towards success: if the session does not end well, nothing is printed and the
  // status is kTrouble. After a failed load it is not called.
  if (!loaded || !gw.Close()) return exitstatus::kTrouble;
  return Compare(ctx, from, to);
}
}  // namespace

void PrintDifference(CommandContext& ctx, const std::string& from, const std::string& to,
                     const FirewallDiff& diff) {
  if (ctx.format == OutputFormat::kJson)
    return clijson::Print(ctx.out, clijson::Difference(from, to, diff));
  // Equal firewalls print no line in text form; the exit status alone tells the caller.
  for (const DiffLine& line : DiffLines(diff)) ctx.out << line.mark << ' ' << line.text << '\n';
}

int RunDiff(CommandContext& ctx) {
  const auto& ops = ctx.args.operands;
  // The first operand decides the form: a document means two files compared without a gateway or
  // an identity, anything else is taken as a host.
  if (!NamesDocument(ops[0])) return RunGatewayDiff(ctx);
  if (ops.size() != 2 || !NamesDocument(ops[1]))
    return ctx.UsageError("give two document files, or a host first");
  Side a{ops[0], {}}, b{ops[1], {}};
  if (!LoadDocument(ctx, ops[0], a.state) || !LoadDocument(ctx, ops[1], b.state))
    return exitstatus::kTrouble;
  return Compare(ctx, a, b);
}
