// trace and lint: which rule a packet meets, and which rules never decide
// a packet, for a live gateway or a document file.
#include "app/Messages.h"
#include "cli/ChainPrinting.h"
#include "cli/CommandContext.h"
#include "cli/DocumentReading.h"
#include "cli/ExitStatus.h"
#include "cli/JsonOutput.h"
#include "cli/Operands.h"
#include "model/PacketText.h"
#include "model/RuleListAnalysis.h"
#include "model/RuleMatcher.h"
#include "model/RuleShadowing.h"
#include "proto/Vocabulary.h"

namespace {
using clijson::Json;

// Loads the chains from the file or the gateway the operand names and runs
// work on them; the exit status of work, or of the failed load.
template <typename Work>
int WithFirewall(CommandContext& ctx, const std::string& operand,
                 const std::vector<uint16_t>& chains, Work work) {
  // A document operand needs no identity and no session. The chains argument plays no part here,
  // and work receives the host read from the file, not the operand.
  if (NamesDocument(operand)) {
    std::vector<uint8_t> bytes;
    std::string host;
    CMasqData data;
    if (!ReadDocumentFile(ctx, operand, bytes, host, data)) return exitstatus::kFailed;
    return work(data, host);
  }
  // The name is checked before the identity is asked for, so a malformed operand is reported as
  // such even when no identity is configured.
  if (const std::string bad = CheckHostName(operand); !bad.empty()) return ctx.UsageError(bad);
  const Identity* id = ctx.RequireIdentity();
  if (!id) return exitstatus::kUsage;
  GatewaySession session(operand, *id, ctx.Session());
  if (!session.Open()) return exitstatus::kFailed;
  // Only the requested chains are downloaded, so work must not look at others: trace asks for one,
  // lint for all in chain::kOrder. The first failed download ends the command before work has
  // printed anything.
  for (uint16_t c : chains)
    if (!session.Data().Download(c)) return exitstatus::kFailed;
  // Work runs while the session is still open and its status is kept until the close. A failed
  // close overrides even a success, although the results are already printed by then.
  const int status = work(session.Data(), operand);
  if (!session.Close()) return exitstatus::kFailed;
  return status;
}

bool JsonWanted(const CommandContext& ctx) { return ctx.format == OutputFormat::kJson; }

// "A" or "A:PORT"; the port is required exactly when the protocol has ports.
std::string ReadEndpoint(CommandContext& ctx, const char* option, uint8_t proto, IPv4& address,
                         uint16_t& port) {
  // Returns an empty string on success, otherwise the text for a usage error. The address is
  // written last, so after an error the port may already be set while the address is not; callers
  // must then drop the packet.
  const auto given = ctx.args.Get(option);
  if (!given) return std::string("give --") + option + " ADDRESS" + (HasPorts(proto) ? ":PORT" : "");
  const size_t colon = given->rfind(':');
  const std::string host = given->substr(0, colon);
  if (colon != std::string::npos) {
    if (!HasPorts(proto))
      return std::string("--") + option + ": " + IpProtocolText(proto) + " packets have no ports";
    const auto p = ParsePortNumber(given->substr(colon + 1));
    if (!p) return std::string("--") + option + ": '" + given->substr(colon + 1) + "' is no port";
    port = *p;
  } else if (HasPorts(proto)) {
    return std::string("--") + option + ": a " + IpProtocolText(proto) +
           " packet needs a port: ADDRESS:PORT";
  }
  // Host names are accepted too. This comes after the port checks, so a bad port is reported
  // without resolving anything.
  const auto a = ResolvePacketAddress(host);
  if (!a) return std::string("--") + option + ": '" + host + "' is no address or known host";
  address = *a;
  return {};
}

std::string RuleLine(const RuleEntry& e) { return FormatRuleLine(e, false); }

// The rule's number from 1 and its fields.
Json NumberedRule(const std::vector<RuleEntry>& rules, size_t index) {
  return {{"number", index + 1}, {"entry", clijson::Rule(rules[index])}};
}

// The port fields are left out for protocols without ports, so a reader can tell "no port" from
// port 0.
Json PacketJson(const Packet& p) {
  Json j;
  j["protocol"] = IpProtocolText(p.protocol);
  j["source"] = DottedDecimal(p.src);
  if (HasPorts(p.protocol)) j["source_port"] = p.srcPort;
  j["destination"] = DottedDecimal(p.dst);
  if (HasPorts(p.protocol)) j["destination_port"] = p.dstPort;
  return j;
}
}  // namespace

// The whole command line is parsed before WithFirewall runs, so a usage mistake costs neither a
// file read nor a login. Both operands are indexed unchecked: the caller must have made sure there
// are two.
int RunTrace(CommandContext& ctx) {
  const std::string& operand = ctx.args.operands[0];
  const auto chain = ParseChainName(ctx.args.operands[1]);
  if (!chain)
    return ctx.UsageError("'" + ctx.args.operands[1] + "' is no chain: forward, output or input");
  const auto protoText = ctx.args.Get("proto");
  if (!protoText) return ctx.UsageError("give --proto tcp, udp, icmp or a protocol number");
  const auto proto = ParseIpProtocol(*protoText);
  if (!proto)
    return ctx.UsageError("'" + *protoText + "' is no protocol: tcp, udp, icmp or 0 to 255");
  Packet packet;
  packet.protocol = *proto;
  if (std::string bad = ReadEndpoint(ctx, "src", *proto, packet.src, packet.srcPort); !bad.empty())
    return ctx.UsageError(bad);
  if (std::string bad = ReadEndpoint(ctx, "dst", *proto, packet.dst, packet.dstPort); !bad.empty())
    return ctx.UsageError(bad);

  return WithFirewall(ctx, operand, {*chain}, [&](CMasqData& data, const std::string& host) {
    const std::vector<RuleEntry> rules = EntriesOf(*data.GetRuleList(*chain));
    const uint16_t policy = data.GetPolicy(*chain);
    // The rule index in the result counts from 0 into this same vector. A refusal may carry one
    // too: with an index that rule is the obstacle, without one it is the policy.
    const MatchResult m = MatchPacket(*chain, rules, policy, packet);
    const bool refused = m.kind == MatchResult::Kind::kRefused;
    if (JsonWanted(ctx)) {
      Json j;
      j["host"] = host;
      j["chain"] = ChainName(*chain);
      j["packet"] = PacketJson(packet);
      j["match"] = m.kind == MatchResult::Kind::kRule ? "rule"
                   : m.kind == MatchResult::Kind::kPolicy ? "policy" : "refused";
      if (m.rule) j["rule"] = NumberedRule(rules, *m.rule);
      // A refused match has no known action, so the object holds either "reason" or "action",
      // never both.
      if (refused)
        j["reason"] = m.refusal;
      else
        j["action"] = RuleActionName(m.action);
      // Printed for a refusal as well; the message on ctx.err and the failing status still follow.
      // In text form a refusal leaves ctx.out empty.
      clijson::Print(ctx.out, j);
    } else if (!refused) {
      if (m.rule)
        ctx.out << "rule " << *m.rule + 1 << ": " << RuleLine(rules[*m.rule]) << '\n';
      else
        ctx.out << "no rule matches: the policy applies\n";
      ctx.out << "action: " << RuleActionName(m.action) << '\n';
    }
    if (!refused) return exitstatus::kSuccess;
    // What the gateway would do is unknown: say why, and fail.
    ctx.err << "corvane-cli: "
            << (m.rule ? "rule " + std::to_string(*m.rule + 1) : std::string("the policy"))
            << " cannot be installed by the kernel firewall (" << m.refusal
            << "), so the packet's fate is unknown\n";
    return exitstatus::kFailed;
  });
}

// A single pass over the chains serves both formats: text lines go out as they are found, while
// the JSON is collected and printed once at the end.
int RunLint(CommandContext& ctx) {
  const std::vector<uint16_t> chains(std::begin(chain::kOrder), std::end(chain::kOrder));
  return WithFirewall(ctx, ctx.args.operands[0], chains, [&](CMasqData& data,
                                                             const std::string& host) {
    bool mistakes = false;
    Json jsonChains = Json::array();
    for (uint16_t c : chains) {
      const std::vector<RuleEntry> rules = EntriesOf(*data.GetRuleList(c));
      const ChainAnalysis a = AnalyseChain(c, rules);
      // Once set, this stays set and decides the exit status, but the loop goes on so that later
      // chains are reported too.
      mistakes = mistakes || a.AnyNeverTakesEffect();
      const std::string prefix = ChainName(c) + " rule ";
      // Created as arrays so that a chain without findings shows empty lists, not null.
      Json shadowed = Json::array(), refused = Json::array();
      for (const ShadowFinding& f : a.shadowed) {
        const std::string note = ShadowNote(f, rules);
        Json covering = Json::array();
        // Positions become the rule numbers users see: covering rules 0 and 2 are listed as 1 and
        // 3.
        for (size_t i : f.covering) covering.push_back(i + 1);
        shadowed.push_back({{"rule", NumberedRule(rules, f.rule)},
                            {"covering", covering},
                            {"redundant", f.redundant},
                            {"note", note}});
        if (!JsonWanted(ctx)) ctx.out << prefix << f.rule + 1 << ": " << note << '\n';
      }
      for (const RefusedRule& r : a.refused) {
        refused.push_back({{"rule", NumberedRule(rules, r.rule)}, {"reason", r.refusal}});
        if (!JsonWanted(ctx))
          ctx.out << prefix << r.rule + 1 << ": the kernel firewall cannot install it: "
                  << r.refusal << '\n';
      }
      jsonChains.push_back({{"name", ChainName(c)}, {"shadowed", shadowed}, {"refused", refused}});
    }
    if (JsonWanted(ctx)) clijson::Print(ctx.out, {{"host", host}, {"chains", jsonChains}});
    return mistakes ? exitstatus::kFailed : exitstatus::kSuccess;
  });
}
