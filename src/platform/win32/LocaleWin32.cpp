#include <vector>

#include "platform/win32/Handles.h"
#include "platform/win32/Win32Backend.h"

namespace platform::win32 {
namespace {

std::u16string LocaleText(LCTYPE type, const std::u16string& fallback) {
  wchar_t buffer[128];
  int n = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, type, buffer, 128);
  if (n <= 1) return fallback;
  return U(buffer, static_cast<size_t>(n - 1));
}

}  // namespace

Win32Locale::Win32Locale() {
  LocaleSettings defaults;
  settings_.shortDatePattern = LocaleText(LOCALE_SSHORTDATE, defaults.shortDatePattern);
  settings_.dateSeparator = LocaleText(LOCALE_SDATE, defaults.dateSeparator);
  settings_.longTimePattern = LocaleText(LOCALE_STIMEFORMAT, defaults.longTimePattern);
  settings_.decimalSeparator = LocaleText(LOCALE_SDECIMAL, defaults.decimalSeparator);
  settings_.amDesignator = LocaleText(LOCALE_S1159, defaults.amDesignator);
  settings_.pmDesignator = LocaleText(LOCALE_S2359, defaults.pmDesignator);
}

std::u16string Win32Locale::UpperCase(const std::u16string& text) {
  if (text.empty()) return text;
  int n = LCMapStringEx(LOCALE_NAME_USER_DEFAULT, LCMAP_UPPERCASE | LCMAP_LINGUISTIC_CASING, W(text),
                        static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr, 0);
  if (n <= 0) return text;
  std::vector<wchar_t> out(static_cast<size_t>(n));
  n = LCMapStringEx(LOCALE_NAME_USER_DEFAULT, LCMAP_UPPERCASE | LCMAP_LINGUISTIC_CASING, W(text),
                    static_cast<int>(text.size()), out.data(), n, nullptr, nullptr, 0);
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
