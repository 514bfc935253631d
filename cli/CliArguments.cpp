/*
 * Turns the argument list into a command, operands and options in one pass from left to right,
 * stopping at the first error. Two tables drive it: one names the options that take a value and
 * the commands each belongs to, the other maps switches to bool members of CliArguments. Whether
 * the options suit the command is checked only after the pass, because the command may stand after
 * them.
 */
#include "cli/CliArguments.h"

#include <algorithm>

namespace {
// Options that take a value, and the commands (if any) they belong to.
struct ValueOption {
  const char* name;
  std::vector<const char*> commands;  // empty: every command
};
// Built on first use and not changed afterwards, so the pointers FindValueOption returns into it
// stay valid.
const std::vector<ValueOption>& ValueOptions() {
  static const std::vector<ValueOption> options = {
      {"user", {}},
      {"timeout", {}},
      {"fingerprint", {}},
      {"format", {"list", "show", "masq", "trace", "lint", "diff", "history", "revert", "status", "push", "drift"}},
      {"hosts", {"push", "drift"}},
      {"group", {"push", "drift"}},
      {"jobs", {"push", "drift"}},
      {"canary", {"push"}},
      {"credentials", {"push", "drift"}},
      {"src", {"add", "trace"}},
      {"src-host", {"add"}},
      {"dst", {"add", "trace"}},
      {"dst-host", {"add"}},
      {"proto", {"add", "trace"}},
      {"src-service", {"add"}},
      {"dst-service", {"add"}}, {"action", {"add"}},
  };
  return options;
}

// Options without a value.
struct FlagOption {
  const char* shortName;  // nullptr: none
  const char* longName;
  // A pointer to member lets the parser set whichever switch matched with one assignment; a
  // further switch needs only a table row and a bool.
  bool CliArguments::*field;
};
constexpr FlagOption kFlags[] = {
    {"-h", "--help", &CliArguments::help},      {nullptr, "--version", &CliArguments::version},
    {"-y", "--yes", &CliArguments::yes},        {"-q", "--quiet", &CliArguments::quiet},
    {nullptr, "--counters", &CliArguments::counters},
    {nullptr, "--diff", &CliArguments::showDiff},     {nullptr, "--dry-run", &CliArguments::dryRun},
    {nullptr, "--lock-step", &CliArguments::lockStep},
    {nullptr, "--keep-going", &CliArguments::keepGoing},
    {nullptr, "--accept-new", &CliArguments::acceptNew}, {nullptr, "--clear", &CliArguments::clear},
};

const FlagOption* FindFlag(const std::string& arg) {
  for (const FlagOption& f : kFlags)
    if (arg == f.longName || (f.shortName && arg == f.shortName)) return &f;
  return nullptr;
}

const ValueOption* FindValueOption(const std::string& name) {
  for (const ValueOption& o : ValueOptions())
    if (name == o.name) return &o;
  return nullptr;
}

// "the add command", "the list, show and masq commands"
std::string CommandsText(const std::vector<const char*>& commands) {
  std::string text = "the ";
  for (size_t i = 0; i < commands.size(); ++i) {
    // i + 1 == commands.size() marks the last name: push and drift give "the push and drift
    // commands", while a single name gets no separator at all.
    if (i > 0) text += i + 1 == commands.size() ? " and " : ", ";
    text += commands[i];
  }
  return text + (commands.size() == 1 ? " command" : " commands");
}

// Returns the text of the first misfit found, or an empty string when everything fits, which
// ParseResult::Ok reads as success.
std::string CheckOptionsFitCommand(const CliArguments& a) {
  for (const auto& [name, value] : a.options) {
    const ValueOption* o = FindValueOption(name);
    if (!o || o->commands.empty()) continue;
    bool fits = false;
    for (const char* c : o->commands) fits = fits || a.command == c;
    // Without a command there is nothing to compare with, so a value option passes here.
    if (!fits && !a.command.empty())
      return "option --" + name + " belongs to " + CommandsText(o->commands);
  }
  if (a.counters && a.command != "list") return "option --counters belongs to the list command";
  if (a.showDiff && a.command != "push") return "option --diff belongs to the push command";
  if (a.dryRun && a.command != "push") return "option --dry-run belongs to the push command";
  if (a.keepGoing && a.command != "push") return "option --keep-going belongs to the push command";
  if (a.Has("src") && a.Has("src-host")) return "--src and --src-host exclude each other";
  if (a.Has("dst") && a.Has("dst-host")) return "--dst and --dst-host exclude each other";
  return {};
}
}  // namespace

std::optional<std::string> CliArguments::Get(const std::string& name) const {
  const auto it = options.find(name);
  if (it == options.end()) return std::nullopt;
  return it->second;
}

const std::vector<std::string>& CliCommands() {
  static const std::vector<std::string> names = {"show",   "list",   "masq",   "pull",
                                                 "push",   "add",    "delete", "policy",
                                                 "script", "trace",  "lint",
                                                 "diff",   "history", "revert", "status", "drift"};
  return names;
}

bool IsCliCommand(const std::string& name) {
  const auto& c = CliCommands();
  return std::find(c.begin(), c.end(), name) != c.end();
}

ParseResult ParseCliArguments(const std::vector<std::string>& args) {
  ParseResult r;
  CliArguments& a = r.args;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" is too short to be an option, so it counts as a command or operand, as does
    // everything after "--".
    const bool looksLikeOption = !optionsEnded && arg.size() > 1 && arg[0] == '-';
    if (!looksLikeOption) {
      if (a.command.empty()) {
        if (!IsCliCommand(arg)) {
          r.error = "unknown command '" + arg + "'";
          return r;
        }
        // The first argument that is not an option becomes the command; the later ones are
        // operands, even when they spell a command's name.
        a.command = arg;
      } else {
        a.operands.push_back(arg);
      }
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (const FlagOption* flag = FindFlag(arg)) {
      a.*(flag->field) = true;
      continue;
    }
    // Short switches match only as a whole, so -yq is refused here and not read as -y -q. An
    // operand that starts with a single dash has to follow "--".
    if (arg.rfind("--", 0) != 0) {
      r.error = "unknown option '" + arg + "'";
      return r;
    }
    std::string name = arg.substr(2);
    std::optional<std::string> value;
    // Only the first '=' splits: --user=a=b gives the name user and the value a=b. --user= gives
    // an empty value, which still counts as given.
    if (const size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.erase(eq);
    }
    // Tested before the table lookup, so the user gets this advice and not the plain unknown
    // option message.
    if (name == "password") {
      r.error =
          "the password is never taken from the command line; "
          "set CORVANE_PASSWORD or type it when asked";
      return r;
    }
    // A switch written with a value ends here too: --yes=1 does not match --yes in kFlags, and yes
    // takes no value in the other table.
    if (!FindValueOption(name)) {
      r.error = "unknown option '--" + name + "'";
      return r;
    }
    if (!value) {
      if (i + 1 >= args.size()) {
        r.error = "option --" + name + " needs a value";
        return r;
      }
      // The next argument is taken as it stands, even if it starts with a dash. Advancing i keeps
      // the loop from reading it a second time.
      value = args[++i];
    }
    // A repeated value option is an error because the two values could disagree; a repeated switch
    // merely sets the same bool again.
    if (a.Has(name)) {
      r.error = "option --" + name + " given twice";
      return r;
    }
    a.options[name] = *value;
  }
  r.error = CheckOptionsFitCommand(a);
  return r;
}
