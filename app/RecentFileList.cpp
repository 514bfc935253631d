#include "app/RecentFileList.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/AtomicFile.h"

namespace {
std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  const size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

bool IsSectionLine(const std::string& line, std::string* name) {
  const std::string t = Trim(line);
  if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
  if (name) *name = t.substr(1, t.size() - 2);
  return true;
}
}  // namespace

void RecentFileList::Load() {
  m_files.clear();
  std::ifstream in(m_path);
  std::string line, section;
  std::vector<std::string> slots(kSize);
  while (std::getline(in, line)) {
    if (IsSectionLine(line, &section)) continue;
    if (section != kSection) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = Trim(line.substr(0, eq));
    for (size_t i = 0; i < kSize; ++i)
      if (key == "File" + std::to_string(i + 1)) slots[i] = Trim(line.substr(eq + 1));
  }
  for (const std::string& s : slots)
    if (!s.empty()) m_files.push_back(s);
}

bool RecentFileList::Save() const {
  // Keep every other section as it is.
  std::ifstream in(m_path);
  std::ostringstream rest;
  std::string line, section;
  while (std::getline(in, line)) {
    if (IsSectionLine(line, &section) && section == kSection) continue;
    if (section == kSection) continue;
    rest << line << '\n';
  }
  in.close();
  std::error_code ec;
  const std::filesystem::path p(m_path);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
  std::ostringstream out;
  out << rest.str();
  out << '[' << kSection << "]\n";
  for (size_t i = 0; i < m_files.size(); ++i) out << "File" << (i + 1) << '=' << m_files[i] << '\n';
  // Replaced whole, so a failed write never loses the file's other sections.
  std::string error;
  return WriteFileAtomically(m_path, out.str(), 0644, error);
}

void RecentFileList::Add(const std::string& path) {
  m_files.erase(std::remove(m_files.begin(), m_files.end(), path), m_files.end());
  m_files.insert(m_files.begin(), path);
  if (m_files.size() > kSize) m_files.resize(kSize);
}
