// One run per machine at a time: the run lock against the fake Windows.
#include "TestFake.h"
#include "platform/TextEncoding.h"
#include "program/Operator.h"
#include "program/Run.h"
#include "program/RunLock.h"

namespace {

using platform::fake::FakeProgram;

const std::u16string kDir = u"C:\\Program Files\\Firebird\\Firebird_RT_30\\";

class RunLockTest : public FakeTest {
 protected:
  // A machine on which a run has work to do: an installation with its
  // uninstaller and a running server, and a folder retired long ago.
  void SetUp() override {
    os.environment.Set(u"ProgramFiles", u"C:\\Program Files (x86)");
    os.files.AddFile(kDir + u"fbclient.dll");
    os.processes.AddProgram(kDir + u"unins000.exe", FakeProgram::Window(300, 1500));
    server_ = os.processes.Run(kDir + u"bin\\fbserver.exe");
    os.files.AddFile(u"C:\\Program Files\\Firebird\\Firebird_OLD010120_120000\\firebird.conf");
  }
  bool LockHeldHere() { return os.synchronization.ownedHere.count(kRunLockName) != 0; }
  std::uint32_t server_ = 0;
};

TEST_F(RunLockTest, WhileAnotherRunHoldsTheLockNothingChangesAndTheExitCodeIs1618) {
  os.synchronization.ownedElsewhere.insert(kRunLockName);
  EXPECT_EQ(RunGuarded(), 1618);
  EXPECT_EQ(os.console.error, platform::FromUtf8("Outra execução do fbsweep já está em andamento nesta máquina; "
                                                 "nada foi alterado.\r\n"));
  EXPECT_EQ(os.console.output, u"");
  EXPECT_TRUE(os.files.calls.empty());
  EXPECT_TRUE(os.processes.creations.empty());
  EXPECT_TRUE(os.processes.shellLaunches.empty());
  EXPECT_TRUE(os.processes.terminations.empty());
  EXPECT_TRUE(os.processes.IsRunning(server_));
  EXPECT_TRUE(os.clock.Sleeps().empty());

  // Once the other run has ended, the same machine gets its run.
  os.synchronization.ownedElsewhere.clear();
  os.console.error.clear();
  EXPECT_EQ(RunGuarded(), 0);
  EXPECT_EQ(os.console.error, u"");
  EXPECT_EQ(os.processes.creations.size(), 1u);
  EXPECT_FALSE(os.processes.IsRunning(server_));
  EXPECT_FALSE(os.files.DirectoryExists(u"C:\\Program Files\\Firebird\\Firebird_OLD010120_120000"));
}

TEST_F(RunLockTest, TheLockIsMachineWideAndHeldFromTheFirstStepToTheLast) {
  // Every wait of the run and the final sweep's snapshots see it held.
  int seenHeld = 0, seenFree = 0;
  os.clock.onSleep = [&](std::uint32_t) { (LockHeldHere() ? seenHeld : seenFree)++; };
  os.processes.onSnapshot = [&] { (LockHeldHere() ? seenHeld : seenFree)++; };
  EXPECT_EQ(RunGuarded(), 0);
  EXPECT_GT(seenHeld, 0);
  EXPECT_EQ(seenFree, 0);
  EXPECT_FALSE(LockHeldHere());  // let go at the end
  ASSERT_EQ(os.synchronization.attempts.size(), 1u);
  EXPECT_EQ(os.synchronization.attempts[0].rfind(u"Global\\", 0), 0u);  // every session sees it

  // A run that a failure ends lets go of it too.
  os.console.failOutputAfter = 0;
  EXPECT_EQ(RunGuarded(), 1);
  EXPECT_FALSE(LockHeldHere());
}

TEST_F(RunLockTest, ALockAnotherProgramTookIsNoRunAndNeverGives1618) {
  // A standard user's program made the name first: waiting for it would
  // postpone the removal for ever.
  os.synchronization.squatted.insert(kRunLockName);
  const std::u16string notice = platform::FromUtf8(
      "A trava Global\\fbsweep-run desta máquina foi criada por outro programa, não por uma execução do fbsweep; "
      "a execução continua sem ela.");
  EXPECT_EQ(RunFromCommandLine({u"--json", u"--log", u"C:\\logs\\run.log"}, nullptr), 0);
  EXPECT_EQ(os.console.error.find(notice), os.console.error.rfind(notice));  // once
  EXPECT_NE(os.console.error.find(notice + u"\r\n"), std::u16string::npos);
  EXPECT_NE(os.console.output.find(u"\"runLock\": \"squatted\""), std::u16string::npos);
  std::uint32_t error = 0;
  const std::string log = os.files.ReadWholeFile(u"C:\\logs\\run.log", error).value_or("");
  EXPECT_NE(log.find(platform::ToUtf8(notice)), std::string::npos) << log;
  // The job was done all the same.
  EXPECT_EQ(os.processes.creations.size(), 1u);
  EXPECT_FALSE(os.processes.IsRunning(server_));
  EXPECT_FALSE(os.files.DirectoryExists(u"C:\\Program Files\\Firebird\\Firebird_OLD010120_120000"));

  // A run that holds it, or waits for it, says so in the report too.
  os.synchronization.squatted.clear();
  os.console.output.clear();
  EXPECT_EQ(RunFromCommandLine({u"--plan", u"--json"}, nullptr), 0);
  EXPECT_NE(os.console.output.find(u"\"runLock\": \"held\""), std::u16string::npos);
  os.synchronization.ownedElsewhere.insert(kRunLockName);
  os.console.output.clear();
  EXPECT_EQ(RunFromCommandLine({u"--plan", u"--json"}, nullptr), kExitAnotherRunInProgress);
  EXPECT_NE(os.console.output.find(u"\"runLock\": \"busy\""), std::u16string::npos);
}

TEST_F(RunLockTest, ALockWindowsWillNotMakeIsSaidOnceAndTheRunDoesItsJob) {
  os.synchronization.failures[kRunLockName] = 1450;  // ERROR_NO_SYSTEM_RESOURCES
  EXPECT_EQ(RunFromCommandLine({u"--json"}, nullptr), 0);
  const std::u16string said = platform::FromUtf8(
      "A trava Global\\fbsweep-run desta máquina não pôde ser criada (erro 1450 do Windows); "
      "a execução continua sem ela.\r\n");
  EXPECT_EQ(os.console.error.rfind(said, 0), 0u) << platform::ToUtf8(os.console.error);
  EXPECT_EQ(os.console.error.find(said, 1), std::u16string::npos);
  EXPECT_NE(os.console.output.find(u"\"runLock\": \"unavailable\""), std::u16string::npos);
  EXPECT_EQ(os.processes.creations.size(), 1u);
  EXPECT_FALSE(os.processes.IsRunning(server_));
}

}  // namespace
