// One section of an INI file (the program's corvane.ini): its key=value
// lines read, or the section replaced whole while every other section of
// the file stays as it is.
#pragma once
#include <string>
#include <utility>
#include <vector>

using IniEntries = std::vector<std::pair<std::string, std::string>>;

// The section's entries in file order; none when the file or section is missing.
IniEntries ReadIniSection(const std::string& path, const std::string& section);
// Writes the section at the file's end (creating the folder when needed);
// false when the file cannot be written, which leaves it as it was.
bool WriteIniSection(const std::string& path, const std::string& section,
                     const IniEntries& entries);
