// Stopping a Firebird server: its service tool first, then whatever server
// process is left.
#include "firebird/ServiceStop.h"

#include <array>

#include "files/ProgramTrust.h"
#include "files/ShellLaunch.h"
#include "platform/CommandLine.h"
#include "firebird/Locator.h"
#include "firebird/ProcessTools.h"
#include "firebird/Remains.h"
#include "firebird/ServerPrograms.h"
#include "platform/Platform.h"
#include "support/Strings.h"

using platform::CommandLineProgram;

namespace {

// What the sweeps spare: without a scope, nothing.
SparePredicate SpareWithin(SweptFolders* scope) {
  return [scope](std::uint32_t pid, const std::u16string& exeFile) { return scope && scope->Keeps(pid, exeFile); };
}

constexpr const auto& kKillOrder = kFirebirdServerPrograms;

}  // namespace

SweptFolders::SweptFolders(const std::vector<std::u16string>& removed, const std::vector<std::u16string>& looked)
    : removed_(removed), looked_(looked) {}

bool SweptFolders::Keeps(std::uint32_t pid, const std::u16string& exeFile) {
  auto process = platform::Procs().Open(pid, platform::kProcessQueryLimitedInformation);
  if (!process) return false;
  const auto path = process->ImagePath();
  // Inside in any spelling (long, 8.3, through a junction) is inside.
  if (!path || path->empty() || removed_.Holds(*path)) return false;
  // A program that is gone from its folder was most likely removed by this
  // run's uninstaller: that server is no longer an installation to keep.
  if (!platform::Files().FileExists(*path)) return false;
  for (const KeptProcess& kept : kept_) {
    if (kept.pid == pid) return true;
  }
  const auto slash = path->find_last_of(u'\\');
  kept_.push_back(KeptProcess{slash == std::u16string::npos ? exeFile : path->substr(slash + 1), pid, *path,
                              looked_.Holds(*path) ? KeptReason::FolderNotRemoved : KeptReason::OutsideRunFolders});
  return true;
}

namespace {

// The service tool stops the default instance by its service names. Started
// for one folder while those services run a program elsewhere, it would stop
// a server the run does not remove.
constexpr std::array<const char16_t*, 2> kToolStops = {u"FirebirdGuardianDefaultInstance",
                                                       u"FirebirdServerDefaultInstance"};

bool ToolStopsOnlyInside(const std::u16string& removing) {
  auto services = platform::Svc().List();
  if (!services) return false;  // which service it would stop cannot be told
  const FolderSet folder({removing});
  for (const auto& service : *services) {
    bool stopped = false;
    for (const char16_t* name : kToolStops) {
      stopped = stopped || support::UpperCase(service.name) == support::UpperCase(name);
    }
    if (!stopped) continue;
    if (!service.startType) return false;  // its command line cannot be read
    if (!folder.Holds(CommandLineProgram(service.binaryPath))) return false;
  }
  return true;
}

}  // namespace

bool FirebirdServerRunning(SweptFolders* scope) {
  const SparePredicate spare = SpareWithin(scope);
  for (const char16_t* name : kDatabaseServingPrograms) {
    if (FindProcessSparing(name, spare) != 0) return true;
  }
  return false;
}

void KillFirebirdProcesses(SweptFolders* scope) {
  const SparePredicate spare = SpareWithin(scope);
  for (const char16_t* name : kKillOrder) {
    try {
      KillProcessSparing(name, spare);
    } catch (...) {
      // One name that fails must not spare the others.
    }
  }
}

void StopFirebirdService(std::int32_t WaitMs, std::u16string Dir, const std::u16string& Removing, SweptFolders* scope) {
  try {
    if (Dir.empty()) Dir = GetFirebirdDirectory(false);
    // Dir is expected to end with "\": the tool's name is joined to it as it
    // stands.
    const std::u16string tool = Dir + u"instsvc.exe";
    if (!platform::Files().FileExists(tool)) return;
    {
      // Held open from the check to the start; a tool that a standard user
      // could have replaced is not started, and what follows treats it as
      // a stop that did not happen.
      const ProgramCheck check = CheckProgram(tool);
      if (!check.refusal.empty()) {
        AnnounceRefusal({ProgramRole::ServiceTool, tool, check.refusal});
      } else if (ToolStopsOnlyInside(Removing.empty() ? Dir : Removing)) {
        ShellOpen(tool, u"stop", platform::kShowHide, false);
      }
    }
    const auto wait = static_cast<std::uint32_t>(WaitMs);
    WaitProcessingMessages(wait, false);
    if (FirebirdServerRunning(scope)) {
      KillFirebirdProcesses(scope);
      WaitProcessingMessages(wait, false);
    }
  } catch (...) {
    // Stopping is best effort: the uninstaller that follows may still work.
  }
}
