// The kernel tests run as root in namespaces of their own; elsewhere they
// say so once and skip.
#include <gtest/gtest.h>

#include <cstdio>

#include "Namespaces.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  std::string error;
  if (!kerneltest::EnterPrivateNamespace(error))
    std::fprintf(stderr, "kernel backend NOT tested: no network namespace could be made (%s)\n",
                 error.c_str());
  return RUN_ALL_TESTS();
}
