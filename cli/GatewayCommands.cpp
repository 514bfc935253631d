// list, masq, add, delete, policy and script: the commands that work on a
// live gateway.
#include <memory>

#include "app/Messages.h"
#include "cli/ChainPrinting.h"
#include "cli/CommandContext.h"
#include "cli/DocumentEdits.h"
#include "cli/ExitStatus.h"
#include "cli/JsonOutput.h"
#include "cli/LineListBox.h"
#include "cli/MessageCounter.h"
#include "cli/Operands.h"
#include "cli/RuleOptions.h"
#include "editor/RuleDialogIds.h"
#include "proto/Packet.h"
#include "model/CServiceTable.h"
#include "proto/MasqLine.h"
#include "proto/Vocabulary.h"

namespace {
// The host operand and the chain operand (when the command has one).
struct Target {
  std::string host;
  // Stays at forward when the command takes no chain operand.
  uint16_t chain = chain::kForward;
};

// Returns kSuccess or the status of the usage error. Callers test it as "if (int bad = ...)",
// which needs kSuccess to be zero. The operands are read without a check of their number, so the
// caller must have made sure of it.
int ReadTarget(CommandContext& ctx, bool withChain, Target& t) {
  t.host = ctx.args.operands[0];
  // A document's name may stand in place of a host though it fails the host name check; RunAdd and
  // RunPolicy then edit that file.
  if (const std::string bad = CheckHostName(t.host); !bad.empty() && !NamesDocument(t.host))
    return ctx.UsageError(bad);
  if (withChain) {
    const auto c = ParseChainName(ctx.args.operands[1]);
    if (!c)
      return ctx.UsageError("'" + ctx.args.operands[1] + "' is no chain: forward, output or input");
    t.chain = *c;
  }
  return exitstatus::kSuccess;
}

// The desktop asks these before it sends anything; here the question is
// printed and the command stops unless --yes was given.
bool Confirmed(CommandContext& ctx, unsigned question, const std::string& text = {}) {
  // Callers ask before they require an identity, so a command that stops here has asked for no
  // password and opened no connection.
  if (ctx.args.yes) return true;
  ReportError(question, text, MsgStyle::YesNoInfoDefaultNo);
  ctx.err << "corvane-cli: nothing was sent; --yes answers the question with yes\n";
  return false;
}

// A host name of the rule that does not resolve is the name's fault, not the
// gateway's: said before anything is built or sent.
bool HostNamesResolve(CommandContext& ctx, const RuleFormValues& form) {
  const struct {
    const char* option;
    uint8_t mode;
    const std::string& name;
  } sides[] = {{"--src-host", form.srcMode, form.srcHost},
               {"--dst-host", form.dstMode, form.dstHost}};
  for (const auto& side : sides) {
    // Only a side given as a host name is looked up; for the other modes the name field plays no
    // part.
    if (side.mode != addrmode::kHostName) continue;
    IResolver& resolver = *CurrentToolkit().resolver;
    const auto host = resolver.ByName(side.name);
    // An answer without addresses counts as not resolved, just like no answer.
    if (host && !host->addresses.empty()) continue;
    const std::string why = resolver.LastError();
    ctx.err << "corvane-cli: " << side.option << ": the name '" << side.name
            << "' does not resolve" << (why.empty() ? "" : ": " + why) << '\n';
    return false;
  }
  return true;
}

// Sends one prepared request; a failure ends the connection as lost, unless
// the gateway undid the change or did not make it.
bool Send(GatewaySession& session, std::unique_ptr<Request> req) {
  if (session.Link().Transact(std::move(req))) return true;
  // For the other outcomes the session is left as it is, and Finish takes the exit status from
  // FailedChangeStatus.
  if (session.Link().LastVerdict().outcome == ChangeVerdict::Outcome::kFailed)
    session.ConnectionLost();
  return false;
}

// Ends a command whose session is open. Close can still fail after a request went through, and
// then the command has failed too. That is why the success messages are printed only after Finish
// has returned kSuccess.
int Finish(GatewaySession& session, bool ok) {
  if (!ok) return session.FailedChangeStatus();
  return session.Close() ? exitstatus::kSuccess : exitstatus::kFailed;
}
}  // namespace

int RunList(CommandContext& ctx) {
  Target t;
  if (int bad = ReadTarget(ctx, false, t)) return bad;
  // Without a chain operand all chains are listed, in the order of kOrder; with one, the list
  // shrinks to that chain.
  std::vector<uint16_t> chains(std::begin(chain::kOrder), std::end(chain::kOrder));
  if (ctx.args.operands.size() > 1) {
    const auto c = ParseChainName(ctx.args.operands[1]);
    if (!c)
      return ctx.UsageError("'" + ctx.args.operands[1] + "' is no chain: forward, output or input");
    chains = {*c};
  }
  const Identity* id = ctx.RequireIdentity();
  if (!id) return exitstatus::kUsage;
  GatewaySession session(t.host, *id, ctx.Session());
  session.ShowCounters(ctx.args.counters);
  if (!session.Open()) return exitstatus::kFailed;
  // All chains are fetched before anything is printed, so a failed download leaves no partial
  // listing on the output.
  for (uint16_t c : chains)
    if (!session.Data().Download(c)) return exitstatus::kFailed;
  if (ctx.format == OutputFormat::kJson)
    clijson::Print(ctx.out, clijson::Firewall(t.host, session.Data(), chains));
  else
    PrintFirewall(ctx.out, t.host, session.Data(), chains);
  return Finish(session, true);
}

int RunMasq(CommandContext& ctx) {
  Target t;
  if (int bad = ReadTarget(ctx, false, t)) return bad;
  const Identity* id = ctx.RequireIdentity();
  if (!id) return exitstatus::kUsage;
  GatewaySession session(t.host, *id, ctx.Session());
  if (!session.Open()) return exitstatus::kFailed;
  LineListBox box;
  std::vector<MasqEntry> entries;
  // One call fills both forms: the box holds the rows for text output, entries the values for
  // JSON.
  const bool ok = session.Link().ListMasquerading(box, &entries);
  // Whatever arrived is shown, as the masquerading dialog shows it; a JSON
  // document only when it is whole.
  if (ctx.format == OutputFormat::kText)
    for (const std::string& row : box.Rows()) ctx.out << row << '\n';
  else if (ok)
    clijson::Print(ctx.out, clijson::MasqueradingTable(t.host, entries));
  // Flushed before the messages below go to the error stream, so that the rows come first where
  // both end up on one terminal.
  ctx.out.flush();
  if (!ok) {
    session.ConnectionLost();
    return exitstatus::kFailed;
  }
  if (session.Link().MasqueradingCut())
    ctx.err << "corvane-cli: the gateway holds more flows than a listing may: shown are its newest "
            << CFirewallLink::kMaxListEntries << "\n";
  return Finish(session, true);
}

int RunStatus(CommandContext& ctx) {
  Target t;
  if (int bad = ReadTarget(ctx, false, t)) return bad;
  const Identity* id = ctx.RequireIdentity();
  if (!id) return exitstatus::kUsage;
  GatewaySession session(t.host, *id, ctx.Session());
  if (!session.Open()) return exitstatus::kFailed;
  if (!session.Link().OffersStatus()) {
    ctx.err << "corvane-cli: " << t.host << " does not report its status (not corvaned, or "
            << "spoken to lock-step)\n";
    // The connection itself is in order, so it is closed normally and not reported as lost.
    session.Close();
    return exitstatus::kFailed;
  }
  GatewayStatus s;
  if (!session.Link().QueryStatus(s)) {
    session.ConnectionLost();
    return exitstatus::kFailed;
  }
  if (ctx.format == OutputFormat::kJson) {
    clijson::Print(ctx.out, clijson::Status(t.host, s));
  } else {
    ctx.out << t.host << "\n"
            << "backend: " << s.backend << (s.filters ? "" : " (filters no packet)") << "\n";
    if (s.probationSeconds > 0)
      ctx.out << "probation: " << s.probationSeconds << " s\n";
    else
      ctx.out << "probation: none\n";
    ctx.out << "ipv6: " << s.ipv6 << "\n";
    // With an empty list the loop below prints nothing, so the absence of other filters is stated
    // here.
    if (s.otherFilters.empty()) ctx.out << "other filters: none\n";
    for (const OtherFilter& f : s.otherFilters) ctx.out << "other filter: " << DescribeFilter(f) << "\n";
  }
  ctx.out.flush();
  return Finish(session, true);
}

int RunAdd(CommandContext& ctx) {
  Target t;
  if (int bad = ReadTarget(ctx, true, t)) return bad;
  RuleOptions rule = RuleOptionsFromArguments(ctx.args, t.chain);
  if (!rule.error.empty()) return ctx.UsageError(rule.error);
  // The rule dialog's two service tables, the services file read once: a
  // file that cannot be read is said twice, as the dialog says it.
  CServiceTable srcServices;
  CServiceTable dstServices = srcServices.IsLoaded() ? srcServices : CServiceTable();
  // An empty service was not given and is not checked. Each side is tested against the rule's
  // protocol with its own table.
  if (!rule.form.srcService.empty())
    if (std::string bad = CheckServiceText(rule.form.srcService, rule.form.protocol, srcServices);
        !bad.empty())
      return ctx.UsageError("--src-service: " + bad);
  if (!rule.form.dstService.empty())
    if (std::string bad = CheckServiceText(rule.form.dstService, rule.form.protocol, dstServices);
        !bad.empty())
      return ctx.UsageError("--dst-service: " + bad);

  // The form's checks and the host names are settled before anything is
  // sent; the action does not enter either.
  RuleEntry entry = RuleEntry::NewRule();
  const auto build = [&]() -> int {
    // Has to exist before the build starts, since its count tells a failure already reported from
    // one that still needs the usage message.
    MessageCounter shown;
    if (BuildRuleFromForm(rule.form, entry, srcServices, dstServices)) return exitstatus::kSuccess;
    // A name that did not resolve has been reported; the checks say nothing.
    if (shown.Count() > 0) return exitstatus::kFailed;
    return ctx.UsageError(
        "the addresses do not pass the rule form's checks: octets "
        "from 0 to 255, mask octets not increasing from left to right");
  };
  if (!rule.actionGiven) rule.form.action = LoadString(msg::kAccept);
  // Ahead of the build, so that a name that fails is reported together with the option it came
  // from.
  if (!HostNamesResolve(ctx, rule.form)) return exitstatus::kFailed;
  if (int failed = build()) return failed;

  if (NamesDocument(t.host)) {
    EditedDocument doc;
    doc.path = t.host;
    if (!LoadDocumentToEdit(ctx, doc)) return exitstatus::kFailed;
    if (!rule.actionGiven) {
      // As on a gateway: the action of the chain's policy.
      rule.form.action = DefaultActionText(t.chain, doc.data.GetPolicy(t.chain));
      if (rule.form.action.empty())
        return ctx.UsageError("the chain's policy is no action of a rule on this chain: give --action");
      entry = RuleEntry::NewRule();
      if (int failed = build()) return failed;
    }
    // The list takes ownership of a copy on the heap; entry itself is local to this function.
    doc.data.GetRuleList(t.chain)->AddEntry(std::make_unique<RuleEntry>(entry));
    return SaveEditedDocument(ctx, doc, doc.path + ": rule added to the " + ChainName(t.chain) + " chain");
  }

  // Asked only now: adding a rule to a document needs no identity.
  const Identity* id = ctx.RequireIdentity();
  if (!id) return exitstatus::kUsage;
  GatewaySession session(t.host, *id, ctx.Session());
  if (!session.Open()) return exitstatus::kFailed;
  if (!rule.actionGiven) {
    // A new rule starts with the action of the chain's policy.
    if (!session.Data().Download(t.chain)) return exitstatus::kFailed;
    rule.form.action = DefaultActionText(t.chain, session.Data().GetPolicy(t.chain));
    // An empty text means the policy has no matching rule action on this chain, so the user has to
    // name one. The session is closed before the usage error is returned.
    if (rule.form.action.empty()) {
      session.Close();
      return ctx.UsageError(
          "the chain's policy is no action of a rule on this chain: "
          "give --action");
    }
    entry = RuleEntry::NewRule();
    // The session is open by now, so it is closed before leaving. Whatever the build returned, the
    // command ends with kFailed.
    if (build() != exitstatus::kSuccess) {
      session.Close();
      return exitstatus::kFailed;
    }
  }
  // The entry is turned into its wire form only here, after the action is settled.
  uint8_t wire[RuleEntry::kWireSize];
  entry.ToWire(wire);
  const bool ok = Send(
      session, MakeRequest(kind::kAddRule, static_cast<uint8_t>(t.chain), 0, wire, sizeof wire));
  const int status = Finish(session, ok);
  if (status == exitstatus::kSuccess)
    ctx.Succeeded(t.host + ": rule added to the " + ChainName(t.chain) + " chain");
  return status;
}

int RunDelete(CommandContext& ctx) {
  Target t;
  if (int bad = ReadTarget(ctx, true, t)) return bad;
  const auto number = ParseRuleNumber(ctx.args.operands[2]);
  // Text that is no number and the number 0 get separate messages; both are refused before an
  // identity is asked for.
  if (!number) return ctx.UsageError("'" + ctx.args.operands[2] + "' is no rule number");
  if (*number == 0) return ctx.UsageError("rule numbers count from 1; 0 is no rule");
  const Identity* id = ctx.RequireIdentity();
  if (!id) return exitstatus::kUsage;
  GatewaySession session(t.host, *id, ctx.Session());
  if (!session.Open()) return exitstatus::kFailed;
  // The chain's length, to say why a refused delete was refused.
  if (!session.Data().Download(t.chain)) return exitstatus::kFailed;
  const size_t held = session.Data().GetRuleList(t.chain)->Count();
  const std::string holds = "the " + ChainName(t.chain) + " chain holds " + std::to_string(held) +
                            (held == 1 ? " rule" : " rules");
  // On success the ending is the usual one through Finish. For kNotSent the connection still
  // works, so it is closed normally and the chain's length is given as the explanation.
  switch (session.Link().DeleteRule(static_cast<uint8_t>(t.chain), *number)) {
    case DeleteOutcome::kDeleted: {
      const int status = Finish(session, true);
      if (status == exitstatus::kSuccess)
        ctx.Succeeded(t.host + ": rule " + std::to_string(*number) + " deleted from the " +
                      ChainName(t.chain) + " chain");
      return status;
    }
    case DeleteOutcome::kNotSent:
      session.Close();
      ctx.Note(t.host, holds);
      return exitstatus::kFailed;
    case DeleteOutcome::kFailed:
      // The same rule as in Send: an outcome other than kFailed goes to FailedChangeStatus, and
      // the connection is not treated as lost.
      if (session.Link().LastVerdict().outcome != ChangeVerdict::Outcome::kFailed)
        return session.FailedChangeStatus();
      break;
  }
  // An empty failure text is taken to mean that the gateway refused, and only then is the chain's
  // length worth adding. It is read before ConnectionLost, so that call cannot influence the
  // answer.
  const bool refused = session.Link().LastFailure().empty();
  session.ConnectionLost();
  if (refused) ctx.Note(t.host, holds);
  return exitstatus::kFailed;
}

int RunPolicy(CommandContext& ctx) {
  Target t;
  if (int bad = ReadTarget(ctx, true, t)) return bad;
  const auto policy = ParseActionName(ctx.args.operands[2]);
  if (!policy)
    return ctx.UsageError("'" + ctx.args.operands[2] +
                          "' is no policy: accept, convert, reject or block");
  // Stands before the document branch, so the rule holds for documents as well as for gateways.
  if (*policy == action::kConvert && t.chain != chain::kForward)
    return ctx.UsageError("the convert policy exists on the forward chain only");
  if (NamesDocument(t.host)) {
    // A document changes no gateway: nothing to ask.
    EditedDocument doc;
    doc.path = t.host;
    if (!LoadDocumentToEdit(ctx, doc)) return exitstatus::kFailed;
    doc.data.SetPolicy(t.chain, *policy);
    return SaveEditedDocument(ctx, doc, doc.path + ": the " + ChainName(t.chain) +
                                            " policy is now " + ActionName(*policy));
  }
  // Asks only about output and input, and only when the new policy is not accept: block on input
  // asks, while block on forward or accept on input does not. Convert cannot get this far on these
  // two chains.
  if (t.chain != chain::kForward && *policy != action::kAccept &&
      !Confirmed(ctx, msg::kChangePolicy, ChainName(t.chain)))
    return exitstatus::kFailed;
  const Identity* id = ctx.RequireIdentity();
  if (!id) return exitstatus::kUsage;
  GatewaySession session(t.host, *id, ctx.Session());
  if (!session.Open()) return exitstatus::kFailed;
  const bool ok =
      Send(session, MakeRequest(kind::kSetPolicy, static_cast<uint8_t>(t.chain), *policy));
  // The session's own copy follows only after the request succeeded, so a refused change does not
  // alter it.
  if (ok) session.Data().SetPolicy(t.chain, *policy);
  const int status = Finish(session, ok);
  if (status == exitstatus::kSuccess)
    ctx.Succeeded(t.host + ": the " + ChainName(t.chain) + " policy is now " +
                  ActionName(*policy));
  return status;
}

int RunScript(CommandContext& ctx) {
  Target t;
  if (int bad = ReadTarget(ctx, false, t)) return bad;
  // Asked on each call without --yes, before the identity and the connection.
  if (!Confirmed(ctx, msg::kWriteScript)) return exitstatus::kFailed;
  const Identity* id = ctx.RequireIdentity();
  if (!id) return exitstatus::kUsage;
  GatewaySession session(t.host, *id, ctx.Session());
  if (!session.Open()) return exitstatus::kFailed;
  // Send is an argument, so the request is finished before Finish closes the session or picks the
  // failure status.
  const int status = Finish(session, Send(session, MakeRequest(kind::kWriteScript, 0, 0)));
  if (status == exitstatus::kSuccess) ctx.Succeeded(t.host + ": the start-up script is written");
  return status;
}
