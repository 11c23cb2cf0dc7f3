#pragma once
// The process area of the recording layer. Observing, it passes every call
// on and records the programs started, how their waits ended and the
// processes ended. Previewing, nothing is started or ended: a started
// program is taken to start when its file is a program Windows would start,
// and then to end at once (an uninstaller is assumed to remove nothing,
// since what it would remove cannot be known beforehand); an ended process
// is gone from every later snapshot.
#include <map>
#include <set>

#include "platform/FileSystem.h"
#include "platform/Processes.h"
#include "platform/recording/Recorder.h"

namespace platform::recording {

class RecordingProcesses final : public Processes {
 public:
  // `files` is the layer's own file area: a preview launches only what the
  // previewed machine still holds.
  RecordingProcesses(Processes& inner, FileSystem& files, Recorder& recorder)
      : inner_(inner), files_(files), recorder_(recorder) {}

  std::unique_ptr<Process> Create(const ProcessStart& start) override;
  bool IsStartableProgram(const std::u16string& path) override;
  std::uint32_t ShellExecuteFile(const ShellLaunch& launch) override;
  std::optional<std::vector<ProcessEntry>> Snapshot() override;
  std::unique_ptr<Process> Open(std::uint32_t pid, std::uint32_t access) override;
  bool AdjustOwnPrivilege(const std::u16string& name, bool enable) override;
  std::uint32_t CurrentThreadId() override { return inner_.CurrentThreadId(); }
  std::optional<std::u16string> OwnUserSid() override { return inner_.OwnUserSid(); }
  AccountStanding StandingOf(const std::u16string& sid) override { return inner_.StandingOf(sid); }

 private:
  class Started;
  class Opened;
  friend class Opened;

  Processes& inner_;
  FileSystem& files_;
  Recorder& recorder_;
  std::map<std::uint32_t, std::u16string> images_;  // image names seen in snapshots, by PID
  std::set<std::uint32_t> ended_;                   // ended in the preview
};

}  // namespace platform::recording
