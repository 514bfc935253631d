// The add command's options turned into the rule dialog's form values, so
// the entry is then built by the very conversion that the dialog runs.
#pragma once
#include <cstdint>
#include <string>

#include "cli/CliArguments.h"
#include "editor/CRuleForm.h"

struct RuleOptions {
  RuleFormValues form;
  bool actionGiven = false;  // else the chain's policy, as a new rule in the dialog
  std::string error;         // empty when the options are usable
};

// chain decides whether "convert" is an action on offer (forward only).
RuleOptions RuleOptionsFromArguments(const CliArguments& args, uint16_t chain);

// Empty when text names a service of the protocol in table or is a port
// number; else what is wrong.
std::string CheckServiceText(const std::string& text, const std::string& protocol,
                             const CServiceTable& table);

// The action a new rule starts with: the chain's policy, as the rule view's
// policy chooser shows it; empty when the chooser could not show it.
std::string DefaultActionText(uint16_t chain, uint16_t policy);
