// How long the link waits for a peer, and who hears of a long wait. Every
// exchange (connect, greeting, each reply) must end within its own limit,
// counted from when the wait for it began, however the bytes trickle in; a
// listing as a whole has a limit that grows with its entries. So a host that
// stops answering, or answers a byte at a time, ends in the failure path of
// the step it was on.
#pragma once
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "app/Toolkit.h"

struct LinkWaits {
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kDefaultLimit{30000};
  // A listing may take the limit once, and a tenth of it more for each
  // entry that arrived: enough for a round trip per entry on a slow link,
  // while a peer that sends each entry just within the limit is cut off.
  static constexpr int kEntriesPerLimit = 10;

  std::chrono::milliseconds limit = kDefaultLimit;  // for each reply, whole
  IWaitObserver* observer = nullptr;                // none: nobody is told
  std::string host{};                               // told to the observer
  const void* owner = nullptr;                      // told to the observer
  // False: speak lock-step even to a daemon that offers the extension
  // (corvane-cli --lock-step, [Connection] Extensions=0). Kept here, as it
  // comes from the same settings and every new link starts with both.
  bool extensions = true;

  // How long a listing may take once `entries` of it have arrived.
  std::chrono::milliseconds ListingLimit(size_t entries) const {
    return limit + limit * static_cast<long long>(entries) / kEntriesPerLimit;
  }
};

// "30 s", "400 ms": a limit as the failure texts name it.
std::string LimitText(std::chrono::milliseconds limit);

// What a new link starts with; the desktop sets its limit from the settings
// file. A link without an observer of its own tells the toolkit's.
LinkWaits& DefaultLinkWaits();

// A limit typed in seconds ("30", "0.5"): above 0, at most a day.
std::optional<std::chrono::milliseconds> WaitLimitFromSeconds(const std::string& text);
