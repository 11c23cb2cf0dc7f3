#pragma once
// Process area of the OS seam: starting, waiting for, finding and ending processes.
namespace platform {

class Processes {
 public:
  virtual ~Processes() = default;
};

}  // namespace platform
