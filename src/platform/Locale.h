#pragma once
// Locale area of the OS seam: the user's regional settings and
// locale-aware case operations.
#include <string>

namespace platform {

// Patterns in Windows notation (d, M, y for dates; h, H, m, s, t for times).
struct LocaleSettings {
  std::u16string shortDatePattern = u"M/d/yyyy";
  std::u16string dateSeparator = u"/";
  std::u16string longTimePattern = u"h:mm:ss tt";
  std::u16string decimalSeparator = u".";
  std::u16string amDesignator = u"AM";
  std::u16string pmDesignator = u"PM";
};

class Locale {
 public:
  virtual ~Locale() = default;
  virtual const LocaleSettings& Settings() = 0;
  virtual std::u16string UpperCase(const std::u16string& text) = 0;
  // Case-insensitive, locale-aware: <0, 0, >0.
  virtual int CompareText(const std::u16string& a, const std::u16string& b) = 0;
  // The text in the system's ANSI code page; characters it lacks become
  // the code page's default character.
  virtual std::string ToAnsi(const std::u16string& text) = 0;
};

}  // namespace platform
