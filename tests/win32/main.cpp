// The Windows test suite: the real backend under test, installed once.
#include <gtest/gtest.h>

#include "platform/win32/Win32Backend.h"
#include "support/ApplicationObject.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  platform::win32::Win32Platform windows;
  platform::ScopedPlatform installed(windows.Areas());
  TApplication application;
  return RUN_ALL_TESTS();
}
