/*
 * Resets the shared link waits to their defaults before reading the profile, so a key that is
 * missing leaves no earlier setting behind.
 */
#include "ui/WaitSettings.h"

#include "app/IniSection.h"
#include "link/LinkWaits.h"

void LoadWaitSettings(const std::string& iniPath) {
  LinkWaits& waits = DefaultLinkWaits();
  waits.limit = LinkWaits::kDefaultLimit;
  waits.extensions = true;
  for (const auto& [key, value] : ReadIniSection(iniPath, kConnectionSection)) {
    if (key == kTimeoutKey)
      waits.limit = WaitLimitFromSeconds(value).value_or(LinkWaits::kDefaultLimit);
    if (key == kExtensionsKey) waits.extensions = value != "0";
  }
}
