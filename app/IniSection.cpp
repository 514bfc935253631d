/*
 * Goes through the file line by line with a running section name, which changes only at a heading
 * line and is empty before the first. The writer copies every line outside the wanted section and
 * then appends that section anew.
 */
#include "app/IniSection.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/FileIO.h"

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

IniEntries ReadIniSection(const std::string& path, const std::string& wanted) {
  IniEntries entries;
  std::ifstream in(path);
  std::string line, section;
  while (std::getline(in, line)) {
    if (IsSectionLine(line, &section) || section != wanted) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // Split at the first '=', so "a = b=c" gives the key "a" and the value "b=c".
    entries.emplace_back(Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)));
  }
  return entries;
}

bool WriteIniSection(const std::string& path, const std::string& wanted,
                     const IniEntries& entries) {
  std::ifstream in(path);
  std::ostringstream out;
  std::string line, section;
  while (std::getline(in, line)) {
    // A section that occurs twice is dropped in both places and comes back as one.
    if (IsSectionLine(line, &section) && section == wanted) continue;
    if (section == wanted) continue;
    out << line << '\n';
  }
  in.close();
  out << '[' << wanted << "]\n";
  for (const auto& [key, value] : entries) out << key << '=' << value << '\n';
  std::error_code ec;
  const std::filesystem::path p(path);
  // A folder that cannot be made shows up as the failed write below, so ec is not looked at.
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
  // Replaced whole, so a failed write never loses the file's other sections.
  std::string error;
  return WriteFileAtomically(path, out.str(), 0644, error);
}
