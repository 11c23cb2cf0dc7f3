#include "support/ProcessList.h"

#include <optional>

#include "platform/Platform.h"

namespace {

// The full path of a process's image, asked with the least access that
// gives it; nothing when the process cannot be opened or read.
std::optional<std::u16string> ImagePathOf(std::uint32_t pid) {
  auto process = platform::Procs().Open(pid, platform::kProcessQueryLimitedInformation);
  if (!process) return std::nullopt;
  return process->ImagePath();
}

}  // namespace

bool RunningProcesses(TStringList& List, bool FullPath) {
  List.Clear();
  auto& processes = platform::Procs();
  const auto snapshot = processes.Snapshot();
  if (!snapshot) return false;
  for (const auto& entry : *snapshot) {
    std::u16string image;
    // The snapshot's own name for PID 0 is a placeholder; no process has
    // an image by the name used instead.
    if (entry.pid == 0) {
      image = u"System Idle Process";
    } else if (FullPath) {
      image = ImagePathOf(entry.pid).value_or(u"");
    }
    // File names alone need no process opened: the snapshot has them.
    if (image.empty()) image = entry.exeFile;
    List.AddObject(image, entry.pid);
  }
  return true;
}
