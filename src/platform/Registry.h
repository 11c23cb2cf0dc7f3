#pragma once
// Registry area of the OS seam (read only, 64-bit view).
namespace platform {

class Registry {
 public:
  virtual ~Registry() = default;
};

}  // namespace platform
