// corvane-cli from its arguments (without the program name) to its exit
// status. Messages of the library go to err as bare catalogue texts.
#pragma once
#include <ostream>
#include <string>
#include <vector>

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
