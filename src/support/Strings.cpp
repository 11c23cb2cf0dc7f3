#include "support/Strings.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/Platform.h"

namespace {

constexpr std::array<std::array<const char16_t*, 9>, 2> BooleanTexts = {{
    {u"False", u"0", u"N\u00E3o", u"N", u"NO", u"N", u"F", u"NAO", u"ERRO"},
    {u"True", u"1", u"Sim", u"S", u"Yes", u"Y", u"V", u"SIM", u"OK"},
}};

char16_t AsciiUpper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

// Whether Text ends with Ending, comparing only ASCII letters without case.
bool EndsWithAsciiNoCase(const std::u16string& Ending, const std::u16string& Text) {
  if (Ending.size() > Text.size()) return false;
  size_t offset = Text.size() - Ending.size();
  for (size_t i = 0; i < Ending.size(); ++i) {
    if (AsciiUpper(Text[offset + i]) != AsciiUpper(Ending[i])) return false;
  }
  return true;
}

// Reads one number of at most four digits after optional blanks.
std::optional<int> ScanNumber(const std::u16string& s, size_t& pos, int& digits) {
  while (pos < s.size() && s[pos] == u' ') ++pos;
  int value = 0;
  digits = 0;
  while (pos < s.size() && s[pos] >= u'0' && s[pos] <= u'9') {
    if (digits == 4) return std::nullopt;
    value = value * 10 + (s[pos] - u'0');
    ++digits;
    ++pos;
  }
  if (digits == 0) return std::nullopt;
  return value;
}

// Places a one- or two-digit year in the 100 years that begin 50 years
// before the current one.
int WindowYear(int twoDigitYear, int currentYear) {
  int first = currentYear - 50;
  int y = first / 100 * 100 + twoDigitYear;
  if (y < first) y += 100;
  return y;
}

}  // namespace

std::u16string IncludeEnding(const std::u16string& Ending, const std::u16string& Text) {
  return EndsWithAsciiNoCase(Ending, Text) ? Text : Text + Ending;
}

std::u16string ExcludeEnding(const std::u16string& Ending, const std::u16string& Text) {
  return EndsWithAsciiNoCase(Ending, Text) ? Text.substr(0, Text.size() - Ending.size()) : Text;
}

std::u16string BoolToText(bool Value, int Style) {
  if (Style > 8 || Style < 0) Style = 0;
  return BooleanTexts[Value ? 1 : 0][static_cast<size_t>(Style)];
}

support::TDateTime DDMMYYToDate(const std::u16string& Text, support::TDateTime DefaultDate) {
  // DDMMYY becomes DD/MM/YY; a text too short for a position gets the "/"
  // at its end.
  auto insertSlash = [](const std::u16string& t, size_t at) {
    at = std::min(at, t.size());
    return t.substr(0, at) + u"/" + t.substr(at);
  };
  const std::u16string s = insertSlash(insertSlash(Text, 2), 5);

  // The stamp is always written day first with "/", whatever the user's
  // regional settings say, so it is read that way too.
  size_t pos = 0;
  int parts[3] = {0, 0, 0};
  int yearDigits = 0;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (pos >= s.size() || s[pos] != u'/') return DefaultDate;
      ++pos;
    }
    int digits = 0;
    auto n = ScanNumber(s, pos, digits);
    if (!n) return DefaultDate;
    parts[i] = *n;
    yearDigits = digits;
  }
  if (pos != s.size()) return DefaultDate;

  int year = parts[2];
  if (yearDigits <= 2) year = WindowYear(year, platform::Time().Now().year);
  return support::TryEncodeDate(year, parts[1], parts[0]).value_or(DefaultDate);
}

std::u16string TrimPathDelimiters(const std::u16string& Path) {
  size_t first = 0, last = Path.size();
  while (first < last && Path[first] <= u' ') ++first;
  while (last > first && Path[last - 1] <= u' ') --last;
  while (last > first && (Path[last - 1] == u'\\' || Path[last - 1] == u'/')) --last;
  return Path.substr(first, last - first);
}

namespace support {

std::u16string UpperCase(const std::u16string& text) {
  // Without linguistic casing Windows maps case by the file system's table;
  // the invariant locale keeps the user's language out of it altogether.
  return platform::Loc().MapString(platform::MapLocale::Invariant, platform::kMapUpperCase, text);
}

int Pos(std::u16string_view needle, std::u16string_view text) {
  if (needle.empty()) return 0;
  auto at = text.find(needle);
  return at == std::u16string_view::npos ? 0 : static_cast<int>(at) + 1;
}

std::u16string RemoveFirst(const std::u16string& text, const std::u16string& part) {
  auto at = text.find(part);
  if (part.empty() || at == std::u16string::npos) return text;
  return text.substr(0, at) + text.substr(at + part.size());
}

std::u16string FolderOf(const std::u16string& path) {
  const size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

}  // namespace support
