/*
 * Reads lines of pattern, user and password into a list kept in file order, then searches that
 * list for the identity of a host. Load checks the file's owner and mode before reading it and
 * passes the text to Parse, which appends: entries read before a bad line stay in the list.
 */
#include "cli/Credentials.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "base/FileIO.h"

bool Credentials::Load(const std::string& path, std::string& why) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    why = path + ": no such file";
    return false;
  }
  // 077 covers all permission bits of group and others, so modes 0600 and 0400 pass while 0640 is
  // refused.
  if (st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    why = path + ": refused, it must be yours and readable by you alone (chmod 600 " + path + ")";
    return false;
  }
  std::string text;
  if (ReadWholeFile(path, text, why) != FileRead::kOk) return false;
  if (!Parse(text, why)) {
    why = path + ": " + why;
    return false;
  }
  return true;
}

bool Credentials::Parse(const std::string& text, std::string& why) {
  std::istringstream in(text);
  std::string line;
  for (size_t number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    Entry e;
    if (!(words >> e.pattern) || e.pattern[0] == '#') continue;
    words >> e.id.user >> std::ws;
    // std::ws drops the blanks before the password and getline takes all the rest, so the password
    // may itself contain spaces.
    std::getline(words, e.id.password);
    if (e.id.user.empty() || e.id.password.empty()) {
      why = "line " + std::to_string(number) + ": PATTERN USER PASSWORD";
      return false;
    }
    m_entries.push_back(std::move(e));
  }
  return true;
}

std::optional<Identity> Credentials::For(const std::string& host, const std::string& group) const {
  // The outer loop runs over the patterns, so a host's own line wins over "*" wherever the two
  // stand in the file. Among lines with the same pattern the first one wins.
  for (const std::string& pattern : {host, group.empty() ? std::string() : "[" + group + "]",
                                     std::string("*")}) {
    if (pattern.empty()) continue;
    for (const Entry& e : m_entries)
      if (e.pattern == pattern) return e.id;
  }
  return std::nullopt;
}

std::string DefaultCredentialsPath() {
  // An empty XDG_CONFIG_HOME is treated like an unset one.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
    return std::string(config) + "/corvane/credentials";
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.config/corvane/credentials";
}
