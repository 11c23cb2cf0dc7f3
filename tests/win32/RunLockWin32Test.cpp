// The run lock on a real named mutex. A mutex belongs to a thread, so a
// second thread stands in for a second run.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/Platform.h"
#include "program/RunLock.h"

namespace {

using Outcome = platform::MutexAttempt::Outcome;

// A name of this test process alone, so that the tool or another test run
// on the machine is not disturbed.
std::u16string TestName() {
  return u"Global\\fbsweep-test-" + std::u16string(reinterpret_cast<const char16_t*>(
                                         std::to_wstring(GetCurrentProcessId()).c_str()));
}

Outcome TryFromAnotherThread(const std::u16string& name) {
  Outcome seen = Outcome::Failed;
  std::thread([&] { seen = platform::Sync().TryOwnMutex(name).outcome; }).join();
  return seen;
}

TEST(RunLockWin32, OneOwnerAtATimeAndFreedWhenTheOwnerGoes) {
  const auto name = TestName();
  {
    auto first = platform::Sync().TryOwnMutex(name);
    ASSERT_EQ(first.outcome, Outcome::Owned) << first.error;
    EXPECT_EQ(TryFromAnotherThread(name), Outcome::OwnedElsewhere);
  }
  // Released: the next one gets it.
  EXPECT_EQ(TryFromAnotherThread(name), Outcome::Owned);

  // An owner that ends without letting go (a run that crashed) blocks no one.
  std::thread([&] { platform::Sync().TryOwnMutex(name).ownership.release(); }).join();
  auto after = platform::Sync().TryOwnMutex(name);
  EXPECT_EQ(after.outcome, Outcome::Owned) << after.error;
}

TEST(RunLockWin32, TheRunLockIsTakenAndGivenBack) {
  {
    auto lock = TakeRunLock();
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(TryFromAnotherThread(kRunLockName), Outcome::OwnedElsewhere);
  }
  EXPECT_EQ(TryFromAnotherThread(kRunLockName), Outcome::Owned);
}

}  // namespace
