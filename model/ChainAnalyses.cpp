/*
 * Answers requests for a chain's analysis from a small store of recent results, or has a worker
 * thread make it. Find looks in the store first; on a miss it puts the request in a single waiting
 * slot, which Work moves to the making slot, analyses with the mutex released, stores, and
 * announces through m_post. Without a post function there is no worker and Find analyses in place.
 * The mutex guards the store and both slots. State is shared with the posted functions, so it can
 * outlive the ChainAnalyses object.
 */
#include "model/ChainAnalyses.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace {
// What the analysis reads of a chain: its code and its rules without the
// fields it never looks at (counters, the list link, padding).
struct Key {
  uint16_t chain = 0;
  std::vector<RuleEntry> rules;
  bool operator==(const Key&) const = default;
};

// Clears the fields the analysis ignores, so two listings that differ only in their counters
// compare equal and share one result.
Key KeyOf(uint16_t chain, std::span<const RuleEntry> rules) {
  Key k{chain, {rules.begin(), rules.end()}};
  for (RuleEntry& e : k.rules) {
    e.next = 0;
    e.padding = 0;
    e.packetCount = 0;
    e.byteCount = 0;
    e.tail = {};
  }
  return k;
}

// Three chains, each before and after a change or two.
constexpr size_t kKept = 8;

using Readies = std::vector<std::function<void()>>;
}  // namespace

struct ChainAnalyses::State {
  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  // Posted readiness runs only while the owner lives (both on the windows' thread).
  std::atomic<bool> alive{true};
  std::deque<std::pair<Key, std::shared_ptr<const ChainAnalysis>>> kept;  // newest first
  std::optional<Key> waiting;  // the next to make
  Readies waitingReady;
  std::optional<Key> making;  // the one under way
  Readies makingReady;

  std::shared_ptr<const ChainAnalysis> Kept(const Key& key) {
    const auto at = std::find_if(kept.begin(), kept.end(), [&](const auto& k) { return k.first == key; });
    if (at == kept.end()) return nullptr;
    auto found = at->second;
    // Moves a hit to the front, so that Keep drops the entry unused for longest.
    if (at != kept.begin()) {
      auto entry = std::move(*at);
      kept.erase(at);
      kept.push_front(std::move(entry));
    }
    return found;
  }
  void Keep(Key key, std::shared_ptr<const ChainAnalysis> analysis) {
    kept.emplace_front(std::move(key), std::move(analysis));
    if (kept.size() > kKept) kept.pop_back();
  }
};

ChainAnalyses::ChainAnalyses(Post post) : m_post(std::move(post)), m_state(std::make_shared<State>()) {
  if (m_post) m_worker = std::thread([this] { Work(); });
}

ChainAnalyses::~ChainAnalyses() {
  // Set before the join, so readiness already posted but not yet run does nothing when its turn
  // comes.
  m_state->alive = false;
  {
    const std::lock_guard lock(m_state->mutex);
    // Changed under the mutex: otherwise the worker could test its condition, miss the change and
    // then sleep through the notification.
    m_state->stopping = true;
  }
  m_state->wake.notify_all();
  if (m_worker.joinable()) m_worker.join();
}

std::shared_ptr<const ChainAnalysis> ChainAnalyses::Find(uint16_t chain,
                                                         std::span<const RuleEntry> rules,
                                                         std::function<void()> ready) {
  Key key = KeyOf(chain, rules);
  State& s = *m_state;
  std::unique_lock lock(s.mutex);
  if (auto found = s.Kept(key)) return found;
  if (!m_post) {
    auto made = std::make_shared<const ChainAnalysis>(AnalyseChain(chain, rules));
    s.Keep(std::move(key), made);
    return made;
  }
  // The same content is already under way, so the caller just joins those to be told and no second
  // analysis starts.
  if (s.making == key) {
    s.makingReady.push_back(std::move(ready));
  } else if (s.waiting == key) {
    s.waitingReady.push_back(std::move(ready));
  } else {
    s.waiting = std::move(key);
    // The callbacks of the request replaced here are dropped with it and never run.
    s.waitingReady = {std::move(ready)};
    lock.unlock();
    s.wake.notify_one();
  }
  return nullptr;
}

void ChainAnalyses::Work() {
  State& s = *m_state;
  std::unique_lock lock(s.mutex);
  for (;;) {
    s.wake.wait(lock, [&] { return s.stopping || s.waiting; });
    if (s.stopping) return;
    s.making = std::move(s.waiting);
    s.makingReady = std::move(s.waitingReady);
    // Moving from an optional leaves it holding a value; without the reset the next wait would
    // return at once with an emptied key.
    s.waiting.reset();
    s.waitingReady.clear();
    // Read below without the lock: only this thread changes making, and Find merely compares it.
    const Key& key = *s.making;
    lock.unlock();
    auto made = std::make_shared<const ChainAnalysis>(AnalyseChain(key.chain, key.rules));
    lock.lock();
    s.Keep(std::move(*s.making), std::move(made));
    s.making.reset();
    Readies readies = std::move(s.makingReady);
    s.makingReady.clear();
    // A result finished during shutdown is stored, but its callbacks are dropped.
    if (s.stopping) return;
    lock.unlock();
    // Posted without the lock, so Find is not blocked meanwhile. The copy of m_state keeps the
    // alive flag readable after the owner is gone.
    m_post([state = m_state, readies = std::move(readies)] {
      if (!state->alive) return;
      for (const auto& ready : readies) ready();
    });
    lock.lock();
  }
}
