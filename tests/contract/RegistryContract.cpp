// Registry reads that must come out the same on real Windows and on the
// fake: every type conversion, the failures that give the default, root
// names, both registry views and key path spellings.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "MachineWorld.h"
#include "platform/Platform.h"
#include "support/DateTime.h"
#include "support/RegistryReader.h"
#include "platform/TextEncoding.h"

namespace {

std::vector<std::uint8_t> EightBytes(std::uint64_t v) {
  std::vector<std::uint8_t> bytes;
  for (int shift = 0; shift < 64; shift += 8) bytes.push_back(static_cast<std::uint8_t>(v >> shift));
  return bytes;
}
std::vector<std::uint8_t> DoubleBytes(double v) { return EightBytes(std::bit_cast<std::uint64_t>(v)); }

constexpr char16_t kDefault[] = u"<default>";

TEST(RegistryContract, ValuesConvertAsTheirTypeNameSays) {
  auto world = MakeMachineWorld();
  const std::u16string key = world->TestKey() + u"\\Types";
  const std::u16string hkcu = u"HKCU\\" + key;
  world->AddValue(hkcu, u"max", Dword(0xFFFFFFFF));
  world->AddValue(hkcu, u"zero", Dword(0));
  world->AddValue(hkcu, u"some", Dword(123456));
  world->AddValue(hkcu, u"text", Sz(u"C:\\Program Files\\Firebird\\"));
  world->AddValue(hkcu, u"empty", Sz(u""));
  world->AddValue(hkcu, u"expand", ExpandSz(u"%SystemRoot%\\fb"));
  world->AddValue(hkcu, u"", Sz(u"the default value"));
  world->AddValue(hkcu, u"date", Binary(DoubleBytes(45000.75)));  // 2023-03-15 18:00
  world->AddValue(hkcu, u"money", Binary(EightBytes(static_cast<std::uint64_t>(-123456789LL))));
  world->AddValue(hkcu, u"float", Binary(DoubleBytes(3.25)));
  world->AddValue(hkcu, u"four", Binary({0, 0, 0x50, 0x40}));
  world->AddValue(hkcu, u"nonul", Raw(platform::kRegSz, {'A', 0, 'B', 0}));
  world->AddValue(hkcu, u"odd", Raw(platform::kRegSz, {'A', 0, 'B', 0, 'C'}));
  world->AddValue(hkcu, u"inner", Raw(platform::kRegSz, {'A', 0, 0, 0, 'B', 0, 0, 0}));

  const auto sep = platform::Loc().Settings().decimalSeparator;
  struct Case {
    std::u16string value, type, expected;
  } cases[] = {
      {u"max", u"DWORD", u"-1"},
      {u"max", u"INTEGER", u"-1"},
      {u"max", u"BOOLEAN", u"1"},
      {u"zero", u"BOOLEAN", u"0"},
      {u"some", u"dword", u"123456"},
      {u"max", u"STRING", kDefault},  // not the digits
      {u"text", u"STRING", u"C:\\Program Files\\Firebird\\"},
      {u"text", u"string", u"C:\\Program Files\\Firebird\\"},
      {u"text", u"StRiNg", u"C:\\Program Files\\Firebird\\"},
      {u"text", u"DWORD", kDefault},
      {u"text", u"FLOAT", kDefault},
      {u"text", u"QWORD", kDefault},  // no such type name
      {u"empty", u"STRING", u""},
      {u"expand", u"STRING", u"%SystemRoot%\\fb"},
      {u"", u"STRING", u"the default value"},
      {u"date", u"DATE", support::ShortDateText(45000)},
      {u"date", u"DATE_TIME", support::ShortDateText(45000) + u" " + support::LongTimeText(0.75)},
      {u"date", u"FLOAT", u"45000" + sep + u"75"},
      {u"money", u"CURRENCY", u"-12345" + sep + u"6789"},
      {u"float", u"FLOAT", u"3" + sep + u"25"},
      {u"four", u"FLOAT", kDefault},
      {u"four", u"DATE", kDefault},
      {u"missing", u"STRING", kDefault},
      {u"nonul", u"STRING", u"AB"},
      {u"odd", u"STRING", u"AB"},
      {u"inner", u"STRING", u"A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadRegistryValue(u"HKEY_CURRENT_USER", key, c.value, kDefault, c.type), c.expected)
        << platform::ToUtf8(c.value) << " as " << platform::ToUtf8(c.type);
  }
  EXPECT_EQ(ReadRegistryValue(u"HKEY_CURRENT_USER", key + u"\\Missing", u"text", kDefault, u"STRING"), kDefault);
}

// Whoever uses a path stored as REG_EXPAND_SZ must expand it first; the
// reader says which type it read, and the text comes back unexpanded.
TEST(RegistryContract, TextValuesSayWhetherTheyAreExpandable) {
  auto world = MakeMachineWorld();
  const std::u16string key = world->TestKey() + u"\\Expand";
  world->AddValue(u"HKLM\\" + key, u"Run", ExpandSz(u"%SystemDrive%\\Fb\\bin\\fbserver.exe -a"));
  world->AddValue(u"HKLM\\" + key, u"Plain", Sz(u"%SystemDrive%\\Fb"));
  world->AddValue(u"HKLM\\" + key, u"Number", Dword(1));

  const auto expandable = ReadRegistryText(u"HKEY_LOCAL_MACHINE", key, u"Run");
  ASSERT_TRUE(expandable);
  EXPECT_EQ(expandable->text, u"%SystemDrive%\\Fb\\bin\\fbserver.exe -a");
  EXPECT_TRUE(expandable->expandable);
  const auto plain = ReadRegistryText(u"HKEY_LOCAL_MACHINE", key, u"Plain");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->text, u"%SystemDrive%\\Fb");
  EXPECT_FALSE(plain->expandable);
  EXPECT_FALSE(ReadRegistryText(u"HKEY_LOCAL_MACHINE", key, u"Number"));
  EXPECT_FALSE(ReadRegistryText(u"HKEY_LOCAL_MACHINE", key, u"Missing"));
}

TEST(RegistryContract, RootNamesViewsAndKeyPaths) {
  auto world = MakeMachineWorld();
  const std::u16string key = world->TestKey() + u"\\Where";
  world->AddValue(u"HKLM\\" + key, u"Who", Sz(u"64-bit"));
  world->AddValue(u"HKLM\\" + key, u"Who", Sz(u"32-bit"), MachineWorld::View::Bits32);
  world->AddValue(u"HKCU\\" + key, u"Who", Sz(u"user"));
  // The test key is Software\..., so the 32-bit programs' copy lies below
  // SOFTWARE\Wow6432Node in the 64-bit view.
  const std::u16string wow = u"SOFTWARE\\Wow6432Node\\" + key.substr(9);

  struct Case {
    std::u16string root, key, expected;
  } cases[] = {
      {u"HKEY_LOCAL_MACHINE", key, u"64-bit"},
      {u"HKEY_LOCAL_MACHINE", wow, u"32-bit"},
      {u"HKEY_LOCAL_MACHINE\\", key, u"64-bit"},
      {u"HKEY_LOCAL_MACHINE\\\\", key, u"user"},  // two separators: not a known root
      {u"hkey_local_machine", key, u"user"},
      {u"", key, u"user"},
      {u"HKEY_CURRENT_USER", key, u"user"},
      {u"HKEY_LOCAL_MACHINE", u"\\" + key, u"64-bit"},  // one leading separator is dropped
      {u"HKEY_LOCAL_MACHINE", u"\\\\" + key, kDefault},
      {u"HKEY_LOCAL_MACHINE", key + u"\\", u"64-bit"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadRegistryValue(c.root, c.key, u"Who", kDefault, u"STRING"), c.expected)
        << platform::ToUtf8(c.root) << " " << platform::ToUtf8(c.key);
  }
}

// Listing a key: its subkeys and its values by name, as they were spelled
// when written; the 32-bit programs' keys are listed below Wow6432Node.
TEST(RegistryContract, ListsSubkeysAndValuesAsSpelled) {
  auto world = MakeMachineWorld();
  const std::u16string key = world->TestKey() + u"\\Listing";
  world->AddValue(u"HKLM\\" + key + u"\\Beta_is1", u"DisplayName", Sz(u"b"));
  world->AddValue(u"HKLM\\" + key + u"\\alpha", u"DisplayName", Sz(u"a"));
  world->AddValue(u"HKLM\\" + key + u"\\alpha\\Deeper", u"x", Sz(u"c"));
  world->AddValue(u"HKLM\\" + key, u"DefaultInstance", Sz(u"C:\\Fb\\"));
  world->AddValue(u"HKLM\\" + key, u"Segunda", Dword(1));
  world->AddValue(u"HKLM\\" + key + u"\\Only32", u"Terceira", Sz(u"D:\\Fb\\"), MachineWorld::View::Bits32);

  // Windows keeps no order promise for either listing.
  auto sorted = [](std::vector<std::u16string> names) {
    std::sort(names.begin(), names.end(),
              [](const std::u16string& a, const std::u16string& b) { return AsciiUpper(a) < AsciiUpper(b); });
    return names;
  };
  auto opened = platform::Reg().OpenKey(platform::kHkeyLocalMachine, key, platform::kKeyRead);
  ASSERT_TRUE(opened);
  EXPECT_EQ(sorted(opened->SubKeyNames()), (std::vector<std::u16string>{u"alpha", u"Beta_is1"}));
  EXPECT_EQ(sorted(opened->ValueNames()), (std::vector<std::u16string>{u"DefaultInstance", u"Segunda"}));

  auto leaf = platform::Reg().OpenKey(platform::kHkeyLocalMachine, key + u"\\Beta_is1", platform::kKeyRead);
  ASSERT_TRUE(leaf);
  EXPECT_TRUE(leaf->SubKeyNames().empty());
  EXPECT_EQ(leaf->ValueNames(), std::vector<std::u16string>{u"DisplayName"});

  const std::u16string wow = u"SOFTWARE\\Wow6432Node\\" + key.substr(9) + u"\\Only32";
  auto only32 = platform::Reg().OpenKey(platform::kHkeyLocalMachine, wow, platform::kKeyRead);
  ASSERT_TRUE(only32);
  EXPECT_EQ(only32->ValueNames(), std::vector<std::u16string>{u"Terceira"});
  EXPECT_FALSE(platform::Reg().OpenKey(platform::kHkeyLocalMachine, key + u"\\Only32", platform::kKeyRead));

  // A missing key says why with its code (ERROR_FILE_NOT_FOUND), which the
  // search for remains tells from a refusal; an opened key leaves it alone.
  std::uint32_t error = 0;
  EXPECT_FALSE(platform::Reg().OpenKey(platform::kHkeyLocalMachine, key + u"\\Missing", platform::kKeyRead, &error));
  EXPECT_EQ(error, 2u);
  error = 7;
  EXPECT_TRUE(platform::Reg().OpenKey(platform::kHkeyLocalMachine, key, platform::kKeyRead, &error));
  EXPECT_EQ(error, 7u);
}

}  // namespace
