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
  return u"Global\\fbsweep-test-" +
         std::u16string(reinterpret_cast<const char16_t*>(std::to_wstring(GetCurrentProcessId()).c_str()));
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

TEST(RunLockWin32, ANameHeldByAnotherKindOfObjectIsASquat) {
  // Any user may take the name with an object that is no mutex; Windows
  // then refuses the mutex with "invalid handle".
  struct Held {
    const char16_t* kind;
    HANDLE (*make)(const wchar_t* name);
  } kinds[] = {
      {u"-event", [](const wchar_t* n) { return CreateEventW(nullptr, TRUE, FALSE, n); }},
      {u"-semaphore", [](const wchar_t* n) { return CreateSemaphoreW(nullptr, 0, 1, n); }},
      {u"-section",
       [](const wchar_t* n) { return CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, n); }},
  };
  for (const auto& held : kinds) {
    const auto name = TestName() + held.kind;
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    HANDLE object = held.make(reinterpret_cast<const wchar_t*>(name.c_str()));
    ASSERT_NE(object, nullptr) << GetLastError();
    auto attempt = platform::Sync().TryOwnMutex(name);
    EXPECT_EQ(attempt.outcome, Outcome::Squatted) << attempt.error;
    CloseHandle(object);
  }
}

}  // namespace
