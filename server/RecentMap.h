// A map that keeps at most `capacity` keys in the order they were last
// touched, so the stale ones are found at its front without a scan and the
// oldest one gives way when it is full. Memory stays bounded whatever the
// number of keys offered. Not locked; time is passed in.
#pragma once
#include <chrono>
#include <cstddef>
#include <list>
#include <unordered_map>
#include <utility>

namespace corvaned {
template <class Key, class Value>
class RecentMap {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RecentMap(size_t capacity) : m_capacity(capacity ? capacity : 1) {
    m_index.reserve(m_capacity);
  }

  struct Touched {
    Value& value;
    bool fresh;  // made now (value-initialised): it was missing or forgotten
  };
  // The entry for key, made when missing; it becomes the newest.
  Touched Touch(const Key& key, Clock::time_point now) {
    // Threads may bring their times slightly out of order: the list keeps
    // its order, an entry at most looks a little younger than it is.
    if (!m_order.empty() && now < m_order.back().touched) now = m_order.back().touched;
    if (const auto it = m_index.find(key); it != m_index.end()) {
      it->second->touched = now;
      m_order.splice(m_order.end(), m_order, it->second);
      return {it->second->value, false};
    }
    if (m_index.size() >= m_capacity) {
      m_index.erase(m_order.front().key);
      m_order.pop_front();
    }
    m_order.push_back(Node{key, Value{}, now});
    m_index.emplace(key, std::prev(m_order.end()));
    return {m_order.back().value, true};
  }

  const Value* Find(const Key& key) const {
    const auto it = m_index.find(key);
    return it == m_index.end() ? nullptr : &it->second->value;
  }

  // Forgets every key last touched before `before`.
  void ForgetBefore(Clock::time_point before) {
    while (!m_order.empty() && m_order.front().touched < before) {
      m_index.erase(m_order.front().key);
      m_order.pop_front();
    }
  }

  size_t Size() const { return m_index.size(); }
  size_t Capacity() const { return m_capacity; }

 private:
  struct Node {
    Key key;
    Value value;
    Clock::time_point touched;
  };
  const size_t m_capacity;
  std::list<Node> m_order;  // oldest first
  std::unordered_map<Key, typename std::list<Node>::iterator> m_index;
};
}  // namespace corvaned
