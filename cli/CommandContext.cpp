/*
 * Holds what the commands share: common options, the user's identity and the message helpers.
 * ReadCommonOptions has to run before a session is opened or a result printed, since it moves
 * waits and format away from their defaults. RequireIdentity gathers the user and password once
 * and then hands out the same object, which the context owns.
 */
#include "cli/CommandContext.h"

#include <cstdlib>

#include "base/Utf8.h"
#include "cli/CliTrust.h"
#include "cli/ExitStatus.h"
#include "cli/PasswordPrompt.h"
#include "link/CIdentityDlg.h"

int CommandContext::UsageError(const std::string& what) const {
  err << "corvane-cli: " << what << '\n';
  err << "see corvane-cli " << (args.command.empty() ? "" : args.command + " ") << "--help\n";
  return exitstatus::kUsage;
}

std::string CommandContext::ReadCommonOptions() {
  if (std::string bad = CheckTrustOptions(args); !bad.empty()) return bad;
  if (const auto t = args.Get("timeout")) {
    const auto limit = WaitLimitFromSeconds(*t);
    if (!limit) return "--timeout: '" + *t + "' is no number of seconds from above 0 to 86400";
    waits.limit = *limit;
  }
  if (args.lockStep) waits.extensions = false;
  if (const auto f = args.Get("format")) {
    if (*f == "json")
      format = OutputFormat::kJson;
    else if (*f != "text")
      return "--format: '" + *f + "' is neither text nor json";
  }
  return {};
}

void CommandContext::Succeeded(const std::string& line) const {
  if (!args.quiet) out << line << '\n';
}

void CommandContext::Note(const std::string& what, const std::string& why) const {
  if (!why.empty()) err << what << ": " << why << '\n';
}

const Identity* CommandContext::RequireIdentity() {
  if (m_identity) return m_identity.get();
  auto id = std::make_unique<Identity>();
  if (const auto user = args.Get("user")) {
    // --user wins even when its value is empty: --user= does not fall back to CORVANE_USER but is
    // refused below as no user name.
    id->user = *user;
  } else if (const char* env = std::getenv("CORVANE_USER")) {
    id->user = env;
  }
  if (id->user.empty()) {
    UsageError("no user name: give --user NAME or set CORVANE_USER");
    return nullptr;
  }
  if (Utf8Length(id->user) > CIdentityDlg::kMaxUser) {
    UsageError("the user name is longer than 30 characters");
    return nullptr;
  }
  // A variable that is set but empty still counts as the password, so the prompt appears only when
  // it is not set at all.
  if (const char* env = std::getenv("CORVANE_PASSWORD")) {
    id->password = env;
  } else if (auto typed = PromptPassword("Password for " + id->user + ": ")) {
    id->password = std::move(*typed);
  } else {
    UsageError("no password: set CORVANE_PASSWORD or run on a terminal to type it");
    return nullptr;
  }
  if (Utf8Length(id->password) > CIdentityDlg::kMaxPassword) {
    UsageError("the password is longer than 128 characters");
    return nullptr;
  }
  // Stored only after every check has passed, so a failed call leaves m_identity null and a later
  // one starts afresh.
  m_identity = std::move(id);
  return m_identity.get();
}
