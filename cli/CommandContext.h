// What every command works with: its arguments, the two output streams and
// the user's identity, gathered only when a command needs it.
#pragma once
#include <memory>
#include <ostream>
#include <string>

#include "cli/CliArguments.h"
#include "cli/GatewaySession.h"
#include "link/LinkWaits.h"

enum class OutputFormat { kText, kJson };

class CommandContext {
 public:
  CommandContext(const CliArguments& arguments, std::ostream& output, std::ostream& errors)
      : args(arguments), out(output), err(errors) {}

  // Prints a usage error and a one-line hint; returns the usage exit status.
  int UsageError(const std::string& what) const;
  // Checks --timeout and --format; empty when they are usable, else what is wrong.
  std::string ReadCommonOptions();
  // The user name (--user, else CORVANE_USER) and the password
  // (CORVANE_PASSWORD, else asked on the terminal). Null after printing why
  // there is none.
  const Identity* RequireIdentity();
  // How sessions of this command wait and where they say why they failed.
  SessionSettings Session() { return {&err, waits}; }
  // The one line that says a command did what it was asked, unless --quiet.
  void Succeeded(const std::string& line) const;
  // A failure note on standard error: "what: why".
  void Note(const std::string& what, const std::string& why) const;

  const CliArguments& args;
  std::ostream& out;
  std::ostream& err;
  LinkWaits waits = DefaultLinkWaits();
  OutputFormat format = OutputFormat::kText;

 private:
  std::unique_ptr<Identity> m_identity;
};

// The commands; each returns the exit status.
int RunShow(CommandContext& ctx);
int RunList(CommandContext& ctx);
int RunMasq(CommandContext& ctx);
int RunStatus(CommandContext& ctx);
int RunPull(CommandContext& ctx);
int RunPush(CommandContext& ctx);
int RunAdd(CommandContext& ctx);
int RunDelete(CommandContext& ctx);
int RunPolicy(CommandContext& ctx);
int RunScript(CommandContext& ctx);
int RunTrace(CommandContext& ctx);
int RunLint(CommandContext& ctx);
int RunDiff(CommandContext& ctx);
int RunHistory(CommandContext& ctx);
int RunRevert(CommandContext& ctx);
int RunDrift(CommandContext& ctx);

// The difference as diff prints it: its lines, or one JSON document.
struct FirewallDiff;
void PrintDifference(CommandContext& ctx, const std::string& from, const std::string& to,
                     const FirewallDiff& diff);
