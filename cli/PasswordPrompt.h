// Asks for the password on the controlling terminal with echo switched off.
#pragma once
#include <optional>
#include <string>

// Writes prompt to the terminal and reads one line; nullopt when there is no
// terminal to ask on or reading fails.
std::optional<std::string> PromptPassword(const std::string& prompt);
