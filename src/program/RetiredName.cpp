#include "program/RetiredName.h"

#include <algorithm>

#include "platform/Platform.h"
#include "support/Strings.h"

namespace {

std::u16string Marker() { return std::u16string(kRetiredMarker); }

}  // namespace

bool IsRunFolderPath(const std::u16string& path) { return support::Pos(kRunFolderMarker, path) > 0; }

bool IsRetiredPath(const std::u16string& path) { return support::Pos(Marker(), path) > 0; }

std::u16string RetiredName(const std::u16string& trimmedDir) {
  const auto t = platform::Time().Now();
  using support::Digits;
  return trimmedDir + Marker() + Digits(t.day, 2) + Digits(t.month, 2) + Digits(t.year % 100, 2) + u"_" +
         Digits(t.hour, 2) + Digits(t.minute, 2) + Digits(t.second, 2);
}

std::u16string RetirementStamp(const std::u16string& Dir) {
  const int p = support::Pos(Marker(), Dir);
  if (p == 0) return {};
  const size_t stampAt = static_cast<size_t>(p - 1) + kRetiredMarker.size();
  return Dir.substr(std::min(stampAt, Dir.size()), 6);
}

support::TDateTime RetiredOn(const std::u16string& Dir) { return DDMMYYToDate(RetirementStamp(Dir), 0); }
