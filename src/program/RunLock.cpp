#include "program/RunLock.h"

#include "platform/Platform.h"

RunLock TakeRunLock() {
  auto attempt = platform::Sync().TryOwnMutex(kRunLockName);
  switch (attempt.outcome) {
    case platform::MutexAttempt::Outcome::Owned: return RunLock{RunLockState::Held, std::move(attempt.ownership)};
    case platform::MutexAttempt::Outcome::OwnedElsewhere: return RunLock{RunLockState::Busy, nullptr};
    case platform::MutexAttempt::Outcome::Squatted: return RunLock{RunLockState::Squatted, nullptr};
    case platform::MutexAttempt::Outcome::Failed: break;
  }
  return RunLock{RunLockState::Unavailable, nullptr, attempt.error};
}
