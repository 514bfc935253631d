// A services file for tests, in a fresh temporary directory.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

// A services file in a fresh temporary directory, removed at the end.
class TempServicesFile {
 public:
  explicit TempServicesFile(const std::string& content);
  ~TempServicesFile();
  std::string Path() const { return m_file.string(); }
  std::vector<std::string> Paths() const { return {Path()}; }

 private:
  std::filesystem::path m_dir, m_file;
};

// A small services file used by the dialog tests.
extern const char* const kTestServices;

