// Look-ups that never hold up the user interface. Reverse: each address is
// looked up once on a worker thread and its answer, a name or none, kept for
// a few minutes. Until the answer is there the caller gets none (a rule line
// shows the address), and onArrived is called, on the worker thread, once a
// burst of answers is in; the desktop then redraws its lists once. Forward:
// the caller needs the answer, so it waits for it, but on a worker thread of
// the look-up's own, telling the toolkit's wait observer meanwhile (the
// desktop's busy window, whose Cancel gives up on the name).
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/Toolkit.h"

class ResolverCache : public IResolver {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::minutes kKeep{5};

  // inner answers the look-ups; it must be safe to call from another thread
  // and outlive a look-up still under way when the cache goes (the system's
  // resolver does). now is the time source, replaceable in tests.
  explicit ResolverCache(IResolver& inner, std::function<Clock::time_point()> now = Clock::now);
  // Does not wait for a look-up under way (a silent name server can take
  // many seconds); its answer is dropped.
  ~ResolverCache() override;
  ResolverCache(const ResolverCache&) = delete;
  ResolverCache& operator=(const ResolverCache&) = delete;

  // Once this returns, the previous onArrived is not running and never runs again.
  void SetOnArrived(std::function<void()> onArrived);

  // Without a wait observer in the toolkit, on the caller's thread.
  std::optional<HostRecord> ByName(const std::string& name) override;
  std::optional<HostRecord> ByNameFor(const std::string& name, const void* owner) override;
  // Of the last forward look-up on this thread; "the look-up was cancelled"
  // when the observer gave up on it.
  std::string LastError() const override;
  // The kept answer; none while it is asked for (the look-up is then queued).
  std::optional<std::string> ByAddress(const IPv4& address) override;

 private:
  struct Shared;
  std::shared_ptr<Shared> m_shared;  // also held by the worker thread
};
