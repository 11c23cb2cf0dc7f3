// The run lock on a real named mutex. A mutex belongs to a thread, so a
// second thread stands in for a second run.
#include <windows.h>
#include <sddl.h>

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
    ASSERT_EQ(lock.state, RunLockState::Held);
    EXPECT_EQ(TryFromAnotherThread(kRunLockName), Outcome::OwnedElsewhere);
  }
  EXPECT_EQ(TryFromAnotherThread(kRunLockName), Outcome::Owned);
}

// A mutex made first by another program with the security descriptor
// `sddl`, held by a thread of its own until the object goes.
class Squatter {
 public:
  Squatter(const std::u16string& name, const wchar_t* sddl) {
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
    EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1,
                                                                     &attributes.lpSecurityDescriptor, nullptr));
    mutex_ = CreateMutexW(&attributes, TRUE, reinterpret_cast<const wchar_t*>(name.c_str()));
    LocalFree(attributes.lpSecurityDescriptor);
    EXPECT_NE(mutex_, nullptr) << GetLastError();
  }
  ~Squatter() {
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }

 private:
  HANDLE mutex_ = nullptr;
};

TEST(RunLockWin32, ANameAnotherProgramTookIsASquatNotARun) {
  // Names of its own: an earlier test leaves its object behind on purpose.
  {
    const auto name = TestName() + u"-users";
    // Owned by the Users group: what a standard user's program gets, and
    // open to everyone.
    Squatter squatter(name, L"O:BUD:(A;;GA;;;WD)");
    EXPECT_EQ(TryFromAnotherThread(name), Outcome::Squatted);
  }
  {
    const auto name = TestName() + u"-closed";
    // A DACL that lets no one in: a run cannot even look at it.
    Squatter squatter(name, L"O:BUD:");
    EXPECT_EQ(TryFromAnotherThread(name), Outcome::Squatted);
  }
  // A run's own lock, made by TryOwnMutex, is a run to the next attempt.
  const auto name = TestName() + u"-run";
  auto first = platform::Sync().TryOwnMutex(name);
  ASSERT_EQ(first.outcome, Outcome::Owned) << first.error;
  EXPECT_EQ(TryFromAnotherThread(name), Outcome::OwnedElsewhere);
}

}  // namespace
