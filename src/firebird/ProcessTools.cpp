// General process tools: the message-pumping wait, the search by image name,
// termination with re-checks, the owner of a process and token privileges.
#include <exception>

#include "firebird/ProcessTools.h"
#include "platform/Platform.h"
#include "support/ProcessList.h"
#include "support/StringList.h"
#include "support/Strings.h"

namespace {

constexpr std::uint32_t kWaitSliceMs = 100;
constexpr std::uint32_t kKillWaitMs = 900;
constexpr int kMaxKillAttempts = 20;
constexpr int kMaxSamePidRepeats = 3;

// The text after the last "\" or ":".
std::u16string FileNamePart(const std::u16string& path) {
  const auto cut = path.find_last_of(u"\\:");
  return cut == std::u16string::npos ? path : path.substr(cut + 1);
}

// Ends what `find` finds until it finds nothing, re-checking after each
// attempt and a wait; see KillProcessByName.
template <class Find>
int KillFound(Find find);

bool IsBlankOnly(const std::u16string& text) {
  for (char16_t c : text) {
    if (c > u' ') return false;
  }
  return true;
}

}  // namespace

void WaitProcessingMessages(std::uint32_t Milliseconds, bool ShowHourglass) {
  auto& app = platform::App();
  auto& clock = platform::Time();
  // On every way out, errors included: the cursor back, then one more pump.
  auto finish = [&] {
    if (ShowHourglass) app.SetHourglass(false);
    app.ProcessMessages();
  };
  if (ShowHourglass) app.SetHourglass(true);
  try {
    const std::uint32_t start = clock.TickCount();
    // The unsigned difference stays right when the counter wraps past 2^32.
    do {
      clock.Sleep(kWaitSliceMs);
      app.ProcessMessages();
    } while (static_cast<std::uint32_t>(clock.TickCount() - start) < Milliseconds && !app.Terminated());
  } catch (...) {
    // Only the clean-up is ours to do: the failure goes on to the caller.
    finish();
    throw;
  }
  finish();
}

int TerminateProcessById(std::uint32_t Pid) {
  try {
    auto process = platform::Procs().Open(Pid, platform::kProcessTerminate);
    if (!process) return -1;
    return process->Terminate(0) ? 1 : -1;
  } catch (...) {
    // The operation's own answer for a process it could not end: -1.
    return -1;
  }
}

bool SetPrivilege(bool Enable, const std::u16string& PrivilegeName) {
  try {
    return platform::Procs().AdjustOwnPrivilege(PrivilegeName, Enable);
  } catch (...) {
    // The operation's own answer for a privilege it could not set: false.
    return false;
  }
}

bool GetProcessOwner(std::uint32_t Pid, std::u16string& User, std::u16string& Domain) {
  try {
    // Lets an administrator read the tokens of other users' processes.
    SetPrivilege(true, u"SeDebugPrivilege");
    auto process = platform::Procs().Open(Pid, platform::kProcessQueryInformation);
    if (!process) return false;
    const auto account = process->User();
    if (!account) return false;
    User = account->user;
    Domain = account->domain;
    return true;
  } catch (...) {
    // The operation's own answer for an owner it could not read: false.
    return false;
  }
}

bool ProcessOwnedBy(std::uint32_t Pid, const std::u16string& Owner) {
  if (Owner.empty()) return true;
  try {
    std::u16string user, domain;
    GetProcessOwner(Pid, user, domain);
    // An owner that cannot be read is no reason to spare a process.
    if (IsBlankOnly(user)) return true;
    return support::UpperCase(user) == Owner;
  } catch (...) {
    // A process whose owner cannot be judged is not counted as the user's.
    return false;
  }
}

std::uint32_t FindProcessByName(const std::u16string& ProcessName, bool FullPath, std::uint32_t ExcludePid,
                                const std::u16string& Owner) {
  const std::u16string wanted = support::UpperCase(FullPath ? ProcessName : FileNamePart(ProcessName));
  const std::u16string owner = support::UpperCase(Owner);
  TStringList processes;
  RunningProcesses(processes, FullPath);  // a failed snapshot is simply an empty list
  for (int i = 0; i < processes.Count(); ++i) {
    const auto pid = static_cast<std::uint32_t>(processes.Objects(i));
    if (support::UpperCase(processes[i]) != wanted) continue;
    if (ExcludePid != 0 && ExcludePid == pid) continue;
    if (ProcessOwnedBy(pid, owner)) return pid;
  }
  return 0;
}

int KillProcessByName(const std::u16string& ProcessName, bool FullPath, std::uint32_t ExcludePid,
                      const std::u16string& Owner) {
  return KillFound([&] { return FindProcessByName(ProcessName, FullPath, ExcludePid, Owner); });
}

std::uint32_t FindProcessSparing(const std::u16string& ProcessName, const SparePredicate& Spare) {
  const std::u16string wanted = support::UpperCase(FileNamePart(ProcessName));
  TStringList processes;
  RunningProcesses(processes, false);  // a failed snapshot is simply an empty list
  for (int i = 0; i < processes.Count(); ++i) {
    const auto pid = static_cast<std::uint32_t>(processes.Objects(i));
    if (support::UpperCase(processes[i]) != wanted) continue;
    if (Spare && Spare(pid, processes[i])) continue;
    return pid;
  }
  return 0;
}

int KillProcessSparing(const std::u16string& ProcessName, const SparePredicate& Spare) {
  return KillFound([&] { return FindProcessSparing(ProcessName, Spare); });
}

namespace {

template <class Find>
int KillFound(Find find) {
  int result = 0;
  int repeats = 0;
  int attempts = 0;
  std::uint32_t pid = find();
  while (pid != 0 && attempts < kMaxKillAttempts) {
    ++attempts;
    const std::uint32_t previous = pid;
    result = TerminateProcessById(pid);
    // Termination does not wait for the end; the process gets time to go.
    WaitProcessingMessages(kKillWaitMs, false);
    pid = find();
    repeats = pid == previous ? repeats + 1 : 0;
    if (repeats >= kMaxSamePidRepeats) {
      result = -1;
      break;
    }
  }
  return result;
}

}  // namespace
