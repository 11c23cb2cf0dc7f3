#pragma once
// Environment area of the OS seam: what the process gets from the system
// around it.
#include <cstddef>
#include <optional>
#include <string>

namespace platform {

class Environment {
 public:
  virtual ~Environment() = default;
  // The variable's value, or nothing when it is not set.
  virtual std::optional<std::u16string> Get(const std::u16string& name) = 0;
  // Fills `buffer` from the system's random number generator, which no
  // other program can predict. False when it could not.
  virtual bool RandomBytes(unsigned char* buffer, std::size_t size) = 0;
};

}  // namespace platform
