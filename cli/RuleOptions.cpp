/*
 * Translates the options for addresses, protocol, services and action into the text fields and
 * modes of the rule form, stopping at the first one it refuses. FillSide runs once for the source
 * and once for the destination, using SplitOctets for addresses and masks. A non-empty error means
 * that the form may be only partly filled, so it has to be tested first. Service names and the
 * default action are handled by separate functions, because they need the service table and the
 * chain's policy.
 */
#include "cli/RuleOptions.h"

#include <cctype>
#include <vector>

#include "editor/RuleDialogIds.h"
#include "proto/Vocabulary.h"

namespace {
constexpr size_t kOctetChars = 3;      // what a dotted octet can hold
constexpr size_t kHostNameChars = 50;  // the host-name field's limit

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Empty text is refused too, so text that passes can go to std::stoul without an invalid_argument
// exception.
bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Four groups of decimal digits separated by points, as the four octet
// fields take them; the form's checks then judge the values.
bool SplitOctets(const std::string& text, std::array<std::string, 4>& octets) {
  // Empty groups are kept: "1..2.3" has four parts and fails the digit test, and "1.2.3.4." has
  // five and fails the count.
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t dot = text.find('.', start);
    // At the last group dot is npos, and the huge length makes substr take the rest of the text.
    parts.push_back(text.substr(start, dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (parts.size() != 4) return false;
  for (size_t i = 0; i < 4; ++i) {
    // The length limit also keeps std::stoul in range later. On failure, octets may already hold
    // the groups before the bad one.
    if (!AllDigits(parts[i]) || parts[i].size() > kOctetChars) return false;
    octets[i] = parts[i];
  }
  return true;
}

// One group of the form (Source or Destination) from --src/--src-host.
std::string FillSide(const CliArguments& args, const std::string& side, uint8_t& mode,
                     std::array<std::string, 4>& address, std::array<std::string, 4>& mask,
                     std::string& hostName) {
  // The host option is looked at first; when it is present, the address option of the same side is
  // not read.
  if (const auto name = args.Get(side + "-host")) {
    if (name->empty()) return "--" + side + "-host needs a host name";
    if (name->size() > kHostNameChars)
      return "--" + side + "-host: a host name has at most 50 characters";
    mode = addrmode::kHostName;
    hostName = *name;
    return {};
  }
  const auto spec = args.Get(side);
  if (!spec) {
    // No address given: any host, the typed address 0.0.0.0 with mask 0.0.0.0.
    mode = addrmode::kNetmask;
    address = {"0", "0", "0", "0"};
    mask = {"0", "0", "0", "0"};
    return {};
  }
  const size_t slash = spec->find('/');
  const std::string addressText = spec->substr(0, slash);
  const std::string suffix = slash == std::string::npos ? "host" : Lower(spec->substr(slash + 1));
  if (!SplitOctets(addressText, address))
    return "--" + side + ": '" + addressText + "' is no address of four decimal octets";
  if (suffix == "a") {
    mode = addrmode::kClassA;
  } else if (suffix == "b") {
    mode = addrmode::kClassB;
  } else if (suffix == "c") {
    mode = addrmode::kClassC;
  } else if (suffix == "host") {
    mode = addrmode::kSingleHost;
  } else if (SplitOctets(suffix, mask)) {
    mode = addrmode::kNetmask;
  } else {
    return "--" + side + ": the mask '" + spec->substr(slash + 1) +
           "' is none of four decimal octets, A, B, C or host";
  }
  // What the rule form's checks refuse, said with the value.
  const std::string where = "--" + side + ": " + *spec + ": ";
  // The mask is filled here only in netmask mode, so in the other modes the loop ends before
  // std::stoul can meet unset text.
  for (const auto* octets : {&address, &mask}) {
    if (octets == &mask && mode != addrmode::kNetmask) break;
    for (const std::string& o : *octets)
      if (std::stoul(o) > 255) return where + "octet " + o + " is over 255";
  }
  if (mode == addrmode::kNetmask)
    for (size_t i = 1; i < 4; ++i)
      if (std::stoul(mask[i]) > std::stoul(mask[i - 1]))
        return where + "the mask's octets must not increase from left to right";
  return {};
}
}  // namespace

RuleOptions RuleOptionsFromArguments(const CliArguments& args, uint16_t chain) {
  RuleOptions r;
  RuleFormValues& f = r.form;
  r.error = FillSide(args, "src", f.srcMode, f.srcAddress, f.srcMask, f.srcHost);
  if (r.error.empty())
    r.error = FillSide(args, "dst", f.dstMode, f.dstAddress, f.dstMask, f.dstHost);
  if (!r.error.empty()) return r;

  const std::string proto = Lower(args.Get("proto").value_or("all"));
  if (proto == "all") {
    f.protocol = CRuleForm::kAllProtocols;
  } else if (proto == "tcp" || proto == "udp" || proto == "icmp") {
    f.protocol = proto == "tcp" ? "TCP" : proto == "udp" ? "UDP" : "ICMP";  // the chooser's items
  } else {
    // Get holds a value here: without the option the text would be "all" and would not reach this
    // branch.
    r.error = "--proto: '" + *args.Get("proto") + "' is none of all, tcp, udp, icmp";
    return r;
  }
  f.srcService = args.Get("src-service").value_or("");
  f.dstService = args.Get("dst-service").value_or("");
  // The test is for the option's presence, so even an empty service value is refused when the
  // protocol is "all".
  if (f.protocol == CRuleForm::kAllProtocols &&
      (args.Has("src-service") || args.Has("dst-service"))) {
    r.error = "a service needs --proto tcp, udp or icmp";
    return r;
  }

  // Without the option, actionGiven stays false and the action is left as the form had it, for the
  // caller to fill in.
  if (const auto action = args.Get("action")) {
    const std::string name = Lower(*action);
    if (name != "accept" && name != "convert" && name != "reject" && name != "block") {
      r.error = "--action: '" + *action + "' is none of accept, convert, reject, block";
      return r;
    }
    if (name == "convert" && chain != chain::kForward) {
      r.error = "--action convert exists on the forward chain only";
      return r;
    }
    f.action = name;
    r.actionGiven = true;
  }
  return r;
}

std::string CheckServiceText(const std::string& text, const std::string& protocol,
                             const CServiceTable& table) {
  // The length is tested first so that std::stoul cannot overflow. "65535" passes, "70000" is over
  // the limit, and "000080" is refused for its six digits.
  if (AllDigits(text)) {
    if (text.size() > 5 || std::stoul(text) > 65535) return "the port " + text + " is above 65535";
    return {};
  }
  const auto* names = table.Table(protocol);
  // Names must match in letter case, "All" included. A protocol without a table accepts only "All"
  // or a number.
  if (text == "All" || (names && names->count(text))) return {};
  return "'" + text + "' is no " + Lower(protocol) + " service of the services file";
}

std::string DefaultActionText(uint16_t chain, uint16_t policy) {
  std::string name = ActionName(policy);
  // The policy chooser offers "convert" on the forward chain only.
  if (name == "convert" && chain != chain::kForward) return {};
  return name;
}
