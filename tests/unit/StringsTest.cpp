#include "support/Strings.h"

#include "TestFake.h"
#include "platform/TextEncoding.h"

namespace {

struct EndingCase {
  std::u16string ending, text, included, excluded;
};

TEST(MyStrings, IncludeAndExcludeEnding) {
  const EndingCase cases[] = {
      {u"\\", u"C:\\Temp", u"C:\\Temp\\", u"C:\\Temp"},
      {u"\\", u"C:\\Temp\\", u"C:\\Temp\\", u"C:\\Temp"},
      {u"\\", u"", u"\\", u""},
      {u"", u"abc", u"abc", u"abc"},
      {u".TXT", u"notes.txt", u"notes.txt", u"notes"},
      {u"\u00C9", u"caf\u00E9", u"caf\u00E9\u00C9", u"caf\u00E9"},  // only ASCII letters fold
      {u"abc", u"bc", u"bcabc", u"bc"},
      {u"\\", u"C:\\A\\\\", u"C:\\A\\\\", u"C:\\A\\"},  // one copy removed
      {u"\\", u"HKEY_LOCAL_MACHINE\\", u"HKEY_LOCAL_MACHINE\\", u"HKEY_LOCAL_MACHINE"},
      {u"/", u"C:\\Temp\\", u"C:\\Temp\\/", u"C:\\Temp\\"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IncludeEnding(c.ending, c.text), c.included);
    EXPECT_EQ(ExcludeEnding(c.ending, c.text), c.excluded);
  }
}

TEST(MyStrings, BoolToTextStylesAndFallback) {
  const std::u16string falses[] = {u"False", u"0", u"N\u00E3o", u"N", u"NO", u"N", u"F", u"NAO", u"ERRO"};
  const std::u16string trues[] = {u"True", u"1", u"Sim", u"S", u"Yes", u"Y", u"V", u"SIM", u"OK"};
  for (int style = 0; style <= 8; ++style) {
    EXPECT_EQ(BoolToText(false, style), falses[style]);
    EXPECT_EQ(BoolToText(true, style), trues[style]);
  }
  EXPECT_EQ(BoolToText(false, 9), u"False");
  EXPECT_EQ(BoolToText(true, -1), u"True");
}

TEST(MyStrings, TrimPathDelimiters) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"C:\\Program Files\\Firebird\\", u"C:\\Program Files\\Firebird"},
      {u"  D:\\FB\\/\\  ", u"D:\\FB"},
      {u"\t\r\nC:\\X \\", u"C:\\X "},  // blanks before the separators stay
      {u"C:\\", u"C:"},
      {u"\\/\\", u""},
      {u"", u""},
      {u"a\\b/c", u"a\\b/c"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(TrimPathDelimiters(in), out) << platform::ToUtf8(in);
}

class StampTest : public FakeTest {};

TEST_F(StampTest, ReadsDayMonthYearInEveryLocale) {
  using platform::fake::FakeLocale;
  os.clock.now.year = 2024;
  for (const auto& locale : {FakeLocale::BrazilianPortuguese(), FakeLocale::EnglishUS(), FakeLocale::German()}) {
    os.locale.Use(locale);
    EXPECT_EQ(DDMMYYToDate(u"150324", 0), *support::TryEncodeDate(2024, 3, 15));
    EXPECT_EQ(DDMMYYToDate(u"010224", 0), *support::TryEncodeDate(2024, 2, 1));  // not 2 January
    EXPECT_EQ(DDMMYYToDate(u"310224", 0), 0);                                    // no 31 February
    EXPECT_EQ(DDMMYYToDate(u"290224", 0), *support::TryEncodeDate(2024, 2, 29));
    EXPECT_EQ(DDMMYYToDate(u"ABCDEF", 7), 7);
    EXPECT_EQ(DDMMYYToDate(u"1503", 0), 0);  // no year after the appended "/"
    EXPECT_EQ(DDMMYYToDate(u"", 0), 0);
    EXPECT_EQ(DDMMYYToDate(u"15032", 0), *support::TryEncodeDate(2002, 3, 15));
    EXPECT_EQ(DDMMYYToDate(u"150324x", 0), 0);  // the whole text must be used
    EXPECT_EQ(DDMMYYToDate(u"1503-4", 0), 0);
  }
}

TEST_F(StampTest, TwoDigitYearsFallInTheHundredYearsFromFiftyBack) {
  os.clock.now.year = 2024;
  EXPECT_EQ(DDMMYYToDate(u"010174", 0), *support::TryEncodeDate(1974, 1, 1));
  EXPECT_EQ(DDMMYYToDate(u"010173", 0), *support::TryEncodeDate(2073, 1, 1));
  os.clock.now.year = 2026;
  EXPECT_EQ(DDMMYYToDate(u"151026", 0), *support::TryEncodeDate(2026, 10, 15));
  EXPECT_EQ(DDMMYYToDate(u"010176", 0), *support::TryEncodeDate(1976, 1, 1));
  EXPECT_EQ(DDMMYYToDate(u"010175", 0), *support::TryEncodeDate(2075, 1, 1));
}

}  // namespace
