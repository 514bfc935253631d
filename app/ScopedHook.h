// Installs a hook of the toolkit (or any other slot) for the life of a scope
// and puts the previous one back after, so fakes and terminal messages nest.
#pragma once
#include <utility>

template <class T>
class ScopedHook {
 public:
  ScopedHook(T& slot, T value) : m_slot(slot), m_previous(std::exchange(slot, std::move(value))) {}
  ~ScopedHook() { m_slot = std::move(m_previous); }
  ScopedHook(const ScopedHook&) = delete;
  ScopedHook& operator=(const ScopedHook&) = delete;

  const T& Previous() const { return m_previous; }

 private:
  T& m_slot;
  T m_previous;
};
