#include "runner/ProcessRunner.h"

#include <stdexcept>

#include "TestFake.h"

namespace {

using platform::WaitResult;
using platform::fake::FakeProcesses;
using platform::fake::FakeProgram;
using Kind = FakeProcesses::WaitKind;

constexpr auto kForever = platform::kWaitForever;
constexpr auto kNever = FakeProgram::kNever;

void AddPrograms(FakeProcesses& processes) {
  processes.AddProgram(u"C:\\Apps\\quick.exe", FakeProgram::EndsAtOnce());
  processes.AddProgram(u"C:\\Apps\\forever.exe", FakeProgram::NeverEnds());
  processes.AddProgram(u"C:\\Apps\\broken.exe", FakeProgram::FailsToStart());
  processes.AddProgram(u"C:\\Apps\\console.exe", FakeProgram::Console(90000));
  processes.AddProgram(u"C:\\Apps\\stuck window.exe", FakeProgram::Window(kNever, kNever));
  processes.AddProgram(u"C:\\Program Files\\Firebird\\unins000.exe", FakeProgram::Window(3000, 10000));
}

class ShellTest : public FakeTest {
 protected:
  void SetUp() override { AddPrograms(os.processes); }
  const FakeProcesses::Creation& LastStart() { return os.processes.creations.back(); }
};

TEST_F(ShellTest, StartsTheCommandLineAsItStands) {
  struct Case {
    bool hide;
    std::uint16_t showWindow;
  } cases[] = {{false, 1}, {true, 0}};
  for (const auto& c : cases) {
    TShell shell;
    shell.SetCommandLine(u"\"C:\\Program Files\\Firebird\\unins000.exe\" /silent");
    shell.SetDirectory(u"C:\\Program Files\\Firebird\\");
    shell.SetHide(c.hide);
    EXPECT_TRUE(shell.Execute());
    const auto& start = LastStart().start;
    EXPECT_EQ(start.commandLine, u"\"C:\\Program Files\\Firebird\\unins000.exe\" /silent");
    EXPECT_EQ(start.directory, u"C:\\Program Files\\Firebird\\");
    EXPECT_EQ(start.startupFlags, 0x41u);
    EXPECT_EQ(start.showWindow, c.showWindow);
    EXPECT_EQ(start.creationFlags, 0x20u);
  }
  // Without a directory the new process runs in this program's own.
  TShell shell;
  shell.SetCommandLine(u"C:\\Apps\\quick.exe");
  EXPECT_TRUE(shell.Execute());
  EXPECT_FALSE(LastStart().start.directory.has_value());
}

TEST_F(ShellTest, ANewRunnerStartsWithoutWaiting) {
  TShell shell;
  EXPECT_EQ(shell.Timeout(), 0);
  shell.SetCommandLine(u"C:\\Apps\\forever.exe");
  EXPECT_TRUE(shell.Execute());
  EXPECT_TRUE(os.processes.waits.empty());
  EXPECT_EQ(os.clock.ElapsedMs(), 0u);
  EXPECT_TRUE(os.processes.IsRunning(LastStart().pid));
  EXPECT_EQ(os.processes.openHandles, 0);
}

TEST_F(ShellTest, TheStartHookRunsOnceTheProcessExistsBeforeEitherWait) {
  struct Case {
    std::u16string commandLine;
    int calls;
  } cases[] = {{u"\"C:\\Program Files\\Firebird\\unins000.exe\" /silent", 1}, {u"C:\\Apps\\broken.exe", 0}};
  for (const auto& c : cases) {
    platform::fake::FakeWindows fresh;
    AddPrograms(fresh.processes);
    int calls = 0;
    TShell shell;
    shell.SetCommandLine(c.commandLine);
    shell.SetBack(true);
    shell.SetWait(true);
    shell.SetTimeout(25000);
    shell.SetOnStarted([&] {
      ++calls;
      EXPECT_TRUE(fresh.processes.IsRunning(fresh.processes.creations.back().pid));
      EXPECT_TRUE(fresh.processes.waits.empty());
    });
    shell.Execute();
    EXPECT_EQ(calls, c.calls);
  }
}

TEST_F(ShellTest, AProgramThatCannotStartGivesFalseAtOnce) {
  const std::u16string commandLines[] = {u"C:\\Apps\\missing.exe", u"C:\\Apps\\broken.exe /x", u"",
                                         u"\"C:\\Apps\\gone.exe\" /x"};
  for (const auto& commandLine : commandLines) {
    TShell shell;
    shell.SetCommandLine(commandLine);
    shell.SetBack(true);
    shell.SetWait(true);
    shell.SetTimeout(25000);
    EXPECT_FALSE(shell.Execute()) << &commandLine - commandLines;
  }
  EXPECT_TRUE(os.processes.waits.empty());
  EXPECT_EQ(os.clock.ElapsedMs(), 0u);
}

// Every combination of the waits, each with the timeout as its own limit.
TEST_F(ShellTest, WaitsInOrderEachBoundedByTheTimeout) {
  struct Wait {
    Kind kind;
    std::uint32_t ms;
    WaitResult result;
    bool operator==(const FakeProcesses::WaitRecord& r) const {
      return r.kind == kind && r.milliseconds == ms && r.result == result;
    }
  };
  struct Case {
    const char* name;
    std::u16string commandLine;
    bool back, wait;
    std::int32_t timeout;
    std::vector<Wait> waits;
    std::uint64_t elapsed;
    bool stillRunning;
  } cases[] = {
      {"the run's uninstaller",
       u"\"C:\\Program Files\\Firebird\\unins000.exe\" /silent",
       true,
       true,
       25000,
       {{Kind::InputIdle, 25000, WaitResult::Signaled}, {Kind::Exit, 25000, WaitResult::Signaled}},
       10000,
       false},
      {"outlives the timeout",
       u"C:\\Apps\\forever.exe",
       false,
       true,
       25000,
       {{Kind::Exit, 25000, WaitResult::TimedOut}},
       25000,
       true},
      {"busy window: twice the timeout",
       u"\"C:\\Apps\\stuck window.exe\"",
       true,
       true,
       25000,
       {{Kind::InputIdle, 25000, WaitResult::TimedOut}, {Kind::Exit, 25000, WaitResult::TimedOut}},
       50000,
       true},
      {"console program: idle wait returns at once",
       u"C:\\Apps\\console.exe -x",
       true,
       false,
       25000,
       {{Kind::InputIdle, 25000, WaitResult::Failed}},
       0,
       true},
      {"no limit",
       u"C:\\Apps\\console.exe",
       false,
       true,
       0,
       {{Kind::Exit, kForever, WaitResult::Signaled}},
       90000,
       false},
      {"negative: no limit",
       u"C:\\Apps\\console.exe",
       true,
       true,
       -5,
       {{Kind::InputIdle, kForever, WaitResult::Failed}, {Kind::Exit, kForever, WaitResult::Signaled}},
       90000,
       false},
      {"ends at once",
       u"C:\\Apps\\quick.exe",
       true,
       true,
       1000,
       {{Kind::InputIdle, 1000, WaitResult::Failed}, {Kind::Exit, 1000, WaitResult::Signaled}},
       0,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::fake::FakeWindows fresh;  // its own clock and records
    AddPrograms(fresh.processes);
    TShell shell;
    shell.SetCommandLine(c.commandLine);
    shell.SetBack(c.back);
    shell.SetWait(c.wait);
    shell.SetTimeout(c.timeout);
    EXPECT_TRUE(shell.Execute());
    const auto& waits = fresh.processes.waits;
    ASSERT_EQ(waits.size(), c.waits.size());
    for (std::size_t i = 0; i < waits.size(); ++i) EXPECT_TRUE(c.waits[i] == waits[i]) << "wait " << i;
    EXPECT_EQ(fresh.clock.ElapsedMs(), c.elapsed);
    EXPECT_EQ(fresh.processes.IsRunning(fresh.processes.creations.back().pid), c.stillRunning);
    EXPECT_EQ(fresh.processes.openHandles, 0);
    EXPECT_EQ(fresh.processes.hungWaits, 0);
  }
}

TEST_F(ShellTest, ExecutarUsesItsOwnArgumentsAndTimeout) {
  struct Case {
    std::int32_t iTimeOut;
    std::uint32_t limit;
  } cases[] = {{-1, 7000}, {-100, 7000}, {0, kForever}, {5000, 5000}};
  for (const auto& c : cases) {
    TShell shell;
    shell.SetCommandLine(u"C:\\Apps\\quick.exe");
    shell.SetTimeout(7000);
    os.processes.waits.clear();
    EXPECT_TRUE(shell.Executar(u"C:\\Apps\\forever.exe /a", u"C:\\Apps", true, false, true, c.iTimeOut));
    const auto& start = LastStart().start;
    EXPECT_EQ(start.commandLine, u"C:\\Apps\\forever.exe /a");
    EXPECT_EQ(start.directory, u"C:\\Apps");
    EXPECT_EQ(start.showWindow, 0);
    ASSERT_EQ(os.processes.waits.size(), 1u);
    EXPECT_EQ(os.processes.waits[0].kind, Kind::Exit);
    EXPECT_EQ(os.processes.waits[0].milliseconds, c.limit);
    // The properties are left as they were.
    EXPECT_EQ(shell.CommandLine(), u"C:\\Apps\\quick.exe");
    EXPECT_EQ(shell.Directory(), u"");
    EXPECT_FALSE(shell.Hide());
    EXPECT_FALSE(shell.Wait());
    EXPECT_EQ(shell.Timeout(), 7000);
  }
  // The infinite wait on a program that never ends is the one Windows never returns from.
  EXPECT_EQ(os.processes.hungWaits, 1);
}

TEST_F(ShellTest, AnErrorDuringTheLaunchGivesFalse) {
  ThrowingProcesses throwing;
  auto areas = os.Areas();
  areas.processes = &throwing;
  platform::ScopedPlatform installed(areas);
  TShell shell;
  shell.SetCommandLine(u"C:\\Apps\\quick.exe");
  EXPECT_FALSE(shell.Execute());
  EXPECT_FALSE(shell.Executar(u"C:\\Apps\\quick.exe", u"", false, false, false, 0));
}

TEST(ComponentTest, AnOwnerDestroysWhatItOwns) {
  std::vector<std::u16string> destroyed;
  struct Probe : TComponent {
    Probe(TComponent* owner, std::u16string name, std::vector<std::u16string>& log)
        : TComponent(owner), name_(std::move(name)), log_(log) {}
    ~Probe() override { log_.push_back(name_); }
    std::u16string name_;
    std::vector<std::u16string>& log_;
  };
  {
    Probe owner(nullptr, u"owner", destroyed);
    new Probe(&owner, u"a", destroyed);
    auto* b = new Probe(&owner, u"b", destroyed);
    new Probe(b, u"b1", destroyed);
    auto* c = new Probe(&owner, u"c", destroyed);
    auto* shell = new TShell(&owner);
    EXPECT_EQ(shell->Owner(), &owner);
    delete c;  // leaves its owner, which must not delete it again
    EXPECT_EQ(owner.ComponentCount(), 3);
  }
  // A component's own destructor runs first, then it destroys what it owns,
  // newest first.
  EXPECT_EQ(destroyed, (std::vector<std::u16string>{u"c", u"owner", u"b", u"b1", u"a"}));
}

}  // namespace
