// Stopping a Firebird server: its service tool first, then whatever server
// process is left.
#include "firebird/ServiceStop.h"

#include <array>

#include "files/ProgramTrust.h"
#include "files/ShellLaunch.h"
#include "firebird/Locator.h"
#include "firebird/ProcessTools.h"
#include "firebird/ServerPrograms.h"
#include "platform/Platform.h"

namespace {

constexpr const auto& kKillOrder = kFirebirdServerPrograms;
// The processes that serve databases; a guard alone serves none.
constexpr std::array<const char16_t*, 4> kServers = {
    u"FbServer.exe", u"fb_inet_server.exe", u"fb_smp_server.exe", u"Firebird.exe",
};

}  // namespace

bool FirebirdServerRunning() {
  for (const char16_t* name : kServers) {
    if (FindProcessByName(name, false, 0, u"") != 0) return true;
  }
  return false;
}

void KillFirebirdProcesses() {
  for (const char16_t* name : kKillOrder) {
    try {
      KillProcessByName(name, false, 0, u"");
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
