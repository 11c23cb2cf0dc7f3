// Removing installations and retiring "_RT_" directories, against the fake
// Windows on virtual time.
#include <algorithm>

#include "TestFake.h"
#include "program/InstallationRemoval.h"
#include "program/RetiredPurge.h"
#include "program/Run.h"
#include "support/Strings.h"
#include "platform/TextEncoding.h"

namespace {

using platform::fake::FakeLocale;
using platform::fake::FakeProgram;

const std::u16string kRt = u"C:\\Program Files (x86)\\Firebird\\Firebird_RT_30\\";

class RemovalTest : public FakeTest {
 protected:
  void SetUp() override {
    os.locale.Use(FakeLocale::BrazilianPortuguese());
    os.clock.now = {2024, 7, 3, 14, 5, 0, 0};
    os.environment.Set(u"ProgramFiles", u"C:\\Program Files (x86)");
    os.environment.Set(u"ProgramFiles(x86)", u"C:\\Program Files (x86)");
  }
  // An uninstaller that removes `removes` (files) when it runs.
  void Uninstaller(const std::u16string& path, std::vector<std::u16string> removes = {},
                   FakeProgram program = FakeProgram::Window(300, 1500)) {
    program.onStart = [this, removes] {
      for (const auto& f : removes) os.files.ShellDelete(f, platform::kShellSilent | platform::kShellNoConfirmation);
    };
    os.processes.AddProgram(path, program);
  }
  std::string LogBytes(const std::u16string& path) {
    std::uint32_t error = 0;
    return os.files.ReadWholeFile(path, error).value_or("<missing>");
  }
};

TEST_F(RemovalTest, WithoutAnUninstallerNothingHappens) {
  for (const char16_t* only : {u"", u"unins005.exe"}) {
    os.files.AddDirectory(u"C:\\Program Files\\Firebird\\X");
    if (*only) os.files.AddFile(std::u16string(u"C:\\Program Files\\Firebird\\X\\") + only);
    EXPECT_EQ(RunGuarded(), 0);
    EXPECT_TRUE(os.processes.creations.empty());
    EXPECT_TRUE(os.processes.shellLaunches.empty());
  }
  // Each candidate printed, then only the final sweep's snapshots.
  EXPECT_EQ(os.console.output,
            u"C:\\PROGRAM FILES\\FIREBIRD\\\r\nC:\\PROGRAM FILES\\FIREBIRD\\X\\\r\n"
            u"C:\\PROGRAM FILES\\FIREBIRD\\\r\nC:\\PROGRAM FILES\\FIREBIRD\\X\\\r\n");
  EXPECT_TRUE(os.clock.Sleeps().empty());
}

TEST_F(RemovalTest, RunsTheFirstUninstallerQuotedAndSilentInItsDirectory) {
  const std::u16string dir = u"C:\\Program Files\\Firebird\\Firebird_2_5\\";
  Uninstaller(dir + u"unins003.exe");
  Uninstaller(dir + u"unins001.exe");
  EXPECT_EQ(RunGuarded(), 0);
  ASSERT_EQ(os.processes.creations.size(), 1u);
  const auto& start = os.processes.creations[0].start;
  EXPECT_EQ(start.commandLine,
            u"\"C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_2_5\\unins001.exe\" /SILENT /SUPPRESSMSGBOXES /NORESTART");
  EXPECT_EQ(start.directory.value_or(u""), u"C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_2_5\\");
  EXPECT_EQ(start.showWindow, 1);  // shown
  // No service tool: the servers are ended and 4 s given; then the
  // uninstaller's 2 s.
  auto sleeps = os.clock.Sleeps();
  EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), 4000u), sleeps.end());
  EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), 2000u), sleeps.end());
  // The directory survives but is no "_RT_" one: no retire, no run log.
  EXPECT_TRUE(os.files.DirectoryExists(dir));
  EXPECT_FALSE(os.files.FileExists(dir + u"DataTelvarin.dat"));
  EXPECT_EQ(os.console.output,
            u"C:\\PROGRAM FILES\\FIREBIRD\\\r\n"
            u"C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_2_5\\\r\n"
            u"Executando C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_2_5\\unins001.exe\r\n");
}

// The uninstaller is held open from its check to its start only: Inno
// Setup's uninstaller deletes its own file and then its folder as it ends,
// and a handle still open here would keep the file's name, and so the
// folder, after the run.
TEST_F(RemovalTest, TheUninstallerIsNoLongerHeldWhileTheRunWaitsForIt) {
  Uninstaller(u"C:\\Program Files\\Firebird\\Firebird_3_0\\unins000.exe");
  EXPECT_EQ(RunGuarded(), 0);
  ASSERT_EQ(os.processes.waits.size(), 2u);  // ready for input, then its end
  for (const auto& wait : os.processes.waits) EXPECT_EQ(wait.programsHeld, 0);
  EXPECT_EQ(os.files.heldPrograms, 0);
}

TEST_F(RemovalTest, UninstallerThatNeverEndsOrCannotStartDoesNotStopTheRun) {
  const std::u16string a = u"C:\\Program Files\\Firebird\\A\\", b = u"C:\\Program Files\\Firebird\\B\\";
  Uninstaller(a + u"unins000.exe", {}, FakeProgram::NeverEnds());
  Uninstaller(b + u"unins000.exe", {}, FakeProgram::FailsToStart());
  EXPECT_EQ(RunGuarded(), 0);
  ASSERT_EQ(os.processes.creations.size(), 2u);
  EXPECT_EQ(os.processes.creations[1].pid, 0u);
  // The runner gave up after its two 25 s waits and went on.
  EXPECT_NE(os.console.output.find(u"Executando " + platform::FromUtf8("C:\\PROGRAM FILES\\FIREBIRD\\B\\unins000.exe")),
            std::u16string::npos);
  // Each wait had its limit: a wait without one on a program that never
  // ends runs the fake's clock on by weeks. Two 4 s stops, at most 25 s to
  // get ready and 25 s to end, and 2 s of rest after each uninstaller.
  EXPECT_LE(os.clock.ElapsedMs(), 4000u + 25000u + 25000u + 2000u + 4000u + 2000u);
  EXPECT_EQ(os.processes.hungWaits, 0);
}

TEST_F(RemovalTest, SurvivingRtDirectoryIsRetiredWithItsRunLog) {
  os.files.AddFile(kRt + u"fbclient.dll", 10);
  os.files.AddFile(kRt + u"firebird.exe", 10);
  os.files.AddFile(kRt + u"plugins\\udr_engine.dll", 10);
  os.files.AddFile(kRt + u"extra.exe", 10);
  os.files.AddFile(kRt + u"DADOS.FDB", 10);
  os.files.AddFile(kRt + u"firebird.log", 10);
  Uninstaller(kRt + u"unins000.exe", {kRt + u"fbclient.dll", kRt + u"firebird.exe"});
  os.environment.Unset(u"ProgramFiles");

  EXPECT_EQ(RunGuarded(), 0);

  const std::u16string upper = u"C:\\PROGRAM FILES (X86)\\FIREBIRD\\FIREBIRD_RT_30\\";
  // 14:05:00, then 4 s for the stop, 0.3 s to get ready, 1.2 s more to end
  // and 2 s of rest: retired at 14:05:07.
  const std::u16string retired = u"C:\\PROGRAM FILES (X86)\\FIREBIRD\\FIREBIRD_RT_30_OLD030724_140507";
  // The scan's flat-layout installation is located, so it comes first.
  EXPECT_EQ(os.console.output, upper + u"\r\n" + u"Executando " + upper + u"unins000.exe\r\nExcluindo Arquivos de " +
                                   retired + u"\r\nRenomeando " + upper + u" para/ " + retired +
                                   u"\r\nFinalizando...\r\nC:\\PROGRAM FILES (X86)\\FIREBIRD\\\r\n");
  EXPECT_FALSE(os.files.DirectoryExists(kRt));
  EXPECT_TRUE(os.files.FileExists(retired + u"\\DADOS.FDB"));
  EXPECT_TRUE(os.files.FileExists(retired + u"\\firebird.log"));
  EXPECT_FALSE(os.files.FileExists(retired + u"\\extra.exe"));
  EXPECT_FALSE(os.files.FileExists(retired + u"\\unins000.exe"));
  EXPECT_FALSE(os.files.FileExists(retired + u"\\plugins\\udr_engine.dll"));
  EXPECT_EQ(LogBytes(retired + u"\\DataTelvarin.dat"),
            "03/07/2024 14:05:00 - Parando Firebird unins000.exe\r\n"
            "03/07/2024 14:05:04 - Executando unins000.exe\r\n"
            "03/07/2024 14:05:05 - Executando OK\r\n"
            "03/07/2024 14:05:07 - Excluindo Arquivos de Dir:" +
                platform::ToUtf8(retired) +
                "\r\n"
                "03/07/2024 14:05:07 - Arquivos Excluidos:3\r\n"
                "03/07/2024 14:05:07OK\r\n");
}

// A standard output that fails inside a guarded step is that step's
// failure: the guard contains it (the uninstaller is not started) and the
// run goes on; the next line the run writes outside a guard is written.
TEST_F(RemovalTest, AFailedOutputLineInsideAGuardedStepEndsOnlyThatStep) {
  os.files.AddFile(kRt + u"fbclient.dll", 10);
  Uninstaller(kRt + u"unins000.exe");
  os.environment.Unset(u"ProgramFiles");
  os.console.failOutputAt = 2;  // the two candidates, then "Executando ..."

  EXPECT_EQ(RunGuarded(), 0) << platform::ToUtf8(os.console.output) << platform::ToUtf8(os.console.error);
  EXPECT_TRUE(os.processes.creations.empty());
  EXPECT_EQ(os.console.output.find(u"Executando "), std::u16string::npos);
  EXPECT_NE(os.console.output.find(u"Finalizando...\r\n"), std::u16string::npos);
  EXPECT_FALSE(os.files.DirectoryExists(kRt));  // retired all the same
}

TEST_F(RemovalTest, RunLogPlantedAsALinkIsNotWrittenThroughAndTheRunGoesOn) {
  // A vendor that opened its folder to its users lets any of them prepare
  // the run log's name; the run, as SYSTEM, must not write where it leads.
  os.files.AddFileWithContent(u"C:\\Windows\\win.ini", "[fonts]\r\n");
  os.files.AddSeamlessLink(kRt + u"DataTelvarin.dat", u"C:\\Windows\\win.ini");
  Uninstaller(kRt + u"unins000.exe");
  os.environment.Unset(u"ProgramFiles");

  EXPECT_EQ(RunGuarded(), 0);
  EXPECT_NE(os.console.output.find(u"Finalizando...\r\n"), std::u16string::npos);
  EXPECT_FALSE(os.files.DirectoryExists(kRt));  // retired all the same
  EXPECT_EQ(LogBytes(u"C:\\Windows\\win.ini"), "[fonts]\r\n");
}

TEST_F(RemovalTest, RtDirectoryTheUninstallerRemovedGetsNoRetireStep) {
  os.files.AddFile(kRt + u"fbclient.dll");
  Uninstaller(kRt + u"unins000.exe", {kRt + u"fbclient.dll", kRt + u"unins000.exe", kRt});
  os.environment.Unset(u"ProgramFiles");
  EXPECT_EQ(RunGuarded(), 0);
  EXPECT_EQ(os.console.output.find(u"Excluindo"), std::u16string::npos);
  EXPECT_EQ(os.console.output.find(u"Renomeando"), std::u16string::npos);
}

TEST_F(RemovalTest, FailedRenameLeavesTheLogInTheInstallationDirectory) {
  os.files.AddFile(kRt + u"DADOS.FDB");
  Uninstaller(kRt + u"unins000.exe");
  os.environment.Unset(u"ProgramFiles");
  os.files.AddDirectory(u"C:\\Program Files (x86)\\Firebird\\FIREBIRD_RT_30_OLD030724_140507");  // name taken
  EXPECT_EQ(RunGuarded(), 0);
  EXPECT_TRUE(os.files.DirectoryExists(kRt));
  const std::string log = LogBytes(kRt + u"DataTelvarin.dat");
  EXPECT_NE(log.find("Arquivos Excluidos:1\r\n"), std::string::npos);  // the uninstaller itself
  EXPECT_NE(log.find("14:05:07OK\r\n"), std::string::npos);
}

// A retire whose rename failed (a program held a file in the folder) has
// already taken the uninstaller with the other binaries; the run log it left
// tells the next run to finish it, adding that run's lines to the log.
TEST_F(RemovalTest, RetireLeftUnfinishedIsFinishedByTheNextRun) {
  const std::u16string taken = u"C:\\Program Files (x86)\\Firebird\\FIREBIRD_RT_30_OLD030724_140507";
  os.files.AddFile(kRt + u"DADOS.FDB");
  Uninstaller(kRt + u"unins000.exe");
  os.environment.Unset(u"ProgramFiles");
  os.files.AddDirectory(taken);
  EXPECT_EQ(RunGuarded(), 0);
  ASSERT_FALSE(os.files.FileExists(kRt + u"unins000.exe"));
  ASSERT_TRUE(os.files.DirectoryExists(kRt));

  os.files.RemoveEmptyDirectory(taken);
  os.files.AddFile(kRt + u"bin\\fbclient.dll");  // left by the first run, held then
  os.console.output.clear();
  const std::uint64_t before = os.clock.ElapsedMs();
  EXPECT_EQ(RunGuarded(), 0);
  const std::u16string retired = u"C:\\PROGRAM FILES (X86)\\FIREBIRD\\FIREBIRD_RT_30_OLD030724_140508";
  const std::u16string rt = u"C:\\PROGRAM FILES (X86)\\FIREBIRD\\FIREBIRD_RT_30\\";
  EXPECT_EQ(os.console.output, u"C:\\PROGRAM FILES (X86)\\FIREBIRD\\\r\n" + rt +
                                   u"\r\n"
                                   u"Excluindo Arquivos de " +
                                   retired +
                                   u"\r\n"
                                   u"Renomeando " +
                                   rt + u" para/ " + retired +
                                   u"\r\n"
                                   u"Finalizando...\r\n");
  EXPECT_EQ(os.clock.ElapsedMs() - before, 1000u);  // no service stop, no uninstaller: only the retire's wait
  EXPECT_FALSE(os.files.DirectoryExists(kRt));
  EXPECT_TRUE(os.files.FileExists(retired + u"\\DADOS.FDB"));
  EXPECT_FALSE(os.files.FileExists(retired + u"\\bin\\fbclient.dll"));
  const std::string log = LogBytes(retired + u"\\DataTelvarin.dat");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 9) << log;  // six lines, then three
  EXPECT_NE(log.find("14:05:07OK\r\n03/07/2024 14:05:08 - Excluindo Arquivos de Dir:"), std::string::npos) << log;
  EXPECT_NE(log.find("Arquivos Excluidos:1\r\n03/07/2024 14:05:08OK\r\n"), std::string::npos) << log;
}

// Only a "_RT_" folder that holds its run log and no uninstaller is a retire
// left unfinished; anything else without an uninstaller gets nothing.
TEST_F(RemovalTest, FoldersWithoutAnUninstallerThatAreNoUnfinishedRetire) {
  const std::u16string rtWithoutLog = u"C:\\Program Files\\Firebird\\Firebird_RT_25\\";
  const std::u16string plainWithLog = u"C:\\Program Files\\Firebird\\Firebird_2_5\\";
  os.files.AddFile(rtWithoutLog + u"fbclient.dll");
  os.files.AddFile(plainWithLog + u"fbclient.dll");
  os.files.AddFileWithContent(plainWithLog + u"DataTelvarin.dat", "log\r\n");
  EXPECT_EQ(RunGuarded(), 0);
  EXPECT_EQ(os.console.output.find(u"Excluindo"), std::u16string::npos) << platform::ToUtf8(os.console.output);
  EXPECT_TRUE(os.files.FileExists(rtWithoutLog + u"fbclient.dll"));
  EXPECT_TRUE(os.files.FileExists(plainWithLog + u"fbclient.dll"));
}

TEST_F(RemovalTest, ServiceToolChoiceAndTheWaitAfterIt) {
  // The tool in "bin\" comes before one beside the uninstaller; with
  // neither, the servers are ended instead. Either way the service then
  // gets 4 s.
  struct Case {
    std::u16string dir;
    std::vector<std::u16string> tools;
    std::u16string launched;  // empty: no launch
  } cases[] = {
      {u"C:\\FB\\", {u"bin\\instsvc.exe", u"instsvc.exe"}, u"C:\\FB\\bin\\instsvc.exe"},
      {u"C:\\Flat\\", {u"instsvc.exe"}, u"C:\\Flat\\instsvc.exe"},
      {u"C:\\Empty\\", {}, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::ToUtf8(c.dir));
    for (const auto& tool : c.tools) os.processes.AddProgram(c.dir + tool, FakeProgram::EndsAtOnce());
    os.processes.shellLaunches.clear();
    const auto before = os.clock.ElapsedMs();
    StopInstallationService(c.dir);
    if (c.launched.empty()) {
      EXPECT_TRUE(os.processes.shellLaunches.empty());
    } else {
      ASSERT_EQ(os.processes.shellLaunches.size(), 1u);
      EXPECT_EQ(os.processes.shellLaunches[0].file, c.launched);
      EXPECT_EQ(os.processes.shellLaunches[0].parameters.value_or(u""), u"stop");
    }
    EXPECT_EQ(os.clock.ElapsedMs() - before, 4000u);
  }
}

TEST_F(RemovalTest, TurkishLocaleStillNamesFoldersThatExist) {
  // Turkish linguistic casing makes "i" a dotted capital that no folder
  // name holds: candidates must keep the file system's plain "I".
  os.locale.Use(FakeLocale::Turkish());
  const std::u16string dir = u"C:\\Program Files (x86)\\Firebird\\Firebird_2_5\\";
  const std::u16string old = u"C:\\Program Files (x86)\\Firebird\\Firebird_RT_OLD010424_101010\\";
  os.files.AddFile(dir + u"bin\\fbclient.dll");
  os.files.AddFile(dir + u"bin\\fbserver.exe");
  os.processes.AddProgram(dir + u"bin\\instsvc.exe", FakeProgram::EndsAtOnce());
  Uninstaller(dir + u"unins000.exe");
  os.files.AddFile(old + u"data\\DADOS.FDB");
  os.environment.Unset(u"ProgramFiles");

  EXPECT_EQ(RunGuarded(), 0);

  const std::u16string upper = u"C:\\PROGRAM FILES (X86)\\FIREBIRD\\";
  EXPECT_EQ(os.console.output, upper + u"FIREBIRD_2_5\\bin\\\r\n" + upper + u"\r\n" + upper +
                                   u"FIREBIRD_2_5\\\r\nExecutando " + upper + u"FIREBIRD_2_5\\unins000.exe\r\n" +
                                   upper + u"FIREBIRD_RT_OLD010424_101010\\\r\nExcluindo Dir OLD:010424\r\n");
  ASSERT_EQ(os.processes.shellLaunches.size(), 1u);
  EXPECT_EQ(os.processes.shellLaunches[0].file, upper + u"FIREBIRD_2_5\\bin\\instsvc.exe");
  EXPECT_EQ(os.processes.creations.size(), 1u);
  EXPECT_FALSE(os.files.DirectoryExists(old));
}

}  // namespace
