/*
 * Restores the default wait limit, then applies the timeout entries in order, so the last one
 * decides.
 */
#include "ui/WaitSettings.h"

#include "app/IniSection.h"
#include "link/LinkWaits.h"

void LoadWaitSettings(const std::string& iniPath) {
  DefaultLinkWaits().limit = LinkWaits::kDefaultLimit;
  for (const auto& [key, value] : ReadIniSection(iniPath, kConnectionSection))
    if (key == kTimeoutKey)
      DefaultLinkWaits().limit = WaitLimitFromSeconds(value).value_or(LinkWaits::kDefaultLimit);
}
