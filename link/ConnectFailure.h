// The message of a connection that could not be made, in one wording for
// the desktop and corvane-cli alike.
#pragma once
#include <string>

// 63000 "Unable to connect to host" and, on a line of its own, the host as
// the user typed it and why ("gw:9501: Connection refused", "10.0.0.9: no
// answer within 30 s", "nosuch: Name or service not known"); without a
// reason, 63000 alone.
std::string UnableToConnectText(const std::string& host, const std::string& why);
