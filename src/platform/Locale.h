#pragma once
// Locale area of the OS seam: the user's regional settings, date and time
// texts as Windows writes them, and case mapping.
#include <cstdint>
#include <string>

#include "platform/Clock.h"

namespace platform {

struct LocaleSettings {
  std::u16string decimalSeparator = u".";
};

// The locale whose rules a case mapping follows.
enum class MapLocale { Invariant, User };

// LCMapStringEx flags, with Windows' values.
constexpr std::uint32_t kMapUpperCase = 0x00000200;         // LCMAP_UPPERCASE
constexpr std::uint32_t kMapLinguisticCasing = 0x01000000;  // LCMAP_LINGUISTIC_CASING

class Locale {
 public:
  virtual ~Locale() = default;
  virtual const LocaleSettings& Settings() = 0;
  // The date of `t` in the user's short date format, and its time of day in
  // the user's long time format, with the user's own customisations.
  virtual std::u16string ShortDate(const LocalTime& t) = 0;
  virtual std::u16string LongTime(const LocalTime& t) = 0;
  // LCMapStringEx: `text` mapped with `flags` under the rules of `locale`.
  // Without kMapLinguisticCasing, casing follows the file system's table
  // whatever the locale.
  virtual std::u16string MapString(MapLocale locale, std::uint32_t flags, const std::u16string& text) = 0;
  // Case-insensitive, locale-aware: <0, 0, >0.
  virtual int CompareText(const std::u16string& a, const std::u16string& b) = 0;
  // The text in the system's ANSI code page; characters it lacks become
  // the code page's default character.
  virtual std::string ToAnsi(const std::u16string& text) = 0;
};

}  // namespace platform
