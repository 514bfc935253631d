// Set once when the daemon is asked to stop; waits end early when it is.
#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace corvaned {
class StopSignal {
 public:
  void Raise() {
    {
      const std::lock_guard lock(m_mutex);
      m_raised = true;
    }
    m_cv.notify_all();
  }
  bool Raised() {
    const std::lock_guard lock(m_mutex);
    return m_raised;
  }
  // True when the wait ended because of the signal.
  template <class Duration>
  bool WaitFor(Duration d) {
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, d, [this] { return m_raised; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_raised = false;
};
}  // namespace corvaned
