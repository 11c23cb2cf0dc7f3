#pragma once
// Text conversions between the program's UTF-16 strings and UTF-8 bytes,
// and numbers as decimal text.
// They live beside the seam because the console backend needs them too.
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

std::u16string FromUtf8(std::string_view utf8);
std::string ToUtf8(std::u16string_view utf16);
// Appends the UTF-8 form of one code point (at most U+10FFFF, no surrogate).
void AppendUtf8(std::string& out, char32_t codePoint);

// Decimal digits of `value`, left-padded with zeros to `width`.
std::u16string Digits(std::int64_t value, int width);

}  // namespace platform
