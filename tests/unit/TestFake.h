#pragma once
// Shared set-up for the native tests: a fresh fake Windows per test, and an
// application object as `main` has one.
#include <gtest/gtest.h>

#include "platform/fake/FakeWindows.h"
#include "support/ApplicationObject.h"

class FakeTest : public ::testing::Test {
 protected:
  platform::fake::FakeWindows os;
  TApplication application;  // after `os`: what it owns goes first
};
