/*
 * Runs one command from its arguments to an exit status. Parsing comes first, then version and
 * help, then the operand count and the common options; the command function runs only when these
 * have passed. Message and trust objects are set up just before the command and last until its
 * output has been flushed.
 */
#include "cli/RunCli.h"

#include <cstddef>
#include <map>

#include "CorvaneVersion.h"
#include "app/ScopedHook.h"
#include "cli/CliTrust.h"
#include "cli/CommandContext.h"
#include "cli/ExitStatus.h"
#include "cli/HelpText.h"
#include "cli/TerminalMessages.h"

namespace {
struct CommandEntry {
  size_t minOperands;
  size_t maxOperands;
  int (*run)(CommandContext&);
};

// The largest size_t, so the test for too many operands can never be true.
constexpr size_t kAny = static_cast<size_t>(-1);

const std::map<std::string, CommandEntry>& Commands() {
  static const std::map<std::string, CommandEntry> table = {
      {"show", {1, 1, RunShow}},     {"list", {1, 2, RunList}},     {"masq", {1, 1, RunMasq}},
      {"pull", {2, 2, RunPull}},     {"push", {1, kAny, RunPush}},  {"add", {2, 2, RunAdd}},
      {"delete", {3, 3, RunDelete}}, {"policy", {3, 3, RunPolicy}}, {"script", {1, 1, RunScript}},
      {"trace", {2, 2, RunTrace}},   {"lint", {1, 1, RunLint}},
      {"diff", {1, 3, RunDiff}},     {"history", {1, 1, RunHistory}},
      {"revert", {2, 2, RunRevert}}, {"status", {1, 1, RunStatus}},
      {"drift", {1, kAny, RunDrift}},
  };
  return table;
}

// Puts the library's messages on the terminal while a command runs.
class MessagesOnTerminal {
 public:
  MessagesOnTerminal(std::ostream& err, bool yes) : m_box(err, yes) {}

 private:
  // The order of members matters: the hook is destroyed first and gives up its pointer while the
  // box still exists.
  TerminalMessages m_box;
  ScopedHook<IMessageBox*> m_installed{CurrentToolkit().messages, &m_box};
};

// What did not reach standard output (a full disk, say) makes the command
// fail: a script must not take a cut-off listing for a whole one.
int FlushOutput(std::ostream& out, std::ostream& err, int status) {
  // A write error may show only once the buffer is flushed, so the stream is tested afterwards. A
  // status that already reports a failure is kept.
  out.flush();
  if (out) return status;
  err << "corvane-cli: cannot write the output\n";
  return status == exitstatus::kSuccess ? exitstatus::kFailed : status;
}
}  // namespace

int RunCli(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err) {
  const ParseResult parsed = ParseCliArguments(argv);
  // Built before the parse result is tested, because usage errors are reported through it.
  CommandContext ctx(parsed.args, out, err);
  if (!parsed.Ok()) return ctx.UsageError(parsed.error);
  const CliArguments& args = parsed.args;
  if (args.version) {
    out << "corvane-cli " CORVANE_VERSION "\n";
    return FlushOutput(out, err, exitstatus::kSuccess);
  }
  if (args.help) {
    out << (args.command.empty() ? ToolHelp() : CommandHelp(args.command));
    return FlushOutput(out, err, exitstatus::kSuccess);
  }
  if (args.command.empty()) return ctx.UsageError("no command given");
  // at() throws for a name that is not in the table, so a command that the parser lets through
  // needs an entry there.
  const CommandEntry& entry = Commands().at(args.command);
  if (args.operands.size() < entry.minOperands) return ctx.UsageError("too few arguments");
  if (args.operands.size() > entry.maxOperands) return ctx.UsageError("too many arguments");
  if (const std::string bad = ctx.ReadCommonOptions(); !bad.empty()) return ctx.UsageError(bad);
  // This and the next object need names: unnamed temporaries would be destroyed before the command
  // runs.
  MessagesOnTerminal messages(err, args.yes);
  const CliTrust trust(args, err);
  // The command runs while the arguments are evaluated, so the flush comes after its last output.
  return FlushOutput(out, err, entry.run(ctx));
}
