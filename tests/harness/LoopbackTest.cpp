// The one source of loopback addresses: never the same address twice, in one
// process or across test processes running at once.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "support/Loopback.h"
#include "support/TestDaemon.h"

using namespace testing_support;

TEST(Loopback, AddressesAndNetworksAreNeverHandedOutTwice) {
  std::set<std::string> seen;
  for (int i = 0; i < 300; ++i) EXPECT_TRUE(seen.insert(LoopbackAddress()).second);  // past one /24
  const LoopbackNet a, b;
  EXPECT_NE(a.Cidr(), b.Cidr());
  for (const LoopbackNet* net : {&a, &b})
    for (unsigned n : {1u, 254u}) EXPECT_FALSE(seen.count(net->Host(n))) << net->Cidr();
  TestDaemon d;
  ASSERT_TRUE(d.Start()) << d.Log();
  EXPECT_FALSE(seen.count(d.Address()));
}

TEST(Loopback, AProcessRunningAtTheSameTimeGetsOtherNetworks) {
  const LoopbackNet before;
  int toParent[2], toChild[2];
  ASSERT_EQ(pipe(toParent), 0);
  ASSERT_EQ(pipe(toChild), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Starts from the same place as the parent would; holds its claim until told.
    const std::string cidr = LoopbackNet().Cidr();
    (void)!write(toParent[1], cidr.data(), cidr.size());
    char done;
    (void)!read(toChild[0], &done, 1);
    _exit(0);
  }
  char buf[32] = {};
  ASSERT_GT(read(toParent[0], buf, sizeof buf - 1), 0);
  const LoopbackNet after;
  (void)!write(toChild[1], "x", 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_NE(after.Cidr(), std::string(buf));
  EXPECT_NE(before.Cidr(), std::string(buf));
  EXPECT_NE(before.Cidr(), after.Cidr());
  for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) close(fd);
}
