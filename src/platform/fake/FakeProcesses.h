#pragma once
// The fake's process area: scripted programs that run in virtual time, and a
// record of everything started and waited for.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Processes.h"

namespace platform::fake {

class FakeClock;
class FakeFileSystem;

// How a program behaves once started. Times are virtual milliseconds after
// its start.
struct FakeProgram {
  static constexpr std::uint64_t kNever = UINT64_MAX;
  bool startFails = false;       // it exists, but CreateProcessW fails for it (a bad image)
  std::uint64_t runsFor = 0;     // it ends this long after its start
  bool hasMessageQueue = false;  // a window program; console programs have none
  std::uint64_t idleAfter = 0;   // with a queue: ready for input this long after its start

  static FakeProgram EndsAtOnce() { return {}; }
  static FakeProgram NeverEnds() { return {false, kNever, false, 0}; }
  static FakeProgram FailsToStart() { return {true, 0, false, 0}; }
  static FakeProgram Console(std::uint64_t runsFor) { return {false, runsFor, false, 0}; }
  static FakeProgram Window(std::uint64_t idleAfter, std::uint64_t runsFor) { return {false, runsFor, true, idleAfter}; }
};

class FakeProcesses final : public Processes {
 public:
  FakeProcesses(FakeClock& clock, FakeFileSystem& files) : clock_(clock), files_(files) {}
  std::unique_ptr<Process> Create(const ProcessStart& start) override;
  std::uint32_t ShellExecuteFile(const ShellLaunch& launch) override;

  // Test set-up: a program file at `path` (matched without regard to case),
  // added to the fake file system with its folders.
  // Command lines find it by Windows' rules: a quoted first token, or else
  // each blank-separated prefix in turn, ".exe" added when it has no
  // extension. Anything else cannot be started, as a missing file.
  void AddProgram(const std::u16string& path, FakeProgram program);
  // Replaces the shell's answer (it may also throw); by default the shell
  // starts a known program with 42 and answers 2 for an unknown file.
  std::function<std::uint32_t(const ShellLaunch&)> onShellExecute;

  // Test checks.
  struct Creation {
    ProcessStart start;
    std::uint32_t pid = 0;  // 0: the process was not created
    std::uint64_t at = 0;   // virtual time of the call
  };
  enum class WaitKind { InputIdle, Exit };
  struct WaitRecord {
    std::uint32_t pid;
    WaitKind kind;
    std::uint32_t milliseconds;
    WaitResult result;
  };
  std::vector<Creation> creations;
  std::vector<ShellLaunch> shellLaunches;
  std::vector<WaitRecord> waits;
  int openHandles = 0;  // process objects not yet destroyed
  // Waits without a limit on something that never happens: Windows would
  // block for ever, the fake answers Failed and counts them.
  int hungWaits = 0;
  bool IsRunning(std::uint32_t pid);

 private:
  class FakeProcess;
  struct Running {
    FakeProgram program;
    std::uint64_t startedAt = 0;
  };
  const FakeProgram* Lookup(const std::u16string& path) const;
  const FakeProgram* ProgramOf(const std::u16string& commandLine) const;
  std::uint32_t StartProcess(const FakeProgram& program);
  void AdvanceBy(std::uint64_t milliseconds);
  WaitResult Record(std::uint32_t pid, WaitKind kind, std::uint32_t milliseconds, WaitResult result);
  // Waits until `due` (kNever: never), which ends the wait with `reached`.
  WaitResult WaitUntil(std::uint32_t pid, WaitKind kind, std::uint64_t due, std::uint32_t milliseconds,
                       WaitResult reached);

  FakeClock& clock_;
  FakeFileSystem& files_;  // holds the program files; working directories must exist there
  std::map<std::u16string, FakeProgram> programs_;  // by upper-case path
  std::map<std::uint32_t, Running> processes_;
  std::uint32_t nextPid_ = 1000;
};

}  // namespace platform::fake
