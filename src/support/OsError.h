#pragma once
// An operating-system call that failed, with the Windows error code it gave.
#include <cstdint>
#include <stdexcept>
#include <string>

class EOSError : public std::runtime_error {
 public:
  EOSError(const std::string& message, std::uint32_t code)
      : std::runtime_error(message + " (Windows error " + std::to_string(code) + ")"), ErrorCode(code) {}
  std::uint32_t ErrorCode;
};
