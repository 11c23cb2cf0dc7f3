#include "platform/recording/RecordingProcesses.h"

#include <algorithm>

#include "platform/CommandLine.h"
#include "platform/FileSystem.h"

namespace platform::recording {

namespace {
constexpr std::uint32_t kShellStarted = 42;      // above 32: success
constexpr std::uint32_t kShellFileNotFound = 2;  // ERROR_FILE_NOT_FOUND
constexpr std::uint32_t kShellBadFormat = 11;    // ERROR_BAD_FORMAT
}  // namespace

// A program this layer started (observing) or took as started (previewing).
class RecordingProcesses::Started final : public Process {
 public:
  Started(std::unique_ptr<Process> inner, std::u16string commandLine, Recorder& recorder)
      : inner_(std::move(inner)), commandLine_(std::move(commandLine)), recorder_(recorder) {}
  WaitResult WaitForInputIdle(std::uint32_t milliseconds) override {
    return inner_ ? inner_->WaitForInputIdle(milliseconds) : WaitResult::Signaled;
  }
  WaitResult WaitForExit(std::uint32_t milliseconds) override {
    const WaitResult result = inner_ ? inner_->WaitForExit(milliseconds) : WaitResult::Signaled;
    recorder_.Record(Change{ChangeKind::ProgramWaited, commandLine_, {}, 0, result == WaitResult::Signaled});
    return result;
  }
  bool Terminate(std::uint32_t exitCode) override { return inner_ ? inner_->Terminate(exitCode) : true; }
  std::optional<std::u16string> ImagePath() override { return inner_ ? inner_->ImagePath() : std::nullopt; }
  std::optional<Account> User() override { return inner_ ? inner_->User() : std::nullopt; }

 private:
  std::unique_ptr<Process> inner_;  // null in a preview
  std::u16string commandLine_;
  Recorder& recorder_;
};

// A running process opened through this layer: reads reach it; ending it
// is recorded (and, in a preview, only recorded).
class RecordingProcesses::Opened final : public Process {
 public:
  Opened(std::unique_ptr<Process> inner, std::uint32_t pid, std::uint32_t access, RecordingProcesses& owner)
      : inner_(std::move(inner)), pid_(pid), access_(access), owner_(owner) {}
  WaitResult WaitForInputIdle(std::uint32_t milliseconds) override {
    if (!owner_.recorder_.Previewing()) return inner_->WaitForInputIdle(milliseconds);
    return Wait(milliseconds);
  }
  WaitResult WaitForExit(std::uint32_t milliseconds) override {
    if (!owner_.recorder_.Previewing()) return inner_->WaitForExit(milliseconds);
    return Wait(milliseconds);
  }
  bool Terminate(std::uint32_t exitCode) override {
    auto image = owner_.images_.find(pid_);
    const std::u16string name = image == owner_.images_.end() ? std::u16string() : image->second;
    bool done;
    if (owner_.recorder_.Previewing()) {
      done = (access_ & kProcessTerminate) != 0;
      if (done) owner_.ended_.insert(pid_);
    } else {
      done = inner_->Terminate(exitCode);
    }
    owner_.recorder_.Record(Change{ChangeKind::ProcessEnded, name, {}, pid_, done});
    return done;
  }
  std::optional<std::u16string> ImagePath() override { return inner_->ImagePath(); }
  std::optional<Account> User() override { return inner_->User(); }

 private:
  // Previewing: an ended process is signalled at once; otherwise the wait
  // runs out in virtual time.
  WaitResult Wait(std::uint32_t milliseconds) {
    if (owner_.ended_.count(pid_)) return WaitResult::Signaled;
    if (milliseconds == kWaitForever) return WaitResult::Failed;
    owner_.recorder_.Advance(milliseconds);
    return WaitResult::TimedOut;
  }

  std::unique_ptr<Process> inner_;
  std::uint32_t pid_;
  std::uint32_t access_;
  RecordingProcesses& owner_;
};

std::unique_ptr<Process> RecordingProcesses::Create(const ProcessStart& start) {
  const std::u16string directory = start.directory.value_or(std::u16string());
  if (recorder_.Previewing()) {
    // What CreateProcessW would refuse: a missing or invalid program, a
    // missing working directory.
    const bool starts = IsStartableProgram(CommandLineProgram(start.commandLine, files_)) &&
                        (!start.directory || files_.DirectoryExists(directory));
    recorder_.Record(Change{ChangeKind::ProgramStarted, start.commandLine, directory, 0, starts});
    if (!starts) return nullptr;
    return std::make_unique<Started>(nullptr, start.commandLine, recorder_);
  }
  auto process = inner_.Create(start);
  recorder_.Record(Change{ChangeKind::ProgramStarted, start.commandLine, directory, 0, process != nullptr});
  if (!process) return nullptr;
  return std::make_unique<Started>(std::move(process), start.commandLine, recorder_);
}

bool RecordingProcesses::IsStartableProgram(const std::u16string& path) {
  // Previewing, a program the preview has deleted or renamed away is gone.
  if (recorder_.Previewing() && !files_.FileExists(path)) return false;
  return inner_.IsStartableProgram(path);
}

std::uint32_t RecordingProcesses::ShellExecuteFile(const ShellLaunch& launch) {
  std::uint32_t result;
  if (recorder_.Previewing()) {
    if (!files_.FileExists(launch.file)) {
      result = kShellFileNotFound;
    } else {
      result = IsStartableProgram(launch.file) ? kShellStarted : kShellBadFormat;
    }
  } else {
    result = inner_.ShellExecuteFile(launch);
  }
  recorder_.Record(
      Change{ChangeKind::ShellStarted, launch.file, launch.parameters.value_or(std::u16string()), 0, result > 32});
  return result;
}

std::optional<std::vector<ProcessEntry>> RecordingProcesses::Snapshot() {
  auto list = inner_.Snapshot();
  if (!list) return list;
  if (!ended_.empty()) {
    auto ended = [&](const ProcessEntry& e) { return ended_.count(e.pid) > 0; };
    list->erase(std::remove_if(list->begin(), list->end(), ended), list->end());
  }
  for (const auto& e : *list) images_[e.pid] = e.exeFile;
  return list;
}

std::unique_ptr<Process> RecordingProcesses::Open(std::uint32_t pid, std::uint32_t access) {
  if (recorder_.Previewing() && ended_.count(pid)) return nullptr;
  auto process = inner_.Open(pid, access);
  if (!process) {
    // A process that cannot even be opened to be ended is one that was not
    // ended: the report says so rather than leave it out.
    if ((access & kProcessTerminate) != 0) {
      auto image = images_.find(pid);
      recorder_.Record(
          Change{ChangeKind::ProcessEnded, image == images_.end() ? std::u16string() : image->second, {}, pid, false});
    }
    return nullptr;
  }
  return std::make_unique<Opened>(std::move(process), pid, access, *this);
}

bool RecordingProcesses::AdjustOwnPrivilege(const std::u16string& name, bool enable) {
  // Only this program's own token: a preview may adjust it as a run would.
  return inner_.AdjustOwnPrivilege(name, enable);
}

}  // namespace platform::recording
