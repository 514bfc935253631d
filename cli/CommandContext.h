// What every command works with: its arguments, the two output streams and
// the user's identity, gathered only when a command needs it.
#pragma once
#include <memory>
#include <ostream>
#include <string>

#include "cli/CliArguments.h"
#include "cli/GatewaySession.h"

class CommandContext {
 public:
  CommandContext(const CliArguments& arguments, std::ostream& output, std::ostream& errors)
      : args(arguments), out(output), err(errors) {}

  // Prints a usage error for the command and returns the usage exit status.
  int UsageError(const std::string& what) const;
  // The user name (--user, else CORVANE_USER) and the password
  // (CORVANE_PASSWORD, else asked on the terminal). Null after printing why
  // there is none.
  const Identity* RequireIdentity();

  const CliArguments& args;
  std::ostream& out;
  std::ostream& err;

 private:
  std::unique_ptr<Identity> m_identity;
};

// The commands; each returns the exit status.
int RunShow(CommandContext& ctx);
int RunList(CommandContext& ctx);
int RunMasq(CommandContext& ctx);
int RunPull(CommandContext& ctx);
int RunPush(CommandContext& ctx);
int RunAdd(CommandContext& ctx);
int RunDelete(CommandContext& ctx);
int RunPolicy(CommandContext& ctx);
int RunScript(CommandContext& ctx);
