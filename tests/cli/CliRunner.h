// Runs the corvane-cli binary as a separate process and collects what it
// printed and how it ended.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace clitest {
struct CliResult {
  int status = -1;  // exit status; -1 when it did not exit normally
  std::string out;
  std::string err;
};

struct CliRun {
  std::vector<std::string> args;
  // Set on top of this process's environment, after CORVANE_* were removed;
  // XDG_CONFIG_HOME is a folder that does not exist unless set here.
  std::map<std::string, std::string> env;
  std::string workDir;         // empty: the current directory
  std::string outputPath;      // empty: standard output is collected in out
  bool detachTerminal = true;  // run in a new session, with no terminal to ask on
};

CliResult RunCorvaneCli(const CliRun& run);
// Without a user or password unless env gives them, in a new session.
CliResult RunCorvaneCli(std::vector<std::string> args, std::map<std::string, std::string> env = {});

// The lines of a text, without their line feeds.
std::vector<std::string> Lines(const std::string& text);

// A temporary directory, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return m_path; }
  std::string File(const std::string& name) const { return m_path + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;

 private:
  std::string m_path;
};
}  // namespace clitest
