// Reading a password from a terminal with echo switched off; echo comes back
// however the read ends, an interrupt included.
#pragma once
#include <optional>
#include <string>

// Writes prompt to outFd and reads one line from the terminal inFd with echo
// off. nullopt when inFd is no terminal or nothing could be read.
std::optional<std::string> ReadPasswordWithoutEcho(int inFd, int outFd, const std::string& prompt);
