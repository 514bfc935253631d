// The desktop's view choices kept in corvane.ini, section "Settings": one
// set for the whole program, read at start and written when they change.
#pragma once
#include <string>

struct ViewSettings {
  static constexpr const char* kSection = "Settings";
  // View > Counters: the packets and bytes columns of the rule lists.
  bool counters = false;

  void Load(const std::string& iniPath);
  bool Save(const std::string& iniPath) const;
};

// The program's one set.
ViewSettings& AppViewSettings();
