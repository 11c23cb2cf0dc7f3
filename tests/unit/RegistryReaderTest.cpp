// The registry reader against the fake registry: what only the fake can
// show (refused access masks, keys left open, exact locale texts) and the
// conversions of unusual data.
#include "support/RegistryReader.h"

#include <bit>
#include <cmath>
#include <limits>

#include "TestFake.h"
#include "platform/TextEncoding.h"

namespace {

using platform::fake::FakeLocale;

constexpr char16_t kKey[] = u"Software\\Test";
constexpr char16_t kDefault[] = u"<default>";

std::vector<std::uint8_t> EightBytes(std::uint64_t v) {
  std::vector<std::uint8_t> bytes;
  for (int shift = 0; shift < 64; shift += 8) bytes.push_back(static_cast<std::uint8_t>(v >> shift));
  return bytes;
}

class MyRegistryTest : public FakeTest {
 protected:
  std::u16string ReadDouble(double v, const std::u16string& type) {
    os.registry.SetValue(platform::kHkeyCurrentUser, kKey, u"v", platform::kRegBinary,
                         EightBytes(std::bit_cast<std::uint64_t>(v)));
    return ReadRegistryValue(u"HKEY_CURRENT_USER", kKey, u"v", kDefault, type);
  }
  std::u16string ReadCurrency(std::int64_t v) {
    os.registry.SetValue(platform::kHkeyCurrentUser, kKey, u"v", platform::kRegBinary,
                         EightBytes(static_cast<std::uint64_t>(v)));
    return ReadRegistryValue(u"HKEY_CURRENT_USER", kKey, u"v", kDefault, u"CURRENCY");
  }
};

TEST(RootKeyFromName, Table) {
  struct Case {
    std::u16string name;
    std::uint32_t key;
  } cases[] = {
      {u"HKEY_CLASSES_ROOT", 0x80000000},     {u"HKEY_CURRENT_USER", 0x80000001},
      {u"HKEY_LOCAL_MACHINE", 0x80000002},    {u"HKEY_USERS", 0x80000003},
      {u"HKEY_CURRENT_CONFIG", 0x80000005},   {u"HKEY_DYN_DATA", 0x80000006},
      {u"HKEY_LOCAL_MACHINE\\", 0x80000002},  {u"HKEY_LOCAL_MACHINE\\\\", 0x80000001},
      {u"hkey_local_machine", 0x80000001},    {u"HKLM", 0x80000001},
      {u"HKEY_PERFORMANCE_DATA", 0x80000001}, {u"", 0x80000001},
  };
  for (const auto& c : cases) EXPECT_EQ(RootKeyFromName(c.name), c.key) << platform::ToUtf8(c.name);
}

TEST_F(MyRegistryTest, RefusedAccessFallsBackThroughTheThreeMasksAndClosesEveryKey) {
  constexpr std::uint32_t kFull = 0x00020119, kListAndQuery = 0x00020109, kQuery = 0x00000101;
  struct Case {
    std::vector<std::uint32_t> refused;
    std::vector<std::uint32_t> asked;
    std::u16string expected;
  } cases[] = {
      {{}, {kFull}, u"C:\\FB\\"},
      {{kFull}, {kFull, kListAndQuery}, u"C:\\FB\\"},
      {{kFull, kListAndQuery}, {kFull, kListAndQuery, kQuery}, u"C:\\FB\\"},
      {{kFull, kListAndQuery, kQuery}, {kFull, kListAndQuery, kQuery}, kDefault},
  };
  os.registry.SetString(platform::kHkeyLocalMachine, kKey, u"Dir", u"C:\\FB\\");
  for (const auto& c : cases) {
    os.registry.AddKey(platform::kHkeyLocalMachine, kKey).refusedAccess = c.refused;
    os.registry.opens.clear();
    EXPECT_EQ(ReadRegistryValue(u"HKEY_LOCAL_MACHINE", kKey, u"Dir", kDefault, u"STRING"), c.expected);
    std::vector<std::uint32_t> asked;
    for (const auto& o : os.registry.opens) {
      EXPECT_EQ(o.root, platform::kHkeyLocalMachine);
      asked.push_back(o.access);
    }
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(os.registry.openKeys, 0);
  }
}

TEST_F(MyRegistryTest, DatesFollowTheUserLocale) {
  const double kMarch15Evening = 45000.75;  // 2023-03-15 18:00
  struct Case {
    FakeLocale::Profile locale;
    std::u16string date, dateTime;
  } cases[] = {
      {FakeLocale::BrazilianPortuguese(), u"15/03/2023", u"15/03/2023 18:00:00"},
      {FakeLocale::EnglishUS(), u"3/15/2023", u"3/15/2023 6:00:00 PM"},
      {FakeLocale::German(), u"15.03.2023", u"15.03.2023 18:00:00"},
  };
  for (const auto& c : cases) {
    os.locale.Use(c.locale);
    EXPECT_EQ(ReadDouble(kMarch15Evening, u"DATE"), c.date);
    EXPECT_EQ(ReadDouble(kMarch15Evening, u"Date_Time"), c.dateTime);
  }
}

TEST_F(MyRegistryTest, NumbersThatAreNoDateGiveTheDefault) {
  os.locale.Use(FakeLocale::BrazilianPortuguese());
  EXPECT_EQ(ReadDouble(-693593.0, u"DATE"), u"01/01/0001");
  EXPECT_EQ(ReadDouble(2958465.5, u"DATE_TIME"), u"31/12/9999 12:00:00");
  EXPECT_EQ(ReadDouble(-1.25, u"DATE_TIME"), u"29/12/1899 06:00:00");  // the fraction is the time either way
  for (double bad : {-693594.0, 2958466.0, 1e300, -1e300, std::nan(""), std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(ReadDouble(bad, u"DATE"), kDefault) << bad;
    EXPECT_EQ(ReadDouble(bad, u"DATE_TIME"), kDefault) << bad;
  }
}

TEST_F(MyRegistryTest, FloatsInGeneralFormatWithFifteenDigits) {
  os.locale.Use(FakeLocale::BrazilianPortuguese());
  struct Case {
    double value;
    std::u16string expected;
  } cases[] = {
      {3.25, u"3,25"},
      {-0.5, u"-0,5"},
      {0.1 + 0.2, u"0,3"},
      {100, u"100"},
      {2.0 / 3.0, u"0,666666666666667"},
      {0.0001, u"0,0001"},
      {0.00001, u"1E-5"},
      {1.5e-7, u"1,5E-7"},
      {123456789012345.0, u"123456789012345"},
      {1234567890123456.0, u"1,23456789012346E15"},
      {1e20, u"1E20"},
      {std::numeric_limits<double>::max(), u"1,79769313486232E308"},
      {std::numeric_limits<double>::denorm_min(), u"4,94065645841247E-324"},
      {-0.0, u"0"},
      {std::nan(""), u"NAN"},
      {-std::numeric_limits<double>::infinity(), u"-INF"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadDouble(c.value, u"FLOAT"), c.expected) << c.value;
  os.locale.Use(FakeLocale::EnglishUS());
  EXPECT_EQ(ReadDouble(1.5e-7, u"FLOAT"), u"1.5E-7");
}

TEST_F(MyRegistryTest, CurrencyInTenThousandths) {
  os.locale.Use(FakeLocale::German());
  struct Case {
    std::int64_t value;
    std::u16string expected;
  } cases[] = {
      {0, u"0"},
      {10000, u"1"},
      {15000, u"1,5"},
      {-5, u"-0,0005"},
      {123456789, u"12345,6789"},
      {std::numeric_limits<std::int64_t>::min(), u"-922337203685477,5808"},
      {std::numeric_limits<std::int64_t>::max(), u"922337203685477,5807"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadCurrency(c.value), c.expected) << c.value;
}

TEST_F(MyRegistryTest, DataOfTheWrongSizeGivesTheDefault) {
  os.registry.SetValue(platform::kHkeyCurrentUser, kKey, u"short", platform::kRegDword, {1, 0});
  os.registry.SetValue(platform::kHkeyCurrentUser, kKey, u"long", platform::kRegBinary, {0, 0, 0, 0, 0, 0, 0, 0, 0});
  os.registry.SetValue(platform::kHkeyCurrentUser, kKey, u"none", platform::kRegSz, {});
  EXPECT_EQ(ReadRegistryValue(u"HKEY_CURRENT_USER", kKey, u"short", kDefault, u"DWORD"), kDefault);
  EXPECT_EQ(ReadRegistryValue(u"HKEY_CURRENT_USER", kKey, u"short", kDefault, u"BOOLEAN"), kDefault);
  EXPECT_EQ(ReadRegistryValue(u"HKEY_CURRENT_USER", kKey, u"long", kDefault, u"FLOAT"), kDefault);
  EXPECT_EQ(ReadRegistryValue(u"HKEY_CURRENT_USER", kKey, u"long", kDefault, u"CURRENCY"), kDefault);
  EXPECT_EQ(ReadRegistryValue(u"HKEY_CURRENT_USER", kKey, u"none", kDefault, u"STRING"), u"");
}

}  // namespace
