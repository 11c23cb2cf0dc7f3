#include "program/RunLock.h"

#include "platform/Platform.h"
#include "platform/TextEncoding.h"
#include "support/OsError.h"

RunLock TakeRunLock() {
  auto attempt = platform::Sync().TryOwnMutex(kRunLockName);
  switch (attempt.outcome) {
    case platform::MutexAttempt::Outcome::Owned:
      return RunLock{RunLockState::Held, std::move(attempt.ownership)};
    case platform::MutexAttempt::Outcome::OwnedElsewhere:
      return RunLock{RunLockState::Busy, nullptr};
    case platform::MutexAttempt::Outcome::Squatted:
      return RunLock{RunLockState::Squatted, nullptr};
    case platform::MutexAttempt::Outcome::Failed:
      break;
  }
  // Running without the lock would give up the guarantee silently.
  throw EOSError("Cannot take the run lock " + platform::ToUtf8(kRunLockName), attempt.error);
}
