/*
 * Maps counters to "1" or "0" in the file; any other value, or none, loads as off.
 */
#include "app/ViewSettings.h"

#include "app/IniSection.h"

void ViewSettings::Load(const std::string& iniPath) {
  counters = false;
  for (const auto& [key, value] : ReadIniSection(iniPath, kSection))
    if (key == "Counters") counters = value == "1";
}

bool ViewSettings::Save(const std::string& iniPath) const {
  // Replaces the whole section, so a new setting must be written here too.
  return WriteIniSection(iniPath, kSection, {{"Counters", counters ? "1" : "0"}});
}

ViewSettings& AppViewSettings() {
  static ViewSettings settings;
  return settings;
}
