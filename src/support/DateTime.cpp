#include "support/DateTime.h"

#include <chrono>
#include <cmath>

#include "platform/Platform.h"

namespace support {
namespace {

using std::chrono::day;
using std::chrono::month;
using std::chrono::sys_days;
using std::chrono::year;
using std::chrono::year_month_day;

constexpr sys_days kEpoch = sys_days{year_month_day{year{1899}, month{12}, day{30}}};
constexpr std::int64_t kMsPerDay = 86'400'000;

}  // namespace

std::optional<TDateTime> TryEncodeDate(int y, int m, int d) {
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return std::nullopt;
  year_month_day ymd{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
  if (!ymd.ok()) return std::nullopt;
  return static_cast<TDateTime>((sys_days{ymd} - kEpoch).count());
}

std::optional<TDateTime> TryEncodeTime(int h, int mi, int s, int ms) {
  if (h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59 || ms < 0 || ms > 999) return std::nullopt;
  return ((h * 60.0 + mi) * 60.0 + s + ms / 1000.0) / 86400.0;
}

platform::LocalTime DecodeDateTime(TDateTime value) {
  // Round to the millisecond first so that 23:59:59.9996 does not show as
  // second 60 of the day before.
  std::int64_t totalMs = std::llround(value * kMsPerDay);
  std::int64_t days = totalMs / kMsPerDay;
  std::int64_t msOfDay = totalMs % kMsPerDay;
  if (msOfDay < 0) {
    // Negative date-times carry a positive time fraction.
    msOfDay = -msOfDay;
  }
  year_month_day ymd{kEpoch + std::chrono::days{days}};
  platform::LocalTime t;
  t.year = static_cast<int>(ymd.year());
  t.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  t.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  t.hour = static_cast<int>(msOfDay / 3'600'000);
  t.minute = static_cast<int>(msOfDay / 60'000 % 60);
  t.second = static_cast<int>(msOfDay / 1000 % 60);
  t.millisecond = static_cast<int>(msOfDay % 1000);
  return t;
}

TDateTime ToDateTime(const platform::LocalTime& t) {
  return TryEncodeDate(t.year, t.month, t.day).value_or(0) +
         TryEncodeTime(t.hour, t.minute, t.second, t.millisecond).value_or(0);
}

TDateTime Now() { return ToDateTime(platform::Time().Now()); }

TDateTime Today() {
  auto t = platform::Time().Now();
  return TryEncodeDate(t.year, t.month, t.day).value_or(0);
}

std::optional<TDateTime> DosDateTimeToDateTime(std::uint32_t dos) {
  std::uint32_t date = dos >> 16, time = dos & 0xFFFF;
  auto d = TryEncodeDate(static_cast<int>((date >> 9) + 1980), static_cast<int>((date >> 5) & 0xF),
                         static_cast<int>(date & 0x1F));
  auto t = TryEncodeTime(static_cast<int>(time >> 11), static_cast<int>((time >> 5) & 0x3F),
                         static_cast<int>((time & 0x1F) * 2), 0);
  if (!d || !t) return std::nullopt;
  return *d + *t;
}

std::u16string ShortDateText(TDateTime value) { return platform::Loc().ShortDate(DecodeDateTime(value)); }

std::u16string LongTimeText(TDateTime value) { return platform::Loc().LongTime(DecodeDateTime(value)); }

}  // namespace support
