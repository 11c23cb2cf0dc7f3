#include "program/Run.h"

#include "TestFake.h"
#include "platform/TextEncoding.h"

namespace {

class RunTest : public FakeTest {
 protected:
  void SetUp() override {
    os.environment.Set(u"ProgramFiles", u"C:\\Program Files (x86)");
    os.environment.Set(u"ProgramFiles(x86)", u"C:\\Program Files (x86)");
  }
};

TEST_F(RunTest, PrintsCandidatesOfBothRootsInOrder) {
  os.files.AddDirectory(u"C:\\Program Files\\Firebird\\Firebird_2_5");
  os.files.AddDirectory(u"C:\\Program Files\\Firebird\\Firebird_1_5");
  os.files.AddDirectory(u"C:\\Program Files\\Firebird\\Hidden", platform::kAttrHidden);
  os.files.AddDirectory(u"C:\\Program Files (x86)\\Firebird\\Firebird_3_0");
  EXPECT_EQ(RunGuarded(), 0);
  EXPECT_EQ(os.console.output,
            u"C:\\PROGRAM FILES\\FIREBIRD\\\r\n"
            u"C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_1_5\\\r\n"
            u"C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_2_5\\\r\n"
            u"C:\\PROGRAM FILES (X86)\\FIREBIRD\\\r\n"
            u"C:\\PROGRAM FILES (X86)\\FIREBIRD\\FIREBIRD_3_0\\\r\n");
  EXPECT_EQ(os.console.error, u"");
  EXPECT_EQ(CandidateDirs, nullptr);
  EXPECT_EQ(CurrentIndex, 5);
}

TEST_F(RunTest, NoFirebirdFolderPrintsNothing) {
  os.files.AddDirectory(u"C:\\Program Files\\Other");
  EXPECT_EQ(RunGuarded(), 0);
  EXPECT_EQ(os.console.output, u"");
}

TEST_F(RunTest, ProgramFilesValueRules) {
  struct Case {
    std::u16string value;
    std::u16string expected;
  } cases[] = {
      {u"C:\\Program Files (x86)", u"C:\\PROGRAM FILES\\FIREBIRD\\\r\n"},
      {u"C:\\Program Files\\", u"C:\\PROGRAM FILES\\FIREBIRD\\\r\n"},  // no second "\"
      {u"C:\\A (x86) (x86)", u"C:\\A (X86)\\FIREBIRD\\\r\n"},          // first occurrence only
      {u"C:\\A (X86)", u"C:\\A (X86)\\FIREBIRD\\\r\n"},                // capital X is kept
      {u"", u""},
  };
  os.environment.Unset(u"ProgramFiles(x86)");
  os.files.AddDirectory(u"C:\\Program Files\\Firebird");
  os.files.AddDirectory(u"C:\\A (x86)\\Firebird");
  os.files.AddDirectory(u"C:\\A (X86)\\Firebird");
  for (const auto& c : cases) {
    os.console.output.clear();
    os.environment.Set(u"ProgramFiles", c.value);
    EXPECT_EQ(RunGuarded(), 0);
    EXPECT_EQ(os.console.output, c.expected) << platform::ToUtf8(c.value);
  }
}

TEST_F(RunTest, SameFolderUnderBothRootsIsListedOnce) {
  os.environment.Set(u"ProgramFiles(x86)", u"c:\\program files");
  os.files.AddDirectory(u"C:\\Program Files\\Firebird\\Firebird_3_0");
  EXPECT_EQ(RunGuarded(), 0);
  EXPECT_EQ(os.console.output, u"C:\\PROGRAM FILES\\FIREBIRD\\\r\nC:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_3_0\\\r\n");
}

TEST_F(RunTest, UnreadableSecondRootIsSkipped) {
  os.environment.Break(u"ProgramFiles(x86)");
  os.files.AddDirectory(u"C:\\Program Files\\Firebird");
  os.files.AddDirectory(u"C:\\Program Files (x86)\\Firebird");
  EXPECT_EQ(RunGuarded(), 0);
  EXPECT_EQ(os.console.output, u"C:\\PROGRAM FILES\\FIREBIRD\\\r\n");
}

// A standard output that exists and fails ends the run at once, before the
// remaining candidates and the final sweep, with the message on standard
// error. A process with no standard output at all (started detached, nothing
// redirected) drops its lines and does the whole job.
TEST_F(RunTest, ConsoleWriteOutcomes) {
  const std::u16string retired = u"C:\\Program Files\\Firebird\\FB_OLD010122_000000";
  struct Case {
    const char* name;
    int failOutputAfter;
    bool hasOutput, hasError;
    int exitCode;
    std::u16string output;
  } cases[] = {
      {"the second line fails", 1, true, true, 1, u"C:\\PROGRAM FILES\\FIREBIRD\\\r\n"},
      {"the first line fails", 0, true, true, 1, u""},
      {"no standard output", -1, false, true, 0, u""},
      {"neither standard output nor error", -1, false, false, 0, u""},
  };
  os.clock.now = {2023, 3, 15, 9, 0, 0, 0};
  os.files.AddDirectory(u"C:\\Program Files\\Firebird\\A");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    os.console = {};
    os.console.failOutputAfter = c.failOutputAfter;
    os.console.hasOutput = c.hasOutput;
    os.console.hasError = c.hasError;
    os.files.AddDirectory(retired);
    const auto server = os.processes.Run(u"C:\\Program Files\\Firebird\\bin\\fbserver.exe");
    const bool completed = c.exitCode == 0;

    EXPECT_EQ(RunGuarded(), c.exitCode);
    EXPECT_EQ(os.console.output, c.output);
    if (completed) {
      EXPECT_EQ(os.console.error, u"");
    } else {
      ASSERT_GE(os.console.error.size(), 2u);
      EXPECT_EQ(os.console.error.substr(os.console.error.size() - 2), u"\r\n");
    }
    EXPECT_EQ(os.files.DirectoryExists(retired), !completed);  // purged as the last candidate
    EXPECT_EQ(os.processes.IsRunning(server), !completed);     // the final sweep
    EXPECT_EQ(CandidateDirs, nullptr);
  }
}

// The registry's answer for a 64-bit server, and its files.
void RegisterServer(platform::fake::FakeWindows& os, const std::u16string& dir, bool binLayout) {
  os.registry.SetString(platform::kHkeyLocalMachine, u"SOFTWARE\\Firebird Project\\Firebird Server\\Instances",
                        u"DefaultInstance", dir);
  const std::u16string bin = binLayout ? u"\\bin\\" : u"\\";
  os.files.AddFile(dir + bin + u"fbclient.dll");
  os.files.AddFile(dir + bin + (binLayout ? u"fbserver.exe" : u"firebird.exe"));
}

TEST_F(RunTest, LocatedBinFolderComesFirstThenTheScan) {
  RegisterServer(os, u"C:\\Program Files\\Firebird\\Firebird_2_5", true);
  EXPECT_EQ(RunGuarded(), 0);
  EXPECT_EQ(os.console.output,
            u"C:\\Program Files\\Firebird\\Firebird_2_5\\bin\\\r\n"
            u"C:\\PROGRAM FILES\\FIREBIRD\\\r\n"
            u"C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_2_5\\\r\n");
  EXPECT_EQ(CurrentIndex, 3);
}

TEST_F(RunTest, LocatedFolderAlsoFoundByTheScanIsListedOnceAsLocated) {
  RegisterServer(os, u"C:\\Program Files\\Firebird\\Firebird_3_0", false);
  EXPECT_EQ(RunGuarded(), 0);
  EXPECT_EQ(os.console.output,
            u"C:\\Program Files\\Firebird\\Firebird_3_0\\\r\n"
            u"C:\\PROGRAM FILES\\FIREBIRD\\\r\n");
}

TEST_F(RunTest, LocatedFolderOutsideProgramFilesKeepsItsSpelling) {
  RegisterServer(os, u"D:\\fb_old_copy", false);  // "_old" in lower case is no retired folder
  EXPECT_EQ(RunGuarded(), 0);
  EXPECT_EQ(os.console.output, u"D:\\fb_old_copy\\\r\n");
}

TEST_F(RunTest, TheRunEndsWithTheSweepOnlyWhenThereWereCandidates) {
  const auto server = os.processes.Run(u"C:\\Program Files\\Firebird\\Firebird_2_5\\bin\\fbserver.exe");
  const auto other = os.processes.Run(u"C:\\Windows\\notepad.exe");
  EXPECT_EQ(RunGuarded(), 0);
  EXPECT_EQ(os.processes.snapshots, 0);  // no candidate: the machine is left alone
  EXPECT_TRUE(os.processes.IsRunning(server));

  os.files.AddDirectory(u"C:\\Program Files\\Firebird");
  EXPECT_EQ(RunGuarded(), 0);
  EXPECT_EQ(os.console.output, u"C:\\PROGRAM FILES\\FIREBIRD\\\r\n");
  EXPECT_FALSE(os.processes.IsRunning(server));
  EXPECT_TRUE(os.processes.IsRunning(other));
}

TEST(EnsureTrailing, Table) {
  EXPECT_EQ(EnsureTrailing(u"\\", u""), u"");
  EXPECT_EQ(EnsureTrailing(u"\\", u"C:\\A"), u"C:\\A\\");
  EXPECT_EQ(EnsureTrailing(u"\\", u"C:\\A\\"), u"C:\\A\\");
  EXPECT_EQ(EnsureTrailing(u"ab", u"xab"), u"xabab");
}

}  // namespace
