#include "platform/win32/Handles.h"
#include "platform/win32/Win32Backend.h"

namespace platform::win32 {
namespace {

class Win32MutexOwnership final : public MutexOwnership {
 public:
  explicit Win32MutexOwnership(KernelHandle mutex) : mutex_(std::move(mutex)) {}
  // Only the owning thread can release it; the handle closes afterwards.
  ~Win32MutexOwnership() override { ReleaseMutex(mutex_.Get()); }

 private:
  KernelHandle mutex_;
};

}  // namespace

MutexAttempt Win32Synchronization::TryOwnMutex(const std::u16string& name) {
  MutexAttempt attempt;
  KernelHandle mutex(CreateMutexW(nullptr, FALSE, W(name)));
  if (!mutex) {
    attempt.error = GetLastError();
    // The object exists, made by an account whose default security lets
    // ours only wait on it (a run as SYSTEM seen from an administrator's):
    // someone holds it.
    if (attempt.error == ERROR_ACCESS_DENIED) attempt.outcome = MutexAttempt::Outcome::OwnedElsewhere;
    return attempt;
  }
  switch (WaitForSingleObject(mutex.Get(), 0)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:  // its last owner died holding it: it is ours now
      attempt.outcome = MutexAttempt::Outcome::Owned;
      attempt.ownership = std::make_unique<Win32MutexOwnership>(std::move(mutex));
      break;
    case WAIT_TIMEOUT:
      attempt.outcome = MutexAttempt::Outcome::OwnedElsewhere;
      break;
    default:
      attempt.error = GetLastError();
      break;
  }
  return attempt;
}

}  // namespace platform::win32
