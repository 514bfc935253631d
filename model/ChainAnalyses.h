// Shadowing analyses for the rule view: made on a worker thread, so that a
// redraw never waits for one, and kept per chain content, so a refresh that
// lists the same rules again (counters aside) reuses what was found.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <thread>

#include "proto/RuleEntry.h"
#include "model/RuleShadowing.h"

class ChainAnalyses {
 public:
  // Runs a function later on the windows' thread (the toolkit's post).
  using Post = std::function<void(std::function<void()>)>;
  // Without post every analysis is made at once, on the caller's thread.
  explicit ChainAnalyses(Post post);
  // Waits for the analysis under way; readiness not yet told is not told.
  ~ChainAnalyses();
  ChainAnalyses(const ChainAnalyses&) = delete;
  ChainAnalyses& operator=(const ChainAnalyses&) = delete;

  // The analysis of these rules, or none while it is being made: then
  // ready runs on the windows' thread once it is there. A request for
  // other rules replaces one still waiting to be started.
  std::shared_ptr<const ChainAnalysis> Find(uint16_t chain, std::span<const RuleEntry> rules,
                                            std::function<void()> ready);

 private:
  struct State;
  void Work();

  Post m_post;
  std::shared_ptr<State> m_state;
  std::thread m_worker;
};
