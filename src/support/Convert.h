#pragma once
// Text to number conversion that says what it could not read.
#include <cstdint>
#include <stdexcept>
#include <string>

class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A decimal integer: an optional sign and digits, nothing else, within the
// 32-bit signed range. Throws EConvertError otherwise.
std::int32_t StrToInt(const std::u16string& Text);
