// Reading the operands of the commands: chains and actions by name, rule
// numbers, host names as the "Connect to" dialog takes them.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

// "forward", "output", "input", any letter case.
std::optional<uint16_t> ParseChainName(const std::string& text);
// "accept", "convert", "reject", "block", any letter case: the action flags.
std::optional<uint16_t> ParseActionName(const std::string& text);
// Decimal digits only; nullopt for anything else or a number beyond 32 bits.
std::optional<unsigned> ParseRuleNumber(const std::string& text);
// Empty when HOST[:PORT] fits the "Connect to" field and its port is one,
// else what is wrong.
std::string CheckHostName(const std::string& host);
// A document file by its name (it ends in .cvn or names a directory), else a
// gateway; host names never hold a slash.
bool NamesDocument(const std::string& operand);
