// The help that --help prints: for the tool and for each command.
#pragma once
#include <string>

std::string ToolHelp();
// Empty for a name that is no command.
std::string CommandHelp(const std::string& command);
