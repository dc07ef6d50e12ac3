/*
 * Prepares the terminal environment before Google Test runs the registered tests.
 */
#include <gtest/gtest.h>

#include "TestTerminal.h"

int main(int argc, char** argv) {
  PrepareCursesTestEnvironment();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
