#include <optional>
#include <vector>

#include "platform/TextEncoding.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Win32Backend.h"

namespace platform::win32 {
namespace {

// The seam's mapping flags reach LCMapStringEx as they are.
static_assert(kMapUpperCase == LCMAP_UPPERCASE && kMapLinguisticCasing == LCMAP_LINGUISTIC_CASING);

// Windows formats dates from this year on.
constexpr int kFirstFormattableYear = 1601;

std::u16string LocaleText(LCTYPE type, const std::u16string& fallback) {
  wchar_t buffer[128];
  int n = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, type, buffer, 128);
  if (n <= 1) return fallback;
  return U(buffer, static_cast<size_t>(n - 1));
}

// `pattern` with each year picture replaced by `year` as quoted text (y and
// yy: the last two digits, yy with a leading zero; longer: four digits).
std::u16string WithYearAsText(const std::u16string& pattern, int year) {
  std::u16string out;
  for (size_t i = 0; i < pattern.size();) {
    if (pattern[i] == u'\'') {  // quoted text stays as it is
      size_t end = pattern.find(u'\'', i + 1);
      end = end == std::u16string::npos ? pattern.size() : end + 1;
      out.append(pattern, i, end - i);
      i = end;
    } else if (pattern[i] == u'y') {
      size_t run = 1;
      while (i + run < pattern.size() && pattern[i + run] == u'y') ++run;
      out += u'\'';
      out += run <= 2 ? Digits(year % 100, static_cast<int>(run)) : Digits(year, 4);
      out += u'\'';
      i += run;
    } else {
      out.push_back(pattern[i++]);
    }
  }
  return out;
}

template <typename Format>
std::optional<std::u16string> Formatted(Format format) {
  int n = format(nullptr, 0);
  if (n <= 1) return std::nullopt;
  std::vector<wchar_t> out(static_cast<size_t>(n));
  n = format(out.data(), n);
  if (n <= 1) return std::nullopt;
  return U(out.data(), static_cast<size_t>(n - 1));
}

}  // namespace

Win32Locale::Win32Locale() {
  settings_.decimalSeparator = LocaleText(LOCALE_SDECIMAL, LocaleSettings{}.decimalSeparator);
}

std::u16string Win32Locale::ShortDate(const LocalTime& t) {
  SYSTEMTIME date{};
  date.wYear = static_cast<WORD>(t.year);
  date.wMonth = static_cast<WORD>(t.month);
  date.wDay = static_cast<WORD>(t.day);
  DWORD flags = DATE_SHORTDATE;
  std::u16string picture;
  if (t.year < kFirstFormattableYear) {
    // The Gregorian calendar repeats every 400 years, weekdays included:
    // format the same day 2000 years later, with the true year as text.
    picture = WithYearAsText(LocaleText(LOCALE_SSHORTDATE, u"yyyy-MM-dd"), t.year);
    date.wYear = static_cast<WORD>(t.year + 2000);
    flags = 0;
  }
  auto text = Formatted([&](wchar_t* out, int size) {
    return GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, flags, &date, picture.empty() ? nullptr : W(picture), out, size,
                           nullptr);
  });
  if (text) return *text;
  return Digits(t.year, 4) + u"-" + Digits(t.month, 2) + u"-" + Digits(t.day, 2);
}

std::u16string Win32Locale::LongTime(const LocalTime& t) {
  // A time picture has no date fields; a fixed day keeps dates Windows
  // refuses out of the way.
  SYSTEMTIME time{};
  time.wYear = 2001;
  time.wMonth = 1;
  time.wDay = 1;
  time.wHour = static_cast<WORD>(t.hour);
  time.wMinute = static_cast<WORD>(t.minute);
  time.wSecond = static_cast<WORD>(t.second);
  time.wMilliseconds = static_cast<WORD>(t.millisecond);
  auto text = Formatted(
      [&](wchar_t* out, int size) { return GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, 0, &time, nullptr, out, size); });
  if (text) return *text;
  return Digits(t.hour, 2) + u":" + Digits(t.minute, 2) + u":" + Digits(t.second, 2);
}

std::u16string Win32Locale::MapString(MapLocale locale, std::uint32_t flags, const std::u16string& text) {
  if (text.empty()) return text;
  const wchar_t* name = locale == MapLocale::Invariant ? LOCALE_NAME_INVARIANT : LOCALE_NAME_USER_DEFAULT;
  int n = LCMapStringEx(name, flags, W(text), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr, 0);
  if (n <= 0) return text;
  std::vector<wchar_t> out(static_cast<size_t>(n));
  n = LCMapStringEx(name, flags, W(text), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr, 0);
  if (n <= 0) return text;
  return U(out.data(), static_cast<size_t>(n));
}

int Win32Locale::CompareText(const std::u16string& a, const std::u16string& b) {
  int r = CompareStringEx(LOCALE_NAME_USER_DEFAULT, NORM_IGNORECASE, W(a), static_cast<int>(a.size()), W(b),
                          static_cast<int>(b.size()), nullptr, nullptr, 0);
  return r == 0 ? a.compare(b) : r - CSTR_EQUAL;
}

std::string Win32Locale::ToAnsi(const std::u16string& text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_ACP, 0, W(text), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  n = WideCharToMultiByte(CP_ACP, 0, W(text), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

}  // namespace platform::win32
