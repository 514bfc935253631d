/*
 * Answers reverse look-ups from a cache that one worker thread fills, and runs each forward
 * look-up on a thread of its own when a wait observer is there to be told. ByAddress queues an
 * address, Work resolves and stores it, and onArrived runs when the queue has emptied. The threads
 * are detached, so the state they share with the cache is held by shared pointers and outlives it
 * if need be. One mutex guards the answers, the queue and the stop flag, a second one the
 * callback.
 */
#include "app/ResolverCache.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

struct ResolverCache::Shared {
  struct Answer {
    std::optional<std::string> name;
    Clock::time_point at;
  };

  Shared(IResolver& r, std::function<Clock::time_point()> clock)
      : inner(r), now(std::move(clock)) {}
  void Work();

  IResolver& inner;
  const std::function<Clock::time_point()> now;
  std::mutex mutex;
  std::condition_variable wake;
  std::map<IPv4, Answer> answers;
  std::deque<IPv4> queue;  // asked for, not yet answered
  bool stop = false;
  // Held while onArrived runs, so that replacing it waits for the call.
  std::mutex arrivedMutex;
  std::function<void()> onArrived;
};

void ResolverCache::Shared::Work() {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    // The condition is tested before sleeping, so an address queued while the worker was busy is
    // not missed.
    wake.wait(lock, [this] { return stop || !queue.empty(); });
    if (stop) return;
    const IPv4 address = queue.front();
    // Released during the look-up, as ByAddress takes the same mutex and would otherwise block its
    // caller for as long as the name server is silent. The address stays at the front of the queue
    // meanwhile, which keeps ByAddress from queuing it twice.
    lock.unlock();
    std::optional<std::string> name = inner.ByAddress(address);
    lock.lock();
    if (stop) return;
    answers[address] = {std::move(name), now()};
    queue.pop_front();
    if (!queue.empty()) continue;
    // Released before the callback, which may well call ByAddress and would then lock this mutex a
    // second time.
    lock.unlock();
    {
      // The callback must not call SetOnArrived or destroy the cache: both lock arrivedMutex,
      // which this thread already holds.
      std::lock_guard<std::mutex> calling(arrivedMutex);
      if (onArrived) onArrived();
    }
    lock.lock();
  }
}

ResolverCache::ResolverCache(IResolver& inner, std::function<Clock::time_point()> now)
    : m_shared(std::make_shared<Shared>(inner, std::move(now))) {
  // The thread captures the shared state, not this, so it can finish a look-up after the cache is
  // gone.
  std::thread([shared = m_shared] { shared->Work(); }).detach();
}

ResolverCache::~ResolverCache() {
  // Comes first because it waits for a callback in progress; after it, nothing the callback refers
  // to is used by the worker.
  SetOnArrived(nullptr);
  {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    // Set under the mutex so that the worker cannot test the flag, miss the change and then sleep
    // through the notification.
    m_shared->stop = true;
  }
  m_shared->wake.notify_all();
}

void ResolverCache::SetOnArrived(std::function<void()> onArrived) {
  std::lock_guard<std::mutex> calling(m_shared->arrivedMutex);
  m_shared->onArrived = std::move(onArrived);
}

namespace {
thread_local std::string t_lastError;

// How often a forward look-up that takes long tells the observer.
constexpr std::chrono::milliseconds kSlice{100};

// A forward look-up on its own thread and, once there, its answer.
struct ForwardLookUp {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::optional<HostRecord> answer;
  std::string error;
};
}  // namespace

std::optional<HostRecord> ResolverCache::ByName(const std::string& name) {
  return ByNameFor(name, nullptr);
}

std::optional<HostRecord> ResolverCache::ByNameFor(const std::string& name, const void* owner) {
  IResolver* inner = &m_shared->inner;
  IWaitObserver* observer = CurrentToolkit().wait;
  if (!observer) {
    std::optional<HostRecord> host = inner->ByName(name);
    t_lastError = host ? std::string() : inner->LastError();
    return host;
  }
  // A name server that does not answer holds getaddrinfo for many seconds:
  // the thread is left to it when the user gives up.
  auto job = std::make_shared<ForwardLookUp>();
  std::thread([inner, job, name] {
    std::optional<HostRecord> host = inner->ByName(name);
    // Read on this thread because LastError speaks of the calling thread's last look-up; the job
    // carries the text back to the waiting thread.
    std::string error = host ? std::string() : inner->LastError();
    std::lock_guard<std::mutex> lock(job->mutex);
    job->answer = std::move(host);
    job->error = std::move(error);
    job->finished = true;
    job->done.notify_all();
  }).detach();
  const auto start = std::chrono::steady_clock::now();
  WaitProgress progress{{}, {}, name, owner, true};
  // A look-up answered within the first 100 ms slice never reaches the observer, so it must not be
  // told of an end either.
  bool observed = false;
  bool cancelled = false;
  std::unique_lock<std::mutex> lock(job->mutex);
  while (!job->done.wait_for(lock, kSlice, [&] { return job->finished; })) {
    // Lets the look-up thread deliver its answer while the observer runs, which can take a while
    // if it handles window events.
    lock.unlock();
    progress.waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    observed = true;
    const bool still = observer->StillWaiting(progress);
    lock.lock();
    // An answer that came in while the observer was deciding wins over the cancel.
    if (!still && !job->finished) {
      cancelled = true;
      break;
    }
  }
  std::optional<HostRecord> host = cancelled ? std::nullopt : job->answer;
  t_lastError = cancelled ? "the look-up was cancelled" : job->error;
  lock.unlock();
  if (observed) observer->WaitEnded(progress);
  return host;
}

std::string ResolverCache::LastError() const { return t_lastError; }

std::optional<std::string> ResolverCache::ByAddress(const IPv4& address) {
  Shared& s = *m_shared;
  std::lock_guard<std::mutex> lock(s.mutex);
  const auto it = s.answers.find(address);
  // An answer of "no name" is kept like a name. One that is 4 min 59 s old is returned as it is;
  // at 5 min the address is queued again.
  if (it != s.answers.end() && s.now() - it->second.at < kKeep) return it->second.name;
  if (std::find(s.queue.begin(), s.queue.end(), address) == s.queue.end()) {
    s.queue.push_back(address);
    s.wake.notify_one();
  }
  // An answer that is too old is still shown until the new one is there.
  return it != s.answers.end() ? it->second.name : std::nullopt;
}
