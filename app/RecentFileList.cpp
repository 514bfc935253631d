/*
 * Keeps the newest path first in memory and maps positions to numbered keys: m_files[0] is File1.
 */
#include "app/RecentFileList.h"

#include <algorithm>

#include "app/IniSection.h"

void RecentFileList::Load() {
  m_files.clear();
  // Slots put the entries in key order whatever their order in the file; a missing number leaves
  // an empty slot, which is then left out.
  std::vector<std::string> slots(kSize);
  for (const auto& [key, value] : ReadIniSection(m_path, kSection))
    for (size_t i = 0; i < kSize; ++i)
      if (key == "File" + std::to_string(i + 1)) slots[i] = value;
  for (const std::string& s : slots)
    if (!s.empty()) m_files.push_back(s);
}

bool RecentFileList::Save() const {
  IniEntries entries;
  for (size_t i = 0; i < m_files.size(); ++i)
    entries.emplace_back("File" + std::to_string(i + 1), m_files[i]);
  return WriteIniSection(m_path, kSection, entries);
}

void RecentFileList::Add(const std::string& path) {
  m_files.erase(std::remove(m_files.begin(), m_files.end(), path), m_files.end());
  m_files.insert(m_files.begin(), path);
  if (m_files.size() > kSize) m_files.resize(kSize);
}
