// What only the fake can show about finding the installed server: which
// registry keys are read, and the short form of the answer.
#include "firebird/Locator.h"

#include "TestFake.h"

namespace {

constexpr char16_t kServer64[] = u"SOFTWARE\\Firebird Project\\Firebird Server\\Instances";

class LocatorTest : public FakeTest {
 protected:
  // Pass `dir` without a trailing backslash, since the paths add their own. Both a client library
  // and a server program go into `bin`.
  void Install(const std::u16string& dir) {
    os.files.AddFile(dir + u"\\bin\\fbclient.dll");
    os.files.AddFile(dir + u"\\bin\\fbserver.exe");
  }
};

TEST_F(LocatorTest, AValidFirstSourceEndsTheSearch) {
  Install(u"C:\\Program Files\\Firebird\\Firebird_2_5");
  Install(u"D:\\Other");
  os.environment.Set(u"ProgramFiles", u"C:\\Program Files");
  os.registry.SetString(platform::kHkeyLocalMachine, kServer64, u"DefaultInstance",
                        u"C:\\Program Files\\Firebird\\Firebird_2_5\\");
  // A second installation that really exists, so a search that went on past the first source would
  // have something to read and show up in the count of opened keys.
  os.registry.SetString(platform::kHkeyCurrentUser, u"Software\\Corvaldi Sistemas\\FireBird", u"Directory",
                        u"D:\\Other");
  EXPECT_EQ(GetFirebirdDirectory(false), u"C:\\Program Files\\Firebird\\Firebird_2_5\\bin\\");
  // Fatal on a mismatch, because the next line indexes the first entry.
  ASSERT_EQ(os.registry.opens.size(), 1u);
  EXPECT_EQ(os.registry.opens[0].subKey, kServer64);
  EXPECT_EQ(os.files.searches, 0);  // no Program Files scan either
}

TEST_F(LocatorTest, ShortPathGivesTheAliasesOfTheLocatedPath) {
  Install(u"C:\\Program Files\\Firebird\\Firebird_2_5");
  os.files.Find(u"C:\\Program Files")->shortName = u"PROGRA~1";
  os.files.Find(u"C:\\Program Files\\Firebird\\Firebird_2_5")->shortName = u"FIREBI~1";
  // No registry value is set and the variable names the (x86) folder, yet the expected answer lies
  // under `C:\Program Files`. The middle folder was given no alias and is expected as `FIREBIRD`.
  os.environment.Set(u"ProgramFiles", u"C:\\Program Files (x86)");
  EXPECT_EQ(GetFirebirdDirectory(true), u"C:\\PROGRA~1\\FIREBIRD\\FIREBI~1\\bin\\");
}

}  // namespace
