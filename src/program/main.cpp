// fbsweep: removes Firebird server installations. Without arguments it does
// the whole run; its few options are read here and handed to the program.
#include "fbsweep_version.h"
#include "platform/win32/Win32Backend.h"
#include "program/Operator.h"
#include "support/ApplicationObject.h"

namespace {
// The day this build's commit was made (yyyymmdd): a machine whose date
// reads before it has a clock that cannot be believed. 0: unknown, no check.
#ifdef FBSWEEP_BUILD_DAY
constexpr std::int32_t kBuildDay = FBSWEEP_BUILD_DAY;
#else
constexpr std::int32_t kBuildDay = 0;
#endif
}  // namespace

int main() {
  // First of all: the console, the shell and COM below may load DLLs.
  platform::win32::HardenProcess();
  platform::win32::Win32Platform windows;
  platform::ScopedPlatform installed(windows.Areas());
  // What the application object owns is destroyed before the seam goes.
  TApplication application;
  return RunFromCommandLine(platform::win32::CommandLineArguments(), platform::win32::OwnFileVersion, kBuildDay);
}
