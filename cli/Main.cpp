// corvane-cli: the Corvane client on the command line.
#include <iostream>

#include "cli/RunCli.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(true);
  return RunCli(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
