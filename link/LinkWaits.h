// How long the link waits for a peer, and who hears of a long wait. Every
// wait for a byte (connect, greeting, each reply) has its own limit, so a
// host that stops answering ends in the failure path of the step it was on.
#pragma once
#include <chrono>
#include <optional>
#include <string>

// Told while the link waits, a few times a second. The desktop shows a busy
// cursor and repaints; a Cancel ends the wait as if its time had run out.
class IWaitObserver {
 public:
  virtual ~IWaitObserver() = default;
  // waited: time since the wait began. False asks the link to give up.
  virtual bool StillWaiting(std::chrono::milliseconds waited) = 0;
  // The wait is over, however it ended.
  virtual void WaitEnded() = 0;
};

struct LinkWaits {
  static constexpr std::chrono::milliseconds kDefaultLimit{30000};
  std::chrono::milliseconds limit = kDefaultLimit;  // without a byte arriving
  IWaitObserver* observer = nullptr;                // none: nobody is told
};

// What a new link starts with; the desktop sets its limit from the settings
// file. A link without an observer of its own tells the toolkit's.
LinkWaits& DefaultLinkWaits();

// A limit typed in seconds ("30", "0.5"): above 0, at most a day.
std::optional<std::chrono::milliseconds> WaitLimitFromSeconds(const std::string& text);
