// Commands over many gateways at once (cli/FleetCommands.cpp).
#pragma once
#include <string>

class CommandContext;

// True when push goes to more than one gateway (or to --hosts), and for drift.
bool IsFleetRun(const CommandContext& ctx);
int RunFleetPush(CommandContext& ctx);
// The running program's own path, which runs each gateway.
std::string SelfPath();
