// Timers and posted work run on the loop's thread, in time order, once.
#include <gtest/gtest.h>

#include <thread>

#include <sys/socket.h>

#include "server/Connection.h"
#include "server/EventLoop.h"

using namespace corvaned;

TEST(EventLoopTimers, FireInTimeOrderFromAnyThreadAndCancelledOnesNever) {
  EventLoop loop;
  std::string error;
  ASSERT_TRUE(loop.Open(error)) << error;
  const auto now = EventLoop::Clock::now();
  std::vector<std::string> fired;
  // Scheduled out of order; all but the far one are already due.
  loop.Schedule(now - std::chrono::milliseconds(2), [&] { fired.push_back("second"); });
  loop.Schedule(now - std::chrono::milliseconds(3), [&] { fired.push_back("first"); });
  const auto cancelled = loop.Schedule(now - std::chrono::milliseconds(1), [&] { fired.push_back("cancelled"); });
  const auto far = loop.Schedule(now + std::chrono::hours(1), [&] { fired.push_back("far"); });
  EXPECT_TRUE(loop.Cancel(cancelled));
  EXPECT_FALSE(loop.Cancel(cancelled));
  // From another thread, once the loop waits for the far timer: an earlier
  // one must still wake it, and posted work runs too.
  std::thread other([&] {
    loop.Post([&] {
      fired.push_back("posted");
      loop.Schedule(EventLoop::Clock::now(), [&] {
        fired.push_back("last");
        loop.Quit();
      });
    });
  });
  ASSERT_TRUE(loop.Run(error)) << error;
  other.join();
  EXPECT_TRUE(loop.Cancel(far));
  ASSERT_GE(fired.size(), 4u);
  EXPECT_EQ(fired[0], "first");
  EXPECT_EQ(fired[1], "second");
  EXPECT_EQ(fired, (std::vector<std::string>{"first", "second", "posted", "last"}));
}

TEST(EventLoopTimers, AWatchdogExpiresItsSocketOnlyAtTheLatestDeadline) {
  EventLoop loop;
  std::string error;
  ASSERT_TRUE(loop.Open(error)) << error;
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  UniqueFd peer(pair[1]);
  auto socket = std::make_shared<ClientSocket>(UniqueFd(pair[0]));
  const auto runFor = [&](std::chrono::milliseconds d) {
    loop.Schedule(EventLoop::Clock::now() + d, [&] { loop.Quit(); });
    ASSERT_TRUE(loop.Run(error)) << error;
  };
  {
    TimerWatchdog watchdog(loop, socket);
    const auto now = EventLoop::Clock::now();
    watchdog.Arm(now + std::chrono::milliseconds(10));
    watchdog.Arm(now + std::chrono::hours(1));  // moved later: the early timer must not expire it
    runFor(std::chrono::milliseconds(40));
    EXPECT_FALSE(socket->Expired());
    EXPECT_TRUE(watchdog.Disarm());
    watchdog.Arm(EventLoop::Clock::now() + std::chrono::milliseconds(5));  // earlier again
    runFor(std::chrono::milliseconds(40));
    EXPECT_TRUE(socket->Expired());
    EXPECT_FALSE(watchdog.Disarm());
    watchdog.Arm(EventLoop::Clock::now() + std::chrono::hours(2));
  }
  // Gone with its watchdog, the pending timer no longer holds the socket.
  EXPECT_EQ(socket.use_count(), 1);
}
