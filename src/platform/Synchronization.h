#pragma once
// Synchronization area of the OS seam: named kernel objects that every
// process of the machine sees.
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// This thread's ownership of a named mutex. Destroying it releases the mutex
// and closes the handle; the system releases it too when the process dies.
class MutexOwnership {
 public:
  virtual ~MutexOwnership() = default;
};

struct MutexAttempt {
  enum class Outcome {
    Owned,           // `ownership` holds it (also when its last owner died holding it)
    OwnedElsewhere,  // another thread or process holds it
    Squatted,        // the name is taken by an object none of our runs made: its owner is neither
                     // SYSTEM, the Administrators group nor this process's user, it cannot be
                     // opened at all (ours are always open to SYSTEM and Administrators), or it
                     // is no mutex (an event, a semaphore, a timer or a section took the name)
    Failed,          // it could not be created or waited for; `error` says why
  };
  Outcome outcome = Outcome::Failed;
  std::unique_ptr<MutexOwnership> ownership;
  std::uint32_t error = 0;  // the Windows error code, when Failed
};

class Synchronization {
 public:
  virtual ~Synchronization() = default;
  // CreateMutexW with `name` (no initial owner), then a wait of 0 on it. A
  // name that begins with "Global\" is one object for every session. A new
  // mutex is open to SYSTEM and the Administrators group alone, owned by
  // this process's default owner.
  virtual MutexAttempt TryOwnMutex(const std::u16string& name) = 0;
};

}  // namespace platform
