#pragma once
// The fake's process area: scripted programs that run in virtual time, and a
// record of everything started and waited for.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Processes.h"

namespace platform::fake {

class FakeClock;
class FakeFileSystem;

// How a running process meets the tools that look at it and end it.
struct ProcessTraits {
  std::optional<Account> owner = Account{u"Admin", u"WORKSTATION"};  // nothing: its token cannot be read
  bool opens = true;                // false: OpenProcess is refused whatever the access (a protected process)
  bool refusesTermination = false;  // TerminateProcess is denied; it goes on under its PID
  bool respawns = false;            // once terminated it is back at once under a new PID, as a guarded server
  bool pathReadable = true;         // false: its image path cannot be read (QueryFullProcessImageNameW fails)
};

// How a program behaves once started. Times are virtual milliseconds after
// its start.
struct FakeProgram {
  static constexpr std::uint64_t kNever = UINT64_MAX;
  bool startFails = false;       // it exists, but CreateProcessW fails for it (a bad image)
  std::uint64_t runsFor = 0;     // it ends this long after its start
  bool hasMessageQueue = false;  // a window program; console programs have none
  std::uint64_t idleAfter = 0;   // with a queue: ready for input this long after its start
  ProcessTraits traits{};
  std::function<void()> onStart;  // what the program does once started (runs in the starting call)

  static FakeProgram EndsAtOnce() { return {}; }
  static FakeProgram NeverEnds() { return Console(kNever); }
  static FakeProgram FailsToStart() {
    FakeProgram p;
    p.startFails = true;
    return p;
  }
  static FakeProgram Console(std::uint64_t runsFor) {
    FakeProgram p;
    p.runsFor = runsFor;
    return p;
  }
  static FakeProgram Window(std::uint64_t idleAfter, std::uint64_t runsFor) {
    FakeProgram p = Console(runsFor);
    p.hasMessageQueue = true;
    p.idleAfter = idleAfter;
    return p;
  }
};

class FakeProcesses final : public Processes {
 public:
  FakeProcesses(FakeClock& clock, FakeFileSystem& files) : clock_(clock), files_(files) {}
  std::unique_ptr<Process> Create(const ProcessStart& start) override;
  // A program added with AddProgram that does not fail to start.
  bool IsStartableProgram(const std::u16string& path) override;
  std::uint32_t ShellExecuteFile(const ShellLaunch& launch) override;
  // The two system entries (PID 0 and 4, which cannot be opened), then
  // every running process in start order, under the file name of its image.
  std::optional<std::vector<ProcessEntry>> Snapshot() override;
  std::unique_ptr<Process> Open(std::uint32_t pid, std::uint32_t access) override;
  bool AdjustOwnPrivilege(const std::u16string& name, bool enable) override;
  std::uint32_t CurrentThreadId() override { return threadId; }
  std::optional<std::u16string> OwnUserSid() override { return ownUserSid; }
  // The run's own account: what Wine gives its user.
  std::optional<std::u16string> ownUserSid = u"S-1-5-21-0-0-0-1000";
  // Where an account stands towards Administrators; an account not listed
  // is not a member.
  AccountStanding StandingOf(const std::u16string& sid) override {
    ++standingQueries;
    auto found = standings.find(sid);
    if (found != standings.end()) return found->second;
    return AccountStanding{AccountStanding::Membership::NotMember, false};
  }
  std::map<std::u16string, AccountStanding> standings;
  int standingQueries = 0;
  std::uint32_t threadId = 4242;

  // Test set-up: a program file at `path` (matched without regard to case),
  // added to the fake file system with its folders.
  // Command lines find it by Windows' rules: a quoted first token, or else
  // each blank-separated prefix in turn, ".exe" added when it has no
  // extension. Anything else cannot be started, as a missing file.
  void AddProgram(const std::u16string& path, FakeProgram program);
  // Replaces the shell's answer (it may also throw); by default the shell
  // starts a known program with 42 and answers 2 for an unknown file.
  std::function<std::uint32_t(const ShellLaunch&)> onShellExecute;
  // A process that was already running, with its image at `path` (a full
  // path; the snapshot shows its file name). It runs until it is ended.
  std::uint32_t Run(const std::u16string& path, ProcessTraits traits = {});
  // The process ends by itself, now.
  void Exit(std::uint32_t pid);
  // The running processes whose image is `path` (letter case aside).
  std::vector<std::uint32_t> RunningFrom(const std::u16string& path);
  // The snapshot fails (Snapshot gives nothing); onSnapshot runs first and
  // may throw.
  bool snapshotFails = false;
  std::function<void()> onSnapshot;
  // This program's token: the privileges its account holds (by name, any
  // case), and whether the token can be opened for adjusting at all.
  std::set<std::u16string> heldPrivileges{u"SeChangeNotifyPrivilege", u"SeDebugPrivilege", u"SeShutdownPrivilege"};
  bool ownTokenOpens = true;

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
    int programsHeld = 0;  // program files held open (HoldProgram) while it waited
  };
  std::vector<Creation> creations;
  std::vector<ShellLaunch> shellLaunches;
  std::vector<WaitRecord> waits;
  struct OpenRecord {
    std::uint32_t pid;
    std::uint32_t access;
    bool opened;
  };
  struct TerminateRecord {
    std::uint32_t pid;
    bool ended;            // TerminateProcess succeeded
    std::uint64_t at = 0;  // virtual time of the call
  };
  std::vector<OpenRecord> opens;
  std::vector<TerminateRecord> terminations;
  int snapshots = 0;
  // The state of each privilege this program adjusted, by upper-case name.
  std::map<std::u16string, bool> enabledPrivileges;
  int openHandles = 0;  // process objects not yet destroyed
  // Waits without a limit on something that never happens: Windows would
  // block for ever; the fake lets its clock run on by the longest wait a
  // limit can name (about 49.7 days), answers Failed and counts them, so a
  // test that bounds a run's time fails where a wait became unbounded.
  int hungWaits = 0;
  bool IsRunning(std::uint32_t pid);

 private:
  class FakeProcess;
  struct Registered {
    std::u16string path;  // as the test gave it
    FakeProgram program;
  };
  struct Running {
    FakeProgram program;
    std::u16string image;
    std::uint64_t startedAt = 0;
    std::uint64_t endsAt = 0;  // FakeProgram::kNever: not yet
  };
  const Registered* Lookup(const std::u16string& path) const;
  // The registered program a command line starts, found as CreateProcess
  // finds it. This is the fake machine's side, kept apart from the tool's
  // own reading (platform::CommandLineProgram) on purpose: the preview's
  // tests judge that reading against this one.
  const Registered* ProgramOf(const std::u16string& commandLine) const;
  std::uint32_t StartProcess(const FakeProgram& program, const std::u16string& image);
  bool Terminate(std::uint32_t pid);
  void AdvanceBy(std::uint64_t milliseconds);
  WaitResult Record(std::uint32_t pid, WaitKind kind, std::uint32_t milliseconds, WaitResult result);
  // Waits until `due` (kNever: never), which ends the wait with `reached`.
  WaitResult WaitUntil(std::uint32_t pid, WaitKind kind, std::uint64_t due, std::uint32_t milliseconds,
                       WaitResult reached);

  FakeClock& clock_;
  FakeFileSystem& files_;                          // holds the program files; working directories must exist there
  std::map<std::u16string, Registered> programs_;  // by upper-case path
  std::map<std::uint32_t, Running> processes_;
  std::vector<std::uint32_t> startOrder_;  // every PID ever started, oldest first
  std::uint32_t nextPid_ = 1000;
};

}  // namespace platform::fake
