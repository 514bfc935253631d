// Integration tests against a real corvaned: added once the daemon exists.
#include <gtest/gtest.h>
