#pragma once
// A layer over the seam that counts the calls that change the machine and
// can break the run at one of them: a power cut (that call and every later
// one never reach the machine) or a single failure with the error Windows
// would give. Install its Areas() over the fake with ScopedPlatform.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Platform.h"

namespace faults {

// Thrown by every changing call from the cut on. It derives from nothing the
// program catches by type, so only its catch-all guards meet it; they cannot
// bring the machine back, because nothing changes after the cut.
struct PowerCut {};

enum class Fault {
  None,     // count only
  Cut,      // the machine stops at call k
  Failure,  // call k fails, everything else goes through
};

class FaultInjection {
 public:
  explicit FaultInjection(const platform::Platform& inner);
  ~FaultInjection();
  FaultInjection(const FaultInjection&) = delete;
  FaultInjection& operator=(const FaultInjection&) = delete;

  // Breaks the k-th changing call (1-based) of whatever runs from now on.
  void Arm(Fault fault, int k);
  platform::Platform Areas();

  // How many changing calls were made (a cut one included).
  int Calls() const { return calls_; }
  // What the broken call was, as "Operation path", once it was met.
  const std::u16string& Broken() const { return broken_; }
  bool Dead() const { return dead_; }

  // Called by the wrappers before a changing call: true when it must fail,
  // and throws PowerCut when the machine is off. `partial` tells a write cut
  // in the middle: the caller then writes the first half of its bytes.
  bool Before(const std::u16string& operation, const std::u16string& path, bool* partial = nullptr);

 private:
  class Files;
  class Writable;
  class Folder;
  class Processes;
  class OpenProcess;

  platform::Platform inner_;
  std::unique_ptr<Files> files_;
  std::unique_ptr<Processes> processes_;
  Fault fault_ = Fault::None;
  int target_ = 0;
  int calls_ = 0;
  bool dead_ = false;
  std::u16string broken_;
};

}  // namespace faults
