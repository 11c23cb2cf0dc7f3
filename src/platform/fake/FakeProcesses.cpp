#include "platform/fake/FakeProcesses.h"

#include <algorithm>

#include "platform/fake/FakeWindows.h"

namespace platform::fake {

class FakeProcesses::FakeProcess final : public Process {
 public:
  FakeProcess(FakeProcesses& owner, std::uint32_t pid) : owner_(owner), pid_(pid) { ++owner_.openHandles; }
  ~FakeProcess() override { --owner_.openHandles; }
  FakeProcess(const FakeProcess&) = delete;
  FakeProcess& operator=(const FakeProcess&) = delete;

  WaitResult WaitForInputIdle(std::uint32_t milliseconds) override {
    const Running& p = owner_.processes_.at(pid_);
    const std::uint64_t endsAt = Add(p.startedAt, p.program.runsFor);
    // Windows answers at once, with a failure, for a process without a
    // message queue or one that has ended.
    if (!p.program.hasMessageQueue || endsAt <= owner_.clock_.ElapsedMs()) {
      return owner_.Record(pid_, WaitKind::InputIdle, milliseconds, WaitResult::Failed);
    }
    const std::uint64_t idleAt = Add(p.startedAt, p.program.idleAfter);
    if (endsAt < idleAt) {  // it ends before it is ever ready
      return owner_.WaitUntil(pid_, WaitKind::InputIdle, endsAt, milliseconds, WaitResult::Failed);
    }
    return owner_.WaitUntil(pid_, WaitKind::InputIdle, idleAt, milliseconds, WaitResult::Signaled);
  }
  WaitResult WaitForExit(std::uint32_t milliseconds) override {
    const Running& p = owner_.processes_.at(pid_);
    return owner_.WaitUntil(pid_, WaitKind::Exit, Add(p.startedAt, p.program.runsFor), milliseconds,
                            WaitResult::Signaled);
  }

 private:
  static std::uint64_t Add(std::uint64_t at, std::uint64_t span) {
    return span == FakeProgram::kNever ? FakeProgram::kNever : at + span;
  }
  FakeProcesses& owner_;
  std::uint32_t pid_;
};

void FakeProcesses::AddProgram(const std::u16string& path, FakeProgram program) {
  files_.AddFile(path);
  programs_[FoldUpper(path)] = program;
}

const FakeProgram* FakeProcesses::Lookup(const std::u16string& path) const {
  auto it = programs_.find(FoldUpper(path));
  if (it != programs_.end()) return &it->second;
  // Windows adds ".exe" only to a file name without an extension.
  const auto slash = path.find_last_of(u"\\/:");
  if (path.find(u'.', slash == std::u16string::npos ? 0 : slash + 1) != std::u16string::npos) return nullptr;
  it = programs_.find(FoldUpper(path + u".exe"));
  return it == programs_.end() ? nullptr : &it->second;
}

const FakeProgram* FakeProcesses::ProgramOf(const std::u16string& commandLine) const {
  if (!commandLine.empty() && commandLine[0] == u'"') {
    auto close = commandLine.find(u'"', 1);
    return Lookup(commandLine.substr(1, close == std::u16string::npos ? std::u16string::npos : close - 1));
  }
  // Unquoted: every blank may end the program's path, tried from the left.
  for (std::size_t blank = commandLine.find(u' ');; blank = commandLine.find(u' ', blank + 1)) {
    if (const FakeProgram* found = Lookup(commandLine.substr(0, blank))) return found;
    if (blank == std::u16string::npos) return nullptr;
  }
}

std::uint32_t FakeProcesses::StartProcess(const FakeProgram& program) {
  std::uint32_t pid = nextPid_;
  nextPid_ += 4;
  processes_[pid] = Running{program, clock_.ElapsedMs()};
  return pid;
}

std::unique_ptr<Process> FakeProcesses::Create(const ProcessStart& start) {
  Creation record{start, 0, clock_.ElapsedMs()};
  const FakeProgram* program = ProgramOf(start.commandLine);
  const bool directoryOk = !start.directory || files_.DirectoryExists(*start.directory);
  if (program && !program->startFails && directoryOk) record.pid = StartProcess(*program);
  creations.push_back(record);
  if (record.pid == 0) return nullptr;
  return std::make_unique<FakeProcess>(*this, record.pid);
}

std::uint32_t FakeProcesses::ShellExecuteFile(const ShellLaunch& launch) {
  shellLaunches.push_back(launch);
  if (onShellExecute) return onShellExecute(launch);
  const FakeProgram* program = Lookup(launch.file);
  if (!program) return 2;              // SE_ERR_FNF
  if (program->startFails) return 11;  // ERROR_BAD_FORMAT
  StartProcess(*program);
  return 42;
}

bool FakeProcesses::IsRunning(std::uint32_t pid) {
  auto it = processes_.find(pid);
  if (it == processes_.end()) return false;
  const auto& p = it->second;
  return p.program.runsFor == FakeProgram::kNever || clock_.ElapsedMs() < p.startedAt + p.program.runsFor;
}

WaitResult FakeProcesses::Record(std::uint32_t pid, WaitKind kind, std::uint32_t milliseconds, WaitResult result) {
  waits.push_back(WaitRecord{pid, kind, milliseconds, result});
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
