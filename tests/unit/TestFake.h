#pragma once
// Shared set-up for the native tests: a fresh fake Windows per test.
#include <gtest/gtest.h>

#include "platform/fake/FakeWindows.h"

class FakeTest : public ::testing::Test {
 protected:
  platform::fake::FakeWindows os;
};
