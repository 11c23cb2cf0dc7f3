#include "platform/fake/FakeProcesses.h"

#include <algorithm>
#include <array>

#include "platform/fake/FakeWindows.h"

namespace platform::fake {
namespace {

std::uint64_t Add(std::uint64_t at, std::uint64_t span) {
  return span == FakeProgram::kNever ? FakeProgram::kNever : at + span;
}

// The system's own entries of a snapshot; neither can be opened.
constexpr std::uint32_t kIdlePid = 0;
constexpr std::uint32_t kSystemPid = 4;

// Privilege names that LookupPrivilegeValueW knows, in upper case.
constexpr std::array<const char16_t*, 12> kKnownPrivileges = {
    u"SEASSIGNPRIMARYTOKENPRIVILEGE", u"SEBACKUPPRIVILEGE",        u"SECHANGENOTIFYPRIVILEGE",
    u"SECREATETOKENPRIVILEGE",        u"SEDEBUGPRIVILEGE",         u"SEINCREASEQUOTAPRIVILEGE",
    u"SELOADDRIVERPRIVILEGE",         u"SERESTOREPRIVILEGE",       u"SESECURITYPRIVILEGE",
    u"SESHUTDOWNPRIVILEGE",           u"SETAKEOWNERSHIPPRIVILEGE", u"SETCBPRIVILEGE",
};

}  // namespace

class FakeProcesses::FakeProcess final : public Process {
 public:
  FakeProcess(FakeProcesses& owner, std::uint32_t pid, std::uint32_t access)
      : owner_(owner), pid_(pid), access_(access) {
    ++owner_.openHandles;
  }
  ~FakeProcess() override { --owner_.openHandles; }
  FakeProcess(const FakeProcess&) = delete;
  FakeProcess& operator=(const FakeProcess&) = delete;

  WaitResult WaitForInputIdle(std::uint32_t milliseconds) override {
    const Running& p = owner_.processes_.at(pid_);
    // Windows answers at once, with a failure, for a process without a
    // message queue or one that has ended.
    if (!p.program.hasMessageQueue || p.endsAt <= owner_.clock_.ElapsedMs()) {
      return owner_.Record(pid_, WaitKind::InputIdle, milliseconds, WaitResult::Failed);
    }
    const std::uint64_t idleAt = Add(p.startedAt, p.program.idleAfter);
    if (p.endsAt < idleAt) {  // it ends before it is ever ready
      return owner_.WaitUntil(pid_, WaitKind::InputIdle, p.endsAt, milliseconds, WaitResult::Failed);
    }
    return owner_.WaitUntil(pid_, WaitKind::InputIdle, idleAt, milliseconds, WaitResult::Signaled);
  }
  WaitResult WaitForExit(std::uint32_t milliseconds) override {
    return owner_.WaitUntil(pid_, WaitKind::Exit, owner_.processes_.at(pid_).endsAt, milliseconds,
                            WaitResult::Signaled);
  }
  // Each call fails without the access Windows checks for it.
  bool Terminate(std::uint32_t) override {
    const bool ended = (access_ & kProcessTerminate) != 0 && owner_.Terminate(pid_);
    owner_.terminations.push_back(TerminateRecord{pid_, ended, owner_.clock_.ElapsedMs()});
    return ended;
  }
  std::optional<std::u16string> ImagePath() override {
    if (!CanQuery() || !owner_.processes_.at(pid_).program.traits.pathReadable) return std::nullopt;
    return owner_.processes_.at(pid_).image;
  }
  std::optional<Account> User() override {
    if (!CanQuery()) return std::nullopt;
    return owner_.processes_.at(pid_).program.traits.owner;
  }

 private:
  bool CanQuery() const { return (access_ & (kProcessQueryInformation | kProcessQueryLimitedInformation)) != 0; }
  FakeProcesses& owner_;
  std::uint32_t pid_;
  std::uint32_t access_;
};

void FakeProcesses::AddProgram(const std::u16string& path, FakeProgram program) {
  files_.AddFile(path);
  programs_[FoldUpper(path)] = Registered{path, program};
}

const FakeProcesses::Registered* FakeProcesses::Lookup(const std::u16string& path) const {
  auto it = programs_.find(FoldUpper(path));
  if (it != programs_.end()) return &it->second;
  // Windows adds ".exe" only to a file name without an extension.
  const auto slash = path.find_last_of(u"\\/:");
  if (path.find(u'.', slash == std::u16string::npos ? 0 : slash + 1) != std::u16string::npos) return nullptr;
  it = programs_.find(FoldUpper(path + u".exe"));
  return it == programs_.end() ? nullptr : &it->second;
}

const FakeProcesses::Registered* FakeProcesses::ProgramOf(const std::u16string& commandLine) const {
  if (!commandLine.empty() && commandLine[0] == u'"') {
    auto close = commandLine.find(u'"', 1);
    return Lookup(commandLine.substr(1, close == std::u16string::npos ? std::u16string::npos : close - 1));
  }
  // Unquoted: every blank may end the program's path, tried from the left.
  for (std::size_t blank = commandLine.find(u' ');; blank = commandLine.find(u' ', blank + 1)) {
    if (const Registered* found = Lookup(commandLine.substr(0, blank))) return found;
    if (blank == std::u16string::npos) return nullptr;
  }
}

std::uint32_t FakeProcesses::StartProcess(const FakeProgram& program, const std::u16string& image) {
  std::uint32_t pid = nextPid_;
  nextPid_ += 4;
  const std::uint64_t now = clock_.ElapsedMs();
  processes_[pid] = Running{program, image, now, Add(now, program.runsFor)};
  startOrder_.push_back(pid);
  return pid;
}

std::unique_ptr<Process> FakeProcesses::Create(const ProcessStart& start) {
  Creation record{start, 0, clock_.ElapsedMs()};
  const Registered* registered = ProgramOf(start.commandLine);
  const bool directoryOk = !start.directory || files_.DirectoryExists(*start.directory);
  if (registered && !registered->program.startFails && directoryOk) {
    const auto onStart = registered->program.onStart;
    record.pid = StartProcess(registered->program, registered->path);
    if (onStart) onStart();
  }
  creations.push_back(record);
  if (record.pid == 0) return nullptr;
  return std::make_unique<FakeProcess>(*this, record.pid, 0x1FFFFF);  // a creator holds every right
}

bool FakeProcesses::IsStartableProgram(const std::u16string& path) {
  const Registered* registered = Lookup(path);
  return registered != nullptr && !registered->program.startFails && files_.FileExists(registered->path);
}

std::uint32_t FakeProcesses::ShellExecuteFile(const ShellLaunch& launch) {
  shellLaunches.push_back(launch);
  if (onShellExecute) return onShellExecute(launch);
  const Registered* registered = Lookup(launch.file);
  if (!registered) return 2;                      // SE_ERR_FNF
  if (registered->program.startFails) return 11;  // ERROR_BAD_FORMAT
  const auto onStart = registered->program.onStart;
  StartProcess(registered->program, registered->path);
  if (onStart) onStart();
  return 42;
}

std::uint32_t FakeProcesses::Run(const std::u16string& path, ProcessTraits traits) {
  FakeProgram program = FakeProgram::NeverEnds();
  program.traits = std::move(traits);
  return StartProcess(program, path);
}

void FakeProcesses::Exit(std::uint32_t pid) {
  auto it = processes_.find(pid);
  if (it != processes_.end() && IsRunning(pid)) it->second.endsAt = clock_.ElapsedMs();
}

std::vector<std::uint32_t> FakeProcesses::RunningFrom(const std::u16string& path) {
  std::vector<std::uint32_t> pids;
  for (std::uint32_t pid : startOrder_) {
    if (IsRunning(pid) && FoldUpper(processes_.at(pid).image) == FoldUpper(path)) pids.push_back(pid);
  }
  return pids;
}

bool FakeProcesses::Terminate(std::uint32_t pid) {
  // An ended process refuses termination, as on Windows (access denied).
  if (!IsRunning(pid)) return false;
  Running& p = processes_.at(pid);
  if (p.program.traits.refusesTermination) return false;
  p.endsAt = clock_.ElapsedMs();
  if (p.program.traits.respawns) StartProcess(FakeProgram(p.program), std::u16string(p.image));
  return true;
}

std::optional<std::vector<ProcessEntry>> FakeProcesses::Snapshot() {
  ++snapshots;
  if (onSnapshot) onSnapshot();
  if (snapshotFails) return std::nullopt;
  std::vector<ProcessEntry> entries{{kIdlePid, u"[System Process]"}, {kSystemPid, u"System"}};
  for (std::uint32_t pid : startOrder_) {
    if (IsRunning(pid)) entries.push_back(ProcessEntry{pid, FileNameOf(processes_.at(pid).image)});
  }
  return entries;
}

std::unique_ptr<Process> FakeProcesses::Open(std::uint32_t pid, std::uint32_t access) {
  const bool opened = pid != kIdlePid && pid != kSystemPid && IsRunning(pid) && processes_.at(pid).program.traits.opens;
  opens.push_back(OpenRecord{pid, access, opened});
  if (!opened) return nullptr;
  return std::make_unique<FakeProcess>(*this, pid, access);
}

bool FakeProcesses::AdjustOwnPrivilege(const std::u16string& name, bool enable) {
  if (!ownTokenOpens) return false;
  const auto key = FoldUpper(name);
  if (std::find(kKnownPrivileges.begin(), kKnownPrivileges.end(), key) == kKnownPrivileges.end()) return false;
  const bool held = std::any_of(heldPrivileges.begin(), heldPrivileges.end(),
                                [&](const std::u16string& p) { return FoldUpper(p) == key; });
  if (!held) return false;  // ERROR_NOT_ALL_ASSIGNED
  enabledPrivileges[key] = enable;
  return true;
}

bool FakeProcesses::IsRunning(std::uint32_t pid) {
  auto it = processes_.find(pid);
  return it != processes_.end() && clock_.ElapsedMs() < it->second.endsAt;
}

WaitResult FakeProcesses::Record(std::uint32_t pid, WaitKind kind, std::uint32_t milliseconds, WaitResult result) {
  waits.push_back(WaitRecord{pid, kind, milliseconds, result, files_.heldPrograms});
  return result;
}

void FakeProcesses::AdvanceBy(std::uint64_t milliseconds) {
  for (; milliseconds > 0xFFFFFFFFu; milliseconds -= 0xFFFFFFFFu) clock_.Advance(0xFFFFFFFFu);
  clock_.Advance(static_cast<std::uint32_t>(milliseconds));
}

WaitResult FakeProcesses::WaitUntil(std::uint32_t pid, WaitKind kind, std::uint64_t due, std::uint32_t milliseconds,
                                    WaitResult reached) {
  const std::uint64_t now = clock_.ElapsedMs();
  if (due <= now) return Record(pid, kind, milliseconds, reached);
  if (milliseconds == kWaitForever) {
    if (due == FakeProgram::kNever) {
      ++hungWaits;
      AdvanceBy(kWaitForever);
      return Record(pid, kind, milliseconds, WaitResult::Failed);
    }
    AdvanceBy(due - now);
    return Record(pid, kind, milliseconds, reached);
  }
  if (due - now <= milliseconds) {
    AdvanceBy(due - now);
    return Record(pid, kind, milliseconds, reached);
  }
  clock_.Advance(milliseconds);
  return Record(pid, kind, milliseconds, WaitResult::TimedOut);
}

}  // namespace platform::fake
