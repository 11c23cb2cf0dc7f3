// The retirement stamp is read back from directory names that anyone can
// create: any text must give a valid date or the default.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/fake/FakeWindows.h"
#include "support/Strings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static platform::fake::FakeWindows os;  // the reader asks the clock for the current year
  std::u16string text(size / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  constexpr support::TDateTime kDefault = -1.0;
  support::TDateTime date = DDMMYYToDate(text, kDefault);
  // Anything read is a whole day between year 1 and 9999.
  if (date != kDefault && (date != static_cast<std::int64_t>(date) || date < -693593.0 || date > 2958465.0)) {
    __builtin_trap();
  }
  return 0;
}
