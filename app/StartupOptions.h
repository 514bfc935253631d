// What corvane answers from its command line before any window opens, so
// that --help and --version work without a display.
#pragma once
#include <optional>
#include <string>
#include <vector>

// The text to print when the only argument is --help, -h or --version;
// nothing otherwise: the command line is then a document's path.
std::optional<std::string> StartupInfoText(const std::vector<std::string>& args);
