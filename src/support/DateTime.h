#pragma once
// Date-times as a day count since 1899-12-30 with the time of day as the
// fraction, and their formatting with the user's regional patterns.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Clock.h"
#include "platform/Locale.h"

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

// Formats with a Windows pattern: d dd, M MM, y yy yyyy, h hh H HH, m mm,
// s ss, t tt, and 'quoted' literals; every other character stands as itself.
std::u16string FormatWithPattern(const std::u16string& pattern, TDateTime value,
                                 const platform::LocaleSettings& settings);
std::u16string ShortDateText(TDateTime value);  // the user's short date
std::u16string LongTimeText(TDateTime value);   // the user's long time

}  // namespace support
