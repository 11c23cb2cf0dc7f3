#include "runner/ProcessRunner.h"

#include "platform/Platform.h"

bool TShell::Execute() { return Launch(FCommandLine, FDirectory, FHide, FBack, FWait, FTimeOut); }

bool TShell::Executar(const std::u16string& aComando, const std::u16string& aDir, bool aHide, bool aBack, bool aWait,
                      std::int32_t iTimeOut) {
  return Launch(aComando, aDir, aHide, aBack, aWait, iTimeOut < 0 ? FTimeOut : iTimeOut);
}

bool TShell::Launch(const std::u16string& commandLine, const std::u16string& directory, bool hide, bool back, bool wait,
                    std::int32_t timeout) {
  try {
    platform::ProcessStart start;
    start.commandLine = commandLine;
    // CreateProcessW rejects an empty directory; the natural reading of
    // "none given" is to run where this program runs.
    if (!directory.empty()) start.directory = directory;
    start.startupFlags = platform::kStartUseShowWindow | platform::kStartForceOnFeedback;
    start.showWindow = hide ? platform::kShowHide : platform::kShowNormal;
    start.creationFlags = platform::kNormalPriorityClass;
    // Closing the handles when `process` goes leaves the program running.
    auto process = platform::Procs().Create(start);
    if (!process) return false;
    if (FOnStarted) FOnStarted();

    const std::uint32_t limit = timeout <= 0 ? platform::kWaitForever : static_cast<std::uint32_t>(timeout);
    // Neither wait's outcome matters: a program that outlives them is left alone.
    if (back) process->WaitForInputIdle(limit);
    if (wait) process->WaitForExit(limit);
    return true;
  } catch (...) {
    // The launch failed in a way the platform did not name: the caller gets
    // false, as for a program that would not start, and decides.
    return false;
  }
}
