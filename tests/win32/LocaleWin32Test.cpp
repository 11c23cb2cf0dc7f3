// The locale area on real Windows: upper-casing as the file system does it,
// whatever the user's language, and dates and times written by Windows in
// the user's own formats. The harness runs this suite in the default
// locale and again in Turkish, whose linguistic casing differs.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/Platform.h"
#include "platform/win32/Handles.h"
#include "support/DateTime.h"
#include "support/Strings.h"

namespace {

using platform::win32::U;
using platform::win32::W;

std::u16string UserLocaleInfo(LCTYPE type) {
  wchar_t buffer[128];
  int n = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, type, buffer, 128);
  return n > 1 ? U(buffer, static_cast<size_t>(n - 1)) : u"";
}

std::u16string UserLocaleName() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH];
  int n = GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
  return n > 1 ? U(name, static_cast<size_t>(n - 1)) : u"";
}

// A regional setting of the user changed as the Region settings change it
// (in the user's registry), and put back when the test ends.
class ScopedUserSetting {
 public:
  ScopedUserSetting(LCTYPE type, const std::u16string& value) : type_(type), saved_(UserLocaleInfo(type)) {
    EXPECT_TRUE(SetLocaleInfoW(LOCALE_USER_DEFAULT, type_, W(value)));
  }
  ~ScopedUserSetting() { SetLocaleInfoW(LOCALE_USER_DEFAULT, type_, W(saved_)); }
  ScopedUserSetting(const ScopedUserSetting&) = delete;
  ScopedUserSetting& operator=(const ScopedUserSetting&) = delete;

 private:
  LCTYPE type_;
  std::u16string saved_;
};

TEST(LocaleWin32, UpperCasesAsTheFileSystemInEveryLocale) {
  EXPECT_EQ(support::UpperCase(u"firebird"), u"FIREBIRD");
  EXPECT_EQ(support::UpperCase(u"instala\u00E7\u00E3o"), u"INSTALA\u00C7\u00C3O");
  EXPECT_EQ(support::UpperCase(u"c:\\program files (x86)\\firebird\\fb_inet_server.exe"),
            u"C:\\PROGRAM FILES (X86)\\FIREBIRD\\FB_INET_SERVER.EXE");

  // Linguistic casing is the user's language; in Turkish and Azeri it gives
  // "i" a dotted capital. The fake models exactly this.
  const auto name = UserLocaleName();
  const bool dottedCapital = name.rfind(u"tr", 0) == 0 || name.rfind(u"az", 0) == 0;
  EXPECT_EQ(platform::Loc().MapString(platform::MapLocale::User,
                                      platform::kMapUpperCase | platform::kMapLinguisticCasing, u"i"),
            dottedCapital ? u"\u0130" : u"I");
}

TEST(LocaleWin32, DatesAndTimesFollowTheUsersOwnFormats) {
  const auto when = *support::TryEncodeDate(2021, 3, 5) + *support::TryEncodeTime(14, 3, 8, 0);
  const auto firstOfJanuaryYearOne = *support::TryEncodeDate(1, 1, 1);
  // Before 1601, where Windows formats no date, the year is still the
  // true one.
  EXPECT_NE(support::ShortDateText(firstOfJanuaryYearOne).find(u"0001"), std::u16string::npos);

  ScopedUserSetting shortDate(LOCALE_SSHORTDATE, u"dd-MMM-yy");
  ScopedUserSetting longTime(LOCALE_STIMEFORMAT, u"HH'h'mm'm'ss");
  const auto march = UserLocaleInfo(LOCALE_SABBREVMONTHNAME3);
  ASSERT_FALSE(march.empty());
  EXPECT_EQ(march.find_first_of(u"0123456789"), std::u16string::npos);
  EXPECT_EQ(support::ShortDateText(when), u"05-" + march + u"-21");
  EXPECT_EQ(support::LongTimeText(when), u"14h03m08");
  EXPECT_EQ(support::ShortDateText(firstOfJanuaryYearOne), u"01-" + UserLocaleInfo(LOCALE_SABBREVMONTHNAME1) + u"-01");
}

}  // namespace
