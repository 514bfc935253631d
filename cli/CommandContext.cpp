#include "cli/CommandContext.h"

#include <cstdlib>

#include "cli/ExitStatus.h"
#include "cli/HelpText.h"
#include "cli/PasswordPrompt.h"
#include "link/CIdentityDlg.h"

int CommandContext::UsageError(const std::string& what) const {
  err << "corvane-cli: " << what << '\n';
  if (!args.command.empty()) {
    err << "Usage: " << CommandSynopsis(args.command) << '\n'
        << "Try 'corvane-cli " << args.command << " --help'.\n";
  } else {
    err << "Try 'corvane-cli --help'.\n";
  }
  return exitstatus::kUsage;
}

const Identity* CommandContext::RequireIdentity() {
  if (m_identity) return m_identity.get();
  auto id = std::make_unique<Identity>();
  if (const auto user = args.Get("user")) {
    id->user = *user;
  } else if (const char* env = std::getenv("CORVANE_USER")) {
    id->user = env;
  }
  if (id->user.empty()) {
    UsageError("no user name: give --user NAME or set CORVANE_USER");
    return nullptr;
  }
  if (id->user.size() > CIdentityDlg::kMaxUser) {
    UsageError("the user name is longer than 30 characters");
    return nullptr;
  }
  if (const char* env = std::getenv("CORVANE_PASSWORD")) {
    id->password = env;
  } else if (auto typed = PromptPassword("Password for " + id->user + ": ")) {
    id->password = std::move(*typed);
  } else {
    UsageError("no password: set CORVANE_PASSWORD or run on a terminal to type it");
    return nullptr;
  }
  if (id->password.size() > CIdentityDlg::kMaxPassword) {
    UsageError("the password is longer than 128 characters");
    return nullptr;
  }
  m_identity = std::move(id);
  return m_identity.get();
}
