// Log lines on standard error, one whole line at a time from any thread.
#pragma once
#include <string>
#include <string_view>

namespace corvaned {
void LogLine(const std::string& line);
// Text from a peer, made safe for one log line: bytes outside printable
// ASCII become \xNN.
std::string Printable(std::string_view text);
}  // namespace corvaned
