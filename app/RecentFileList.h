// The toolkit profile's recent-file list: section "Recent File List", keys
// File1 to File4, in an INI file. Other sections of the file are kept.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

class RecentFileList {
 public:
  static constexpr size_t kSize = 4;
  static constexpr const char* kSection = "Recent File List";

  explicit RecentFileList(std::string iniPath) : m_path(std::move(iniPath)) {}

  void Load();
  // Writes the section back (creating the folder when needed); false when
  // the file cannot be written.
  bool Save() const;
  // Puts path first, removing an earlier mention, keeping at most 4.
  void Add(const std::string& path);
  const std::vector<std::string>& Files() const { return m_files; }

 private:
  std::string m_path;
  std::vector<std::string> m_files;
};
