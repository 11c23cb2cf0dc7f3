#pragma once
// Environment area of the OS seam.
#include <optional>
#include <string>

namespace platform {

class Environment {
 public:
  virtual ~Environment() = default;
  // The variable's value, or nothing when it is not set.
  virtual std::optional<std::u16string> Get(const std::u16string& name) = 0;
};

}  // namespace platform
