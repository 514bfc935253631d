/*
 * Builds the help pages from one table of texts, one entry per command, and a common block on
 * options and exit statuses. CommandHelp prints a whole entry, while ToolHelp takes just the first
 * synopsis line of each command for its summary; both end with the common block. The two functions
 * cut and join the texts without checking their form, so the entries have to keep the layout
 * described at CommandText. Nothing here parses options: the texts describe behaviour that lives
 * in the commands, and a change there needs the matching change here.
 */
#include "cli/HelpText.h"

#include <map>

namespace {
// Both members point at string literals, which last as long as the program, so copying an entry or
// keeping a pointer from it needs no care about ownership.
struct CommandText {
  // Must start with "corvane-cli ", because ToolHelp cuts off that many characters without looking
  // at them. A line break inside means that the usage goes on, with more options or a second form;
  // there is none at the end, since CommandHelp adds the blank line that follows.
  const char* synopsis;
  // Ends with a line break. The common block starts with one of its own, and the two together make
  // the blank line between them; without the first, the heading of the common options would follow
  // the description directly.
  const char* description;
};

// The table is a static inside the function, so it is built at the first call and not at program
// start, and each call returns the same object. Callers may therefore hold iterators into it
// across calls.
const std::map<std::string, CommandText>& Texts() {
  // Adjacent literals are joined by the compiler with nothing between them, so each printed line
  // needs its own \n. The comma between synopsis and description matters for the same reason:
  // without it the two would merge into the synopsis, and description would be a null pointer that
  // CommandHelp then appends. A key entered twice would keep only one of its texts, with no error.
  // Some entries restate code closely: history's columns and its "-" come from RunHistory,
  // revert's need for --yes from RunRevert, and the file format under push --hosts from
  // ParseHostsText.
  static const std::map<std::string, CommandText> t = {
      {"show",
       {"corvane-cli show FILE.cvn [--format text|json]",
        "Prints the host name stored in FILE.cvn, then for the forward, output and\n"
        "input chains a line with the chain and its policy, followed by the chain's\n"
        "rules, one tab-separated line each, as the desktop rule view shows them.\n"
        "Nothing is sent to any gateway.\n"}},
      {"list",
       {"corvane-cli list HOST [CHAIN] [--counters] [--format text|json]",
        "Prints the same as show, but for the live firewall of HOST: the host name,\n"
        "then the chain named (forward, output or input), or all three in the order\n"
        "forward, output, input. --format json prints one JSON document instead: the\n"
        "host, and per chain its policy and rules, each rule with its fields by name,\n"
        "ports, counters and the text line.\n"
        "  --counters         two more columns on each rule line: the packets and the\n"
        "                     bytes the rule has matched (k, M, G for large numbers)\n"}},
      {"masq",
       {"corvane-cli masq HOST [--format text|json]",
        "Prints the masquerading table of HOST, one tab-separated line per entry:\n"
        "protocol, source address, source port, masquerading port, destination\n"
        "address and destination port. --format json gives the entries by field.\n"}},
      {"status",
       {"corvane-cli status HOST [--format text|json]",
        "Prints what the gateway's corvaned reports of itself: its backend (kernel,\n"
        "or memory, which filters no packet), how long a change stays on probation,\n"
        "what holds for IPv6 (policies, off) and the base chains of other tables that\n"
        "filter the same packets, whose verdicts count as well. Only corvaned reports\n"
        "this; another server, or --lock-step, makes it fail.\n"}},
      {"pull",
       {"corvane-cli pull HOST FILE.cvn",
        "Loads the three chains of HOST and saves them, with HOST as the host name,\n"
        "as the document FILE.cvn. The file is replaced only once it is written in full.\n"}},
      {"push",
       {"corvane-cli push FILE.cvn [HOST...] [--hosts FILE [--group NAME]] [--jobs N]\n"
        "                [--canary N] [--keep-going] [--credentials FILE] [--diff | --dry-run]",
        "Uploads the firewall stored in FILE.cvn to the host named in the file, or to\n"
        "each HOST given. The gateway's chains are rebuilt from the file and their\n"
        "policies set, as one change that the gateway keeps only once it is confirmed.\n"
        "To more than one gateway, each is its own connection, login and confirmation,\n"
        "several at once; one line per gateway says what became of it (kept, reverted,\n"
        "refused, unreachable, failed, not tried) and a last line counts them.\n"
        "  --hosts FILE       the gateways of FILE: one HOST[:PORT] a line, # comments,\n"
        "                     [NAME] lines starting a group\n"
        "  --group NAME       only the gateways of that group of --hosts\n"
        "  --jobs N           at most N gateways at once (default 16)\n"
        "  --canary N         the first N gateways first; the rest only once each of\n"
        "                     them kept the document\n"
        "  --keep-going       after a gateway failed, start the rest all the same (by\n"
        "                     default they are not tried)\n"
        "  --credentials FILE user and password per host, [group] or *, one\n"
        "                     PATTERN USER PASSWORD a line; owner-only (default\n"
        "                     ~/.config/corvane/credentials when it exists)\n"
        "  --diff             first print what the push changes on each host, as diff\n"
        "                     does, each line after the host's name\n"
        "  --dry-run          only print that; nothing is uploaded\n"
        "  --format json      one object per gateway: host, result, reason, seconds\n"
        "Exit status 0 only when every gateway kept the document.\n"}},
      {"drift",
       {"corvane-cli drift FILE.cvn [HOST...] [--hosts FILE [--group NAME]] [--jobs N]\n"
        "                [--credentials FILE]",
        "Compares the firewall of each gateway with the document, several at once, and\n"
        "prints the differences of each that drifted (as diff does), then one line per\n"
        "gateway: in step, differs or failed. --hosts, --group, --jobs and --credentials\n"
        "as for push; --format json gives one object per gateway with its difference.\n"
        "Exit status: 0 all in step, 1 any differs, 2 none differs but one could not be\n"
        "compared.\n"}},
      {"add",
       {"corvane-cli add HOST|FILE.cvn CHAIN [--src ADDRESS[/MASK|/A|/B|/C|/host] | --src-host NAME]\n"
        "                [--dst ADDRESS[/MASK|/A|/B|/C|/host] | --dst-host NAME]\n"
        "                [--proto all|tcp|udp|icmp] [--src-service NAME|PORT]\n"
        "                [--dst-service NAME|PORT] [--action accept|convert|reject|block]",
        "Adds one rule to CHAIN of HOST, built exactly as the desktop rule dialog builds it.\n"
        "  --src, --dst       an address of four decimal octets, with a mask of four\n"
        "                     octets, a class (A, B or C) or host for a single host;\n"
        "                     without a suffix the address is a single host\n"
        "  --src-host, --dst-host\n"
        "                     a host name, resolved now, as a single host\n"
        "                     neither given: any host (address and mask 0.0.0.0)\n"
        "  --proto            the protocol; all (the default), tcp, udp or icmp\n"
        "  --src-service, --dst-service\n"
        "                     a service name of the \"services\" file or a port number;\n"
        "                     needs --proto tcp, udp or icmp\n"
        "  --action           what the rule does; the default is the chain's policy;\n"
        "                     convert exists on the forward chain only\n"
        "With FILE.cvn the rule is appended to the document's chain instead (a missing\n"
        "file starts as empty chains with accept policies); no gateway is asked.\n"}},
      {"delete",
       {"corvane-cli delete HOST CHAIN NUMBER",
        "Deletes rule NUMBER (counted from 1, as list shows them) from CHAIN of HOST.\n"
        "When the gateway refuses, the chain's number of rules is said.\n"}},
      {"policy",
       {"corvane-cli policy HOST|FILE.cvn CHAIN ACTION",
        "Sets the policy of CHAIN of HOST to ACTION (accept, reject, block, or convert\n"
        "on the forward chain). A policy other than accept on the input or output chain\n"
        "may lock you out of the gateway: it is sent only with --yes. With FILE.cvn the\n"
        "document's policy is set (no question; a missing file is made as for add).\n"}},
      {"script",
       {"corvane-cli script HOST",
        "Has HOST write its start-up script from its present firewall, so that the\n"
        "rules survive a restart. Sent only with --yes.\n"}},
      {"trace",
       {"corvane-cli trace HOST|FILE.cvn CHAIN --proto PROTOCOL --src ADDRESS[:PORT]\n"
        "                  --dst ADDRESS[:PORT] [--format text|json]",
        "Tells which rule of CHAIN a packet meets first, as the gateway's kernel firewall\n"
        "reads the rules: the rule's number and line, or that no rule matches and the\n"
        "policy applies; then the action. The rules come from HOST, or from FILE.cvn\n"
        "(an operand that ends in .cvn or holds a slash is a file).\n"
        "  --proto            tcp, udp, icmp or an IP protocol number (0 to 255)\n"
        "  --src, --dst       a dotted address or a host name; tcp and udp packets need\n"
        "                     the port after a colon, other packets have none\n"
        "  --format json      one JSON document instead of the lines\n"
        "When the packet reaches a rule (or a policy) that the kernel firewall cannot\n"
        "install, its fate is unknown: the reason is printed and the exit status is 1.\n"}},
      {"lint",
       {"corvane-cli lint HOST|FILE.cvn [--format text|json]",
        "Lists, for the forward, output and input chains, the rules that never decide a\n"
        "packet because earlier rules of the chain take all their packets first: one\n"
        "line per rule with the rules that cover it. \"Redundant\" rules do what their\n"
        "cover does; a rule that \"never takes effect\" would do something else, which\n"
        "is usually a mistake. Rules the kernel firewall cannot install are listed too.\n"
        "  --format json      one JSON document instead of the lines\n"
        "Exit status 1 when a rule never takes effect, 0 when none does.\n"}},
      {"diff",
       {"corvane-cli diff FILE.cvn FILE.cvn [--format text|json]\n"
        "       corvane-cli diff HOST [REV|FILE.cvn] [REV|FILE.cvn] [--format text|json]",
        "Prints what differs from the first firewall to the second, chain by chain: one\n"
        "line per difference, \"+\" a rule added, \"-\" a rule removed, \"~\" a rule\n"
        "moved, a rule changed (with the fields that differ) or a policy changed. Rules\n"
        "are numbered from 1; their counters never count as a difference. With HOST:\n"
        "  diff HOST          what the gateway's latest revision changed\n"
        "  diff HOST REV      what revision REV changed (from the revision before it)\n"
        "  diff HOST FILE.cvn from the gateway's firewall now to the document: what a\n"
        "                     push of it would change\n"
        "  diff HOST A B      from A to B, each a revision number or a document file\n"
        "Revision numbers are those history lists.\n"
        "  --format json      one JSON document: every difference with both rules\n"
        "Exit status, as diff(1): 0 the same, 1 different, 2 it could not compare.\n"}},
      {"history",
       {"corvane-cli history HOST [--format text|json]",
        "Lists the revisions HOST keeps of its firewall, newest first, one tab-separated\n"
        "line each: number, time (UTC), user, client address and what the change did.\n"
        "Every change the gateway kept is a revision; \"-\" as the user marks the\n"
        "firewall the gateway started with.\n"}},
      {"revert",
       {"corvane-cli revert HOST REV [--format text|json]",
        "Puts the firewall of HOST back as it was in revision REV. Prints first what\n"
        "that changes (as diff does), and reverts only with --yes. The revert is one\n"
        "change of the gateway and becomes a revision of its own.\n"}},
  };
  return t;
}

// Added to every page, also to that of show, which reaches no gateway; the heading limits the
// options to the commands that do. The statuses for an undone change and one not made are those
// that GatewaySession::FailedChangeStatus tells apart. Commands that use a status differently say
// so in their own description, which is printed before this block: for diff and drift, 1 means a
// difference and 2 that a comparison could not be made.
const char* kCommon =
    "\nOptions for every command that reaches a gateway:\n"
    "  --user NAME   the user name (default: the environment variable CORVANE_USER)\n"
    "  --yes, -y     answer yes to the questions the desktop asks first\n"
    "  --timeout SECONDS\n"
    "                how long each answer may take to arrive whole (default 30)\n"
    "  --quiet, -q   print no line when a change or a pull succeeded\n"
    "  --lock-step   one request at a time, even where corvaned offers to stream\n"
    "  --fingerprint SHA256:...\n"
    "                the gateway's key must be this one (corvaned --fingerprint on\n"
    "                the gateway prints it); it is then trusted from now on\n"
    "  --accept-new  trust a gateway's key not seen before without asking\n"
    "  --clear       no encryption, even with a gateway that offered it before\n"
    "                (the login can then be captured and replayed)\n"
    "  --help, -h    show this help\n"
    "  --version     show the version\n"
    "The password comes from the environment variable CORVANE_PASSWORD, or is asked\n"
    "on the terminal without echo; it is never taken from the command line.\n"
    "HOST is a host name or a dotted address, with :PORT when the gateway is not\n"
    "reached on port 9500 (through an SSH tunnel, say).\n"
    "Where corvaned offers TLS the session runs encrypted and the password counts\n"
    "whole; the gateway's key is kept in ~/.config/corvane/known-gateways, a key not\n"
    "seen before is refused without --fingerprint or --accept-new, and a changed key\n"
    "or a known gateway without TLS is refused.\n"
    "Exit status: 0 on success, 1 when an operation failed, 2 for a usage error,\n"
    "3 when the gateway undid the change (it cut this computer off), 4 when it did\n"
    "not make it (another change was being confirmed).\n";
}  // namespace

// The name must match a key exactly, case included. For "masq" the result is "Usage: corvane-cli
// masq HOST [--format text|json]", a blank line, the description, a blank line and the common
// block; for "Masq" it is an empty string.
std::string CommandHelp(const std::string& command) {
  // find leaves an unknown name to be handled below, where at would throw. Comparing with end()
  // from a second call to Texts() is valid only because both calls return the same map; returning
  // it by value would break this.
  const auto it = Texts().find(command);
  // Empty is an unambiguous sign of an unknown command, since the page of a known one starts with
  // "Usage: ".
  if (it == Texts().end()) return {};
  // The explicit std::string makes the first + a string operation; two plain literals or pointers
  // cannot be added. The seven characters of "Usage: " are also why the second usage line of diff
  // is indented by seven spaces: its two forms then stand under each other.
  return std::string("Usage: ") + it->second.synopsis + "\n\n" + it->second.description + kCommon;
}

// Composes the summary anew at each call: the heading, one line per command, the pointer to the
// detailed pages and the common block.
std::string ToolHelp() {
  std::string s =
      "Usage: corvane-cli COMMAND [OPTIONS] ARGUMENTS\n"
      "Administers the firewall of a Corvane gateway from the command line.\n\n"
      "Commands:\n";
  // The order is given by hand because the map would yield its keys alphabetically, with add first
  // and show far down. A new command needs both a table entry and a name here: an entry without a
  // name is missing from the summary though its own page works, and a name without an entry makes
  // at throw std::out_of_range, so the whole tool help fails and not just one line.
  for (const char* name :
       {"show", "list", "masq", "status", "pull", "push", "add", "delete", "policy", "script",
        "trace", "lint", "diff", "history", "revert", "drift"}) {
    // Copied into a std::string so that the line break can be searched for and the text cut; the
    // table itself stays unchanged.
    const std::string syn = Texts().at(name).synopsis;
    // Keeps the text up to the first line break, or all of it when there is none, as find then
    // gives npos. Then the program name is dropped: sizeof counts the literal's closing zero, so
    // 13 - 1 = 12 characters go. "corvane-cli delete HOST CHAIN NUMBER" becomes "delete HOST CHAIN
    // NUMBER". A synopsis shorter than 12 characters would make substr throw.
    s += "  " + syn.substr(0, syn.find('\n')).substr(sizeof "corvane-cli " - 1);
    // The dots tell the reader that the synopsis has further lines. They appear for push, add,
    // trace, diff and drift; for diff the hidden part is the whole form that takes a HOST.
    if (syn.find('\n') != std::string::npos) s += " ...";
    s += "\n";
  }
  s += "\n'corvane-cli COMMAND --help' describes one command; see also corvane-cli(1).\n";
  // The last summary line ends with a line break and the common block begins with one, which gives
  // the same blank line as on a command's page.
  return s + kCommon;
}
