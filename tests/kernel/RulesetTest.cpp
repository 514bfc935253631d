// The table the kernel backend installs, as nft itself lists it, for a table
// of rule shapes and each kind of change: every address mask kind, port
// lists (a port listed twice too), ranges, DSCP, convert, reject, and the policies'
// own rules. The text is what the backend has always installed; a change in
// how the backend talks to the kernel must not change a byte of it.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "Namespaces.h"
#include "proto/Vocabulary.h"
#include "server/backend/FirewallTransaction.h"
#include "server/kernel/KernelBackend.h"

namespace kerneltest {
namespace {
using corvaned::BackendResult;
using corvaned::FirewallOp;
using corvaned::FirewallState;
using corvaned::ChainId;
// Builds one rule from dotted-quad text and port lists. Both lists go into the single ports array,
// source ports first, and the two counts alone say where one ends and the other begins. Together
// the lists must fit in that array; the longest pair used here holds five ports.
RuleEntry Shape(const char* src, const char* srcMask, const char* dst, const char* dstMask,
                uint16_t flags, std::initializer_list<uint16_t> srcPorts = {},
                std::initializer_list<uint16_t> dstPorts = {}) {
  // Fields not set below, such as the TOS pair and the counters, keep what NewRule gives them.
  RuleEntry e = RuleEntry::NewRule();
  auto ip = [](const char* text) {
    IPv4 a{};
    unsigned b[4];
    // sscanf returns how many numbers it converted, so b is read only when all four were set. The
    // cast below keeps the low eight bits: 256 would become 0.
    if (std::sscanf(text, "%u.%u.%u.%u", &b[0], &b[1], &b[2], &b[3]) == 4)
      for (int i = 0; i < 4; ++i) a[i] = static_cast<uint8_t>(b[i]);
    return a;
  };
  e.src = ip(src);
  e.srcMask = ip(srcMask);
  e.dst = ip(dst);
  e.dstMask = ip(dstMask);
  e.flags = flags;
  // One index runs through both loops, which is what places the destination ports after the source
  // ports: {1024, 65535} with {80, 443, 8080} fills slots 0-1 and then 2-4.
  size_t i = 0;
  for (uint16_t p : srcPorts) e.ports[i++] = p;
  for (uint16_t p : dstPorts) e.ports[i++] = p;
  e.srcPortCount = static_cast<uint16_t>(srcPorts.size());
  e.dstPortCount = static_cast<uint16_t>(dstPorts.size());
  return e;
}

constexpr uint16_t kTcp = protocol::kTcp, kUdp = protocol::kUdp, kIcmp = protocol::kIcmp;

// The state both tests start from. The order of the input rules matters: a flag is set below by
// index, the second test deletes by position, and the expected listings follow the same order. A
// new rule is best added at the end, and needs its line in each listing.
FirewallState Shapes() {
  FirewallState s;
  // Block needs no closing rule: the input chain is listed with "policy drop" and nothing after
  // its jump, unlike reject, which adds a rule of its own.
  s[chain::kInput].policy = action::kBlock;
  auto& in = s[chain::kInput].rules;
  // A full mask is listed as the bare address, a zero mask gives no address match at all, and a
  // single port is listed without set braces.
  in.push_back(Shape("10.0.0.1", "255.255.255.255", "0.0.0.0", "0.0.0.0", action::kAccept | kTcp, {}, {22}));
  in.push_back(Shape("10.1.2.3", "255.0.0.0", "10.1.0.0", "255.255.240.0", action::kBlock));
  in.push_back(Shape("10.0.1.0", "255.0.255.0", "0.0.0.0", "0.0.0.0", action::kReject | kUdp));
  // Matches on the protocol alone, with neither address nor port.
  in.push_back(Shape("0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0", action::kAccept | kIcmp));
  // The two source ports are a plain list at this point; the flag set on in[4] below turns them
  // into a range, while the destination ports stay a set of three.
  in.push_back(Shape("0.0.0.0", "0.0.0.0", "192.168.1.1", "255.255.255.0", action::kAccept | kTcp,
                     {1024, 65535}, {80, 443, 8080}));
  // The repeated 53 appears once in the listed set, { 53, 65535 }, though the count stored in the
  // rule is three. 65535 is the highest port there is.
  in.push_back(Shape("0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0", action::kAccept | kUdp, {}, {53, 53, 65535}));
  // Port 0 is matched like any other, because the counts and not a zero value end the list.
  // Neighbouring ports stay three elements, as no range flag is set.
  in.push_back(Shape("0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0", action::kBlock | kTcp, {}, {0, 1, 2}));
  // The same port twice: a set of one, as nft made it of the same list.
  in.push_back(Shape("0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0", action::kAccept | kTcp, {}, {80, 80}));
  // Two sets in one rule.
  in.push_back(Shape("0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0", action::kBlock | kUdp, {67, 68}, {68, 67, 69}));
  in[4].flags |= ruleflag::kSrcRange;
  // A range whose ends are equal is listed as a single port, "udp sport 5000", next to a true
  // range, 1000-2000.
  RuleEntry ranges = Shape("0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0", action::kAccept | kUdp,
                           {5000, 5000}, {1000, 2000});
  // Each side has its own flag, so both are needed for both port pairs to be ranges.
  ranges.flags |= ruleflag::kSrcRange | ruleflag::kDstRange;
  in.push_back(ranges);
  RuleEntry dscp = Shape("0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0", action::kAccept | kTcp, {}, {5001});
  // The AND mask keeps the low two bits of the TOS byte, which belong to ECN, and the XOR value
  // fills the six DSCP bits above them. 46 << 2 is 0xb8, so a byte of 0x01 becomes 0xb9; nft lists
  // this as "ip dscp set ef".
  dscp.tosAnd = 0x03;
  dscp.tosXor = 46 << 2;
  in.push_back(dscp);
  // Counts already in the state must be carried into the kernel rather than start at zero: the
  // listing shows "packets 7 bytes 900". They are set on the pushed copy, as dscp itself is no
  // longer used.
  in.back().packetCount = 7;
  in.back().byteCount = 900;
  // nft has no such chain policy. The chain is listed with "policy accept", and a closing rule
  // sets the mark bits that the postrouting chain looks for before it masquerades.
  s[chain::kForward].policy = action::kConvert;
  s[chain::kForward].rules.push_back(
      Shape("10.9.1.0", "255.255.255.0", "0.0.0.0", "0.0.0.0", action::kConvert | kTcp, {0, 1023}, {}));
  // Makes 0 and 1023 the two ends of a range instead of two single ports.
  s[chain::kForward].rules.back().flags |= ruleflag::kSrcRange;
  // Output has a policy but no rules, so its output_rules chain is listed empty. The closing
  // reject rule answers the packet; the "policy drop" of the chain stands behind it.
  s[chain::kOutput].policy = action::kReject;
  return s;
}

// Fills one operation. The defaults let a test leave out trailing fields it has no use for; a
// policy change must still pass an empty rule and position 0 to reach the last argument.
FirewallOp Op(FirewallOp::Kind kind, ChainId chain, RuleEntry rule = {}, size_t position = 0,
              uint16_t policy = 0) {
  FirewallOp op;
  op.kind = kind;
  op.chain = chain;
  op.rule = rule;
  op.position = position;
  op.policy = policy;
  return op;
}

// Gives each test a network namespace of its own with a backend opened on Shapes(). Tests change
// the firewall through Commit and read it back through Listed, which asks nft and not the backend,
// so the backend's own idea of its state cannot hide a difference.
class Ruleset : public ::testing::Test {
 protected:
  // A skip or a failed assertion here keeps the test body from running, but GoogleTest still calls
  // TearDown, which must then cope with a null backend.
  void SetUp() override {
    if (!NamespacesAvailable()) GTEST_SKIP() << "no network namespaces";
    std::string error;
    ASSERT_TRUE(ns.Create(error)) << error;
    // Must be in place before Open, so that the tables land in the namespace Listed looks at. It
    // lasts until SetUp returns.
    const InNs in(ns);
    backend = corvaned::KernelBackend::Open(Shapes(), {}, error);
    ASSERT_TRUE(backend) << error;
  }
  // Closes the backend explicitly, inside the namespace. Left to the fixture's destructor, it
  // would be destroyed without an InNs around it.
  void TearDown() override {
    if (backend) {
      const InNs in(ns);
      backend.reset();
    }
  }
  // Joins the ip and ip6 tables with nothing between them, so one literal covers both. The checks
  // are EXPECT because ASSERT cannot be used in a function that returns a value; on failure they
  // print what nft said.
  std::string Listed() {
    std::string out4, out6;
    EXPECT_TRUE(RunIn(ns, {"nft", "list", "table", "ip", "corvane"}, &out4)) << out4;
    EXPECT_TRUE(RunIn(ns, {"nft", "list", "table", "ip6", "corvane"}, &out6)) << out6;
    return out4 + out6;
  }
  // Hands all of ops to the backend in one call, in the given order. A failed ASSERT leaves only
  // this helper, so the caller goes on to its next step and its listing is then likely to fail
  // too.
  void Commit(std::vector<FirewallOp> ops) {
    const InNs in(ns);
    const BackendResult r = backend->CommitOps(ops);
    ASSERT_TRUE(r.ok()) << r.message;
  }

  // Declared before backend, since members are destroyed in reverse order and the namespace has to
  // outlast the backend.
  NetNs ns;
  std::unique_ptr<corvaned::KernelBackend> backend;
};

TEST_F(Ruleset, AWholeTableOfRuleShapesIsListedAsAlways) {
  // Compared byte for byte, tabs and final newline included. In forward, the rule for replies
  // precedes the jump and the policy's rule comes last, after the user's rules had their turn. The
  // ip6 table carries only policies: convert becomes a plain accept there, and where traffic is
  // dropped or rejected, neighbour discovery is accepted first, as IPv6 cannot reach its
  // neighbours without it.
  EXPECT_EQ(Listed(), R"(table ip corvane {
	chain postrouting {
		type nat hook postrouting priority srcnat; policy accept;
		meta mark & 0x00c0a000 == 0x00c0a000 masquerade
	}

	chain forward {
		type filter hook forward priority filter; policy accept;
		ct direction reply ct status snat accept comment "corvane:replies"
		jump forward_rules
		counter packets 0 bytes 0 meta mark set meta mark | 0x00c0a000 accept comment "corvane:policy"
	}

	chain forward_rules {
		ip saddr 10.9.1.0/24 tcp sport 0-1023 counter packets 0 bytes 0 meta mark set meta mark | 0x00c0a000 accept comment "corvane1:AAAAAAoJAQAAAAAA////AAAAAAAAAAAAAAAAAA0CAgAAAAAA/wMAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP8AAAAAAAAA"
	}

	chain output {
		type filter hook output priority filter; policy drop;
		jump output_rules
		counter packets 0 bytes 0 reject comment "corvane:policy"
	}

	chain output_rules {
	}

	chain input {
		type filter hook input priority filter; policy drop;
		jump input_rules
	}

	chain input_rules {
		ip saddr 10.0.0.1 tcp dport 22 counter packets 0 bytes 0 accept comment "corvane1:AAAAAAoAAAEAAAAA/////wAAAAAAAAAAAAAAAAUAAAABABYAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP8AAAAAAAAA"
		ip saddr 10.0.0.0/8 ip daddr 10.1.0.0/20 counter packets 0 bytes 0 drop comment "corvane1:AAAAAAoBAgMKAQAA/wAAAP//8AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP8AAAAAAAAA"
		ip saddr & 255.0.255.0 == 10.0.1.0 ip protocol udp counter packets 0 bytes 0 reject comment "corvane1:AAAAAAoAAQAAAAAA/wD/AAAAAAAAAAAAAAAAAAIBAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP8AAAAAAAAA"
		ip protocol icmp counter packets 0 bytes 0 accept comment "corvane1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAcAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP8AAAAAAAAA"
		ip daddr 192.168.1.0/24 tcp sport 1024-65535 tcp dport { 80, 443, 8080 } counter packets 0 bytes 0 accept comment "corvane1:AAAAAAAAAADAqAEBAAAAAP///wAAAAAAAAAAAA0AAgADAAAE//9QALsBkB8AAAAAAAAAAAAAAAAAAAAAAAAAAP8AAAAAAAAA"
		udp dport { 53, 65535 } counter packets 0 bytes 0 accept comment "corvane1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAYAAAADADUANQD//wAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP8AAAAAAAAA"
		tcp dport { 0, 1, 2 } counter packets 0 bytes 0 drop comment "corvane1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAEAAAADAAAAAQACAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP8AAAAAAAAA"
		tcp dport { 80 } counter packets 0 bytes 0 accept comment "corvane1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAUAAAACAFAAUAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP8AAAAAAAAA"
		udp sport { 67, 68 } udp dport { 67, 68, 69 } counter packets 0 bytes 0 drop comment "corvane1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAIAAgADAEMARABEAEMARQAAAAAAAAAAAAAAAAAAAAAAAAAAAP8AAAAAAAAA"
		udp sport 5000 udp dport 1000-2000 counter packets 0 bytes 0 accept comment "corvane1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAB4AAgACAIgTiBPoA9AHAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP8AAAAAAAAA"
		tcp dport 5001 counter packets 7 bytes 900 ip dscp set ef accept comment "corvane1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAUAAAABAIkTAAAAAAAAAAAAAAAAAAAAAAAAAAAHAAAAhAMAAAO4AAAAAAAA"
	}
}
table ip6 corvane {
	chain forward {
		type filter hook forward priority filter; policy accept;
	}

	chain output {
		type filter hook output priority filter; policy drop;
		icmpv6 type { nd-router-solicit, nd-router-advert, nd-neighbor-solicit, nd-neighbor-advert } accept comment "corvane:nd"
		counter packets 0 bytes 0 reject comment "corvane:policy"
	}

	chain input {
		type filter hook input priority filter; policy drop;
		icmpv6 type { nd-router-solicit, nd-router-advert, nd-neighbor-solicit, nd-neighbor-advert } accept comment "corvane:nd"
	}
}
)");
}

// Three commits on one backend, each building on the state left by the one before, so a wrong
// early step also spoils the later listing.
TEST_F(Ruleset, AppendsDeletesPoliciesAndRebuildsAreListedAsAlways) {
  using Kind = FirewallOp::Kind;
  // Committed twice in one batch below: equal rules must stay two rules, each listed with the same
  // comment text.
  const FirewallOp add = Op(Kind::kAppendRule, ChainId::kOutput,
                            Shape("0.0.0.0", "0.0.0.0", "10.2.0.0", "255.255.0.0", action::kBlock | kUdp, {}, {7, 9}));
  const FirewallOp del = Op(Kind::kDeleteRule, ChainId::kInput, {}, 2);
  Commit({add, add});
  Commit({del});
  // The remaining input rules keep their order, and the last one still shows 7 packets and 900
  // bytes, so the changes did not reset its counter.
  EXPECT_EQ(Listed(), R"(table ip corvane {
	chain postrouting {
		type nat hook postrouting priority srcnat; policy accept;
		meta mark & 0x00c0a000 == 0x00c0a000 masquerade
	}

	chain forward {
		type filter hook forward priority filter; policy accept;
		ct direction reply ct status snat accept comment "corvane:replies"
		jump forward_rules
		counter packets 0 bytes 0 meta mark set meta mark | 0x00c0a000 accept comment "corvane:policy"
	}

	chain forward_rules {
		ip saddr 10.9.1.0/24 tcp sport 0-1023 counter packets 0 bytes 0 meta mark set meta mark | 0x00c0a000 accept comment "corvane1:AAAAAAoJAQAAAAAA////AAAAAAAAAAAAAAAAAA0CAgAAAAAA/wMAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP8AAAAAAAAA"
	}

	chain output {
		type filter hook output priority filter; policy drop;
		jump output_rules
		counter packets 0 bytes 0 reject comment "corvane:policy"
	}

	chain output_rules {
		ip daddr 10.2.0.0/16 udp dport { 7, 9 } counter packets 0 bytes 0 drop comment "corvane1:AAAAAAAAAAAKAgAAAAAAAP//AAAAAAAAAAAAAAIAAAACAAcACQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP8AAAAAAAAA"
		ip daddr 10.2.0.0/16 udp dport { 7, 9 } counter packets 0 bytes 0 drop comment "corvane1:AAAAAAAAAAAKAgAAAAAAAP//AAAAAAAAAAAAAAIAAAACAAcACQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP8AAAAAAAAA"
	}

	chain input {
		type filter hook input priority filter; policy drop;
		jump input_rules
	}

	chain input_rules {
		ip saddr 10.0.0.1 tcp dport 22 counter packets 0 bytes 0 accept comment "corvane1:AAAAAAoAAAEAAAAA/////wAAAAAAAAAAAAAAAAUAAAABABYAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP8AAAAAAAAA"
		ip saddr & 255.0.255.0 == 10.0.1.0 ip protocol udp counter packets 0 bytes 0 reject comment "corvane1:AAAAAAoAAQAAAAAA/wD/AAAAAAAAAAAAAAAAAAIBAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP8AAAAAAAAA"
		ip protocol icmp counter packets 0 bytes 0 accept comment "corvane1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAcAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP8AAAAAAAAA"
		ip daddr 192.168.1.0/24 tcp sport 1024-65535 tcp dport { 80, 443, 8080 } counter packets 0 bytes 0 accept comment "corvane1:AAAAAAAAAADAqAEBAAAAAP///wAAAAAAAAAAAA0AAgADAAAE//9QALsBkB8AAAAAAAAAAAAAAAAAAAAAAAAAAP8AAAAAAAAA"
		udp dport { 53, 65535 } counter packets 0 bytes 0 accept comment "corvane1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAYAAAADADUANQD//wAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP8AAAAAAAAA"
		tcp dport { 0, 1, 2 } counter packets 0 bytes 0 drop comment "corvane1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAEAAAADAAAAAQACAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP8AAAAAAAAA"
		tcp dport { 80 } counter packets 0 bytes 0 accept comment "corvane1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAUAAAACAFAAUAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP8AAAAAAAAA"
		udp sport { 67, 68 } udp dport { 67, 68, 69 } counter packets 0 bytes 0 drop comment "corvane1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAIAAgADAEMARABEAEMARQAAAAAAAAAAAAAAAAAAAAAAAAAAAP8AAAAAAAAA"
		udp sport 5000 udp dport 1000-2000 counter packets 0 bytes 0 accept comment "corvane1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAB4AAgACAIgTiBPoA9AHAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP8AAAAAAAAA"
		tcp dport 5001 counter packets 7 bytes 900 ip dscp set ef accept comment "corvane1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAUAAAABAIkTAAAAAAAAAAAAAAAAAAAAAAAAAAAHAAAAhAMAAAO4AAAAAAAA"
	}
}
table ip6 corvane {
	chain forward {
		type filter hook forward priority filter; policy accept;
	}

	chain output {
		type filter hook output priority filter; policy drop;
		icmpv6 type { nd-router-solicit, nd-router-advert, nd-neighbor-solicit, nd-neighbor-advert } accept comment "corvane:nd"
		counter packets 0 bytes 0 reject comment "corvane:policy"
	}

	chain input {
		type filter hook input priority filter; policy drop;
		icmpv6 type { nd-router-solicit, nd-router-advert, nd-neighbor-solicit, nd-neighbor-advert } accept comment "corvane:nd"
	}
}
)");
  // Order counts within the batch: the clear has to come before the append, or it would take the
  // new rule with it. Clearing removes the forward rules but not the policy set just before, so
  // forward ends with accept and one rule.
  Commit({Op(Kind::kSetPolicy, ChainId::kInput, {}, 0, action::kReject),
          Op(Kind::kSetPolicy, ChainId::kForward, {}, 0, action::kAccept),
          Op(Kind::kClearChain, ChainId::kForward),
          Op(Kind::kAppendRule, ChainId::kForward,
             Shape("10.9.1.2", "255.255.255.255", "0.0.0.0", "0.0.0.0", action::kConvert))});
  // Forward loses its closing rule, as accept needs none, but keeps the rule for replies and the
  // masquerade, which the new convert rule still relies on. Input goes from block to reject: its
  // chain policy stays drop and a closing reject appears in both tables, after neighbour discovery
  // in ip6. Output is unchanged.
  EXPECT_EQ(Listed(), R"(table ip corvane {
	chain postrouting {
		type nat hook postrouting priority srcnat; policy accept;
		meta mark & 0x00c0a000 == 0x00c0a000 masquerade
	}

	chain forward {
		type filter hook forward priority filter; policy accept;
		ct direction reply ct status snat accept comment "corvane:replies"
		jump forward_rules
	}

	chain forward_rules {
		ip saddr 10.9.1.2 counter packets 0 bytes 0 meta mark set meta mark | 0x00c0a000 accept comment "corvane1:AAAAAAoJAQIAAAAA/////wAAAAAAAAAAAAAAAAQCAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP8AAAAAAAAA"
	}

	chain output {
		type filter hook output priority filter; policy drop;
		jump output_rules
		counter packets 0 bytes 0 reject comment "corvane:policy"
	}

	chain output_rules {
		ip daddr 10.2.0.0/16 udp dport { 7, 9 } counter packets 0 bytes 0 drop comment "corvane1:AAAAAAAAAAAKAgAAAAAAAP//AAAAAAAAAAAAAAIAAAACAAcACQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP8AAAAAAAAA"
		ip daddr 10.2.0.0/16 udp dport { 7, 9 } counter packets 0 bytes 0 drop comment "corvane1:AAAAAAAAAAAKAgAAAAAAAP//AAAAAAAAAAAAAAIAAAACAAcACQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP8AAAAAAAAA"
	}

	chain input {
		type filter hook input priority filter; policy drop;
		jump input_rules
		counter packets 0 bytes 0 reject comment "corvane:policy"
	}

	chain input_rules {
		ip saddr 10.0.0.1 tcp dport 22 counter packets 0 bytes 0 accept comment "corvane1:AAAAAAoAAAEAAAAA/////wAAAAAAAAAAAAAAAAUAAAABABYAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP8AAAAAAAAA"
		ip saddr & 255.0.255.0 == 10.0.1.0 ip protocol udp counter packets 0 bytes 0 reject comment "corvane1:AAAAAAoAAQAAAAAA/wD/AAAAAAAAAAAAAAAAAAIBAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP8AAAAAAAAA"
		ip protocol icmp counter packets 0 bytes 0 accept comment "corvane1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAcAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP8AAAAAAAAA"
		ip daddr 192.168.1.0/24 tcp sport 1024-65535 tcp dport { 80, 443, 8080 } counter packets 0 bytes 0 accept comment "corvane1:AAAAAAAAAADAqAEBAAAAAP///wAAAAAAAAAAAA0AAgADAAAE//9QALsBkB8AAAAAAAAAAAAAAAAAAAAAAAAAAP8AAAAAAAAA"
		udp dport { 53, 65535 } counter packets 0 bytes 0 accept comment "corvane1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAYAAAADADUANQD//wAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP8AAAAAAAAA"
		tcp dport { 0, 1, 2 } counter packets 0 bytes 0 drop comment "corvane1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAEAAAADAAAAAQACAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP8AAAAAAAAA"
		tcp dport { 80 } counter packets 0 bytes 0 accept comment "corvane1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAUAAAACAFAAUAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP8AAAAAAAAA"
		udp sport { 67, 68 } udp dport { 67, 68, 69 } counter packets 0 bytes 0 drop comment "corvane1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAIAAgADAEMARABEAEMARQAAAAAAAAAAAAAAAAAAAAAAAAAAAP8AAAAAAAAA"
		udp sport 5000 udp dport 1000-2000 counter packets 0 bytes 0 accept comment "corvane1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAB4AAgACAIgTiBPoA9AHAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP8AAAAAAAAA"
		tcp dport 5001 counter packets 7 bytes 900 ip dscp set ef accept comment "corvane1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAUAAAABAIkTAAAAAAAAAAAAAAAAAAAAAAAAAAAHAAAAhAMAAAO4AAAAAAAA"
	}
}
table ip6 corvane {
	chain forward {
		type filter hook forward priority filter; policy accept;
	}

	chain output {
		type filter hook output priority filter; policy drop;
		icmpv6 type { nd-router-solicit, nd-router-advert, nd-neighbor-solicit, nd-neighbor-advert } accept comment "corvane:nd"
		counter packets 0 bytes 0 reject comment "corvane:policy"
	}

	chain input {
		type filter hook input priority filter; policy drop;
		icmpv6 type { nd-router-solicit, nd-router-advert, nd-neighbor-solicit, nd-neighbor-advert } accept comment "corvane:nd"
		counter packets 0 bytes 0 reject comment "corvane:policy"
	}
}
)");
}
}  // namespace
}  // namespace kerneltest
