// A name server for tests of slow look-ups: it answers only once the test
// lets it, knows gw.example alone, and notes the thread it was asked on.
#pragma once
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/Toolkit.h"

class HeldNames : public IResolver {
 public:
  std::optional<HostRecord> ByName(const std::string& name) override {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_askedOn = std::this_thread::get_id();
    m_changed.wait(lock, [this] { return m_open; });
    if (name != "gw.example") return std::nullopt;
    HostRecord host;
    host.officialName = name;
    host.addresses.push_back({192, 0, 2, 1});
    return host;
  }
  std::optional<std::string> ByAddress(const IPv4&) override { return std::nullopt; }
  std::string LastError() const override {
    const std::string why = "Name or service not known";
    std::lock_guard<std::mutex> lock(m_mutex);
    m_errorAsked = true;
    m_changed.notify_all();
    return why;
  }
  void Open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
  }
  // Until the thread that looked a name up in vain has asked why.
  void AwaitErrorAsked() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_errorAsked; });
  }
  std::thread::id AskedOn() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_askedOn;
  }

 private:
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  bool m_open = false;
  mutable bool m_errorAsked = false;
  std::thread::id m_askedOn;
};
