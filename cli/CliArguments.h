// The command line of corvane-cli: a command, its operands and the options,
// which may stand anywhere after the program name ("--" ends the options).
#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

struct CliArguments {
  std::string command;                         // empty when none was given
  std::vector<std::string> operands;           // after the command, in order
  std::map<std::string, std::string> options;  // long name without "--" to its value
  bool help = false;
  bool version = false;
  bool yes = false;
  bool quiet = false;  // no line on success
  bool lockStep = false;  // the request-by-request protocol even where the extension is offered
  bool counters = false;  // list: each rule's packets and bytes as two more columns
  bool showDiff = false;  // push: first what the push changes on each host
  bool dryRun = false;    // push: only that; nothing is uploaded
  bool keepGoing = false;  // push to many: start the rest after a gateway failed
  bool acceptNew = false;  // trust a gateway's key on first use without asking
  bool clear = false;      // no TLS, even with a gateway known to offer it

  bool Has(const std::string& name) const { return options.count(name) != 0; }
  std::optional<std::string> Get(const std::string& name) const;
};

struct ParseResult {
  CliArguments args;
  std::string error;  // empty on success; otherwise what was wrong, for a usage message
  bool Ok() const { return error.empty(); }
};

// args excludes the program name.
ParseResult ParseCliArguments(const std::vector<std::string>& args);

// The commands that exist, in the order the help lists them.
const std::vector<std::string>& CliCommands();
bool IsCliCommand(const std::string& name);
