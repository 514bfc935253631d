// How long the desktop waits for a silent server: "Timeout=SECONDS" in the
// "Connection" section of corvane.ini (default 30; a value that is no number
// of seconds keeps the default); "Extensions=0" there has every connection
// speak lock-step, even to a daemon that offers more.
#pragma once
#include <string>

constexpr const char* kConnectionSection = "Connection";
constexpr const char* kTimeoutKey = "Timeout";
constexpr const char* kExtensionsKey = "Extensions";

// Sets DefaultLinkWaits() from the profile, for the links made after.
void LoadWaitSettings(const std::string& iniPath);
