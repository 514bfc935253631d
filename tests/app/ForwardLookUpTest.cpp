// Forward look-ups through the resolver cache: with a wait observer in the
// toolkit (the desktop's busy window) the name is looked up on a thread of
// its own while the caller's thread tells the observer; Cancel gives up on
// it at once. Without an observer the look-up is the caller's, as before.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/ResolverCache.h"
#include "app/ScopedHook.h"
#include "support/HeldNames.h"

namespace {
// Told of the wait on the caller's thread; lets the names through, or
// gives up, at its n-th call.
class Watching : public IWaitObserver {
 public:
  Watching(HeldNames& names, int openAt, int cancelAt)
      : m_names(names), m_openAt(openAt), m_cancelAt(cancelAt) {}
  bool StillWaiting(const WaitProgress& p) override {
    ++calls;
    onCaller = onCaller && std::this_thread::get_id() == m_caller;
    last = p;
    if (calls == m_openAt) m_names.Open();
    return calls != m_cancelAt;
  }
  void WaitEnded(const WaitProgress&) override { ++ended; }
  int calls = 0;
  int ended = 0;
  bool onCaller = true;
  WaitProgress last;

 private:
  HeldNames& m_names;
  int m_openAt, m_cancelAt;
  std::thread::id m_caller = std::this_thread::get_id();
};

const int kOwner = 0;
}  // namespace

TEST(ForwardLookUp, RunsOffTheCallersThreadWhileTheObserverIsTold) {
  struct Case {
    const char* name;
    int openAt, cancelAt;
    bool found;
    const char* error;
  } cases[] = {
      {"gw.example", 3, 0, true, ""},
      {"nosuch.example", 2, 0, false, "Name or service not known"},
      {"slow.example", 0, 2, false, "the look-up was cancelled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.cancelAt ? " cancelled" : ""));
    HeldNames names;
    ResolverCache cache(names);
    Watching watching(names, c.openAt, c.cancelAt);
    ScopedHook<IWaitObserver*> hook(CurrentToolkit().wait, &watching);
    const std::optional<HostRecord> host = cache.ByNameFor(c.name, &kOwner);
    EXPECT_EQ(host.has_value(), c.found);
    EXPECT_EQ(cache.LastError(), c.error);
    EXPECT_NE(names.AskedOn(), std::this_thread::get_id()) << "getaddrinfo's thread";
    EXPECT_GE(watching.calls, c.cancelAt ? c.cancelAt : c.openAt);
    EXPECT_TRUE(watching.onCaller);
    EXPECT_TRUE(watching.last.lookUp);
    EXPECT_EQ(watching.last.host, c.name);
    EXPECT_EQ(watching.last.owner, &kOwner);
    EXPECT_EQ(watching.ended, 1);
    if (c.cancelAt) {
      // The name server answers late, to nobody; the test waits for it, as
      // its resolver goes with the test.
      names.Open();
      names.AwaitErrorAsked();
    }
  }
}

TEST(ForwardLookUp, WithoutAnObserverTheCallerLooksItUp) {
  HeldNames names;
  names.Open();
  ResolverCache cache(names);
  ScopedHook<IWaitObserver*> none(CurrentToolkit().wait, nullptr);
  EXPECT_TRUE(cache.ByName("gw.example").has_value());
  EXPECT_EQ(names.AskedOn(), std::this_thread::get_id());
  EXPECT_FALSE(cache.ByName("nosuch.example").has_value());
  EXPECT_EQ(cache.LastError(), "Name or service not known");
}
