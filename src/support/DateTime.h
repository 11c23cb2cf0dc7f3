#pragma once
// Date-times as a day count since 1899-12-30 with the time of day as the
// fraction, and their texts in the user's regional formats.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Clock.h"

namespace support {

using TDateTime = double;

std::optional<TDateTime> TryEncodeDate(int year, int month, int day);
std::optional<TDateTime> TryEncodeTime(int hour, int minute, int second, int millisecond);
platform::LocalTime DecodeDateTime(TDateTime value);
TDateTime ToDateTime(const platform::LocalTime& t);

// The current local date and time, and today at 00:00.
TDateTime Now();
TDateTime Today();

// An MS-DOS date-time (date word high, time word low) as a date-time.
std::optional<TDateTime> DosDateTimeToDateTime(std::uint32_t dos);

// The date part in the user's short date format and the time of day in the
// user's long time format, as Windows writes them.
std::u16string ShortDateText(TDateTime value);
std::u16string LongTimeText(TDateTime value);

}  // namespace support
