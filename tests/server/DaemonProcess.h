// Runs the corvaned binary to its end, as a user runs it from a shell.
#pragma once
#include <string>
#include <vector>

struct DaemonRun {
  int status = -1;  // exit status; -1 when it did not exit normally
  std::string err;  // what it wrote to standard error
};

// input is fed to its standard input, which then ends.
DaemonRun RunCorvanedToEnd(const std::vector<std::string>& args, const std::string& input = {});

// The same on a terminal (a pseudo-terminal as standard input, output and
// error), typing each line of `lines` once the program asked for it; err
// holds all the terminal showed.
DaemonRun RunCorvanedOnTerminal(const std::vector<std::string>& args,
                                const std::vector<std::string>& lines);
