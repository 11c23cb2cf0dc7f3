#pragma once
// Text conversions between the program's UTF-16 strings and UTF-8 bytes.
#include <cstdint>
#include <string>
#include <string_view>

namespace support {

std::u16string FromUtf8(std::string_view utf8);
std::string ToUtf8(std::u16string_view utf16);

// Decimal digits of `value`, left-padded with zeros to `width`.
std::u16string Digits(std::int64_t value, int width);

// 1-based position of the first occurrence of `needle` in `text`
// (case-sensitive), 0 when there is none.
int Pos(std::u16string_view needle, std::u16string_view text);

// `text` without the first occurrence of `part` (case-sensitive); unchanged
// when it does not occur.
std::u16string RemoveFirst(const std::u16string& text, const std::u16string& part);

}  // namespace support
