// Stopping a Firebird server: its service tool first, then whatever server
// process is left.
#include "firebird/ServiceStop.h"

#include <array>

#include "files/ProgramTrust.h"
#include "files/ShellLaunch.h"
#include "firebird/Locator.h"
#include "firebird/ProcessTools.h"
#include "firebird/Remains.h"
#include "firebird/ServerPrograms.h"
#include "platform/Platform.h"

namespace {

SweptFolders* gSwept = nullptr;

bool Spare(std::uint32_t pid, const std::u16string& exeFile) { return gSwept && gSwept->Keeps(pid, exeFile); }

constexpr const auto& kKillOrder = kFirebirdServerPrograms;
// The processes that serve databases; a guard alone serves none.
constexpr std::array<const char16_t*, 4> kServers = {
    u"FbServer.exe", u"fb_inet_server.exe", u"fb_smp_server.exe", u"Firebird.exe",
};

}  // namespace

SweptFolders::SweptFolders(std::vector<std::u16string> folders) : folders_(std::move(folders)), previous_(gSwept) {
  for (const std::u16string& folder : folders_) {
    try {
      if (auto shortName = platform::Files().ShortPathName(folder)) shortFolders_.push_back(*shortName);
    } catch (...) {
      // The long form alone still decides.
    }
  }
  gSwept = this;
}

SweptFolders::~SweptFolders() { gSwept = previous_; }

bool SweptFolders::Keeps(std::uint32_t pid, const std::u16string& exeFile) {
  auto process = platform::Procs().Open(pid, platform::kProcessQueryLimitedInformation);
  if (!process) return false;
  const auto path = process->ImagePath();
  if (!path || path->empty() || LiesIn(*path, folders_)) return false;
  // A located folder may be spelled in its 8.3 form, the program's path in
  // its long one (or the other way round): inside in either form is inside.
  const auto shortPath = platform::Files().ShortPathName(*path);
  if (shortPath && LiesIn(*shortPath, shortFolders_)) return false;
  // A program that is gone from its folder was most likely removed by this
  // run's uninstaller: that server is no longer an installation to keep.
  if (!platform::Files().FileExists(*path)) return false;
  for (const KeptProcess& kept : kept_) {
    if (kept.pid == pid) return true;
  }
  const auto slash = path->find_last_of(u'\\');
  kept_.push_back(KeptProcess{slash == std::u16string::npos ? exeFile : path->substr(slash + 1), pid, *path});
  return true;
}

bool FirebirdServerRunning() {
  for (const char16_t* name : kServers) {
    if (FindProcessSparing(name, Spare) != 0) return true;
  }
  return false;
}

void KillFirebirdProcesses() {
  for (const char16_t* name : kKillOrder) {
    try {
      KillProcessSparing(name, Spare);
    } catch (...) {
      // One name that fails must not spare the others.
    }
  }
}

void StopFirebirdService(std::int32_t WaitMs, std::u16string Dir) {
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
      } else {
        ShellOpen(tool, u"stop", platform::kShowHide, false);
      }
    }
    const auto wait = static_cast<std::uint32_t>(WaitMs);
    WaitProcessingMessages(wait, false);
    if (FirebirdServerRunning()) {
      KillFirebirdProcesses();
      WaitProcessingMessages(wait, false);
    }
  } catch (...) {
    // Stopping is best effort: the uninstaller that follows may still work.
  }
}
