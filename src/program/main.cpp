// fbsweep: removes Firebird server installations. Without arguments it does
// the whole run; its few options are read here and handed to the program.
#include "platform/win32/Win32Backend.h"
#include "program/Operator.h"
#include "support/ApplicationObject.h"

int main() {
  // First of all: the console, the shell and COM below may load DLLs.
  platform::win32::HardenProcess();
  platform::win32::Win32Platform windows;
  platform::ScopedPlatform installed(windows.Areas());
  // What the application object owns is destroyed before the seam goes.
  TApplication application;
  return RunFromCommandLine(platform::win32::CommandLineArguments(), platform::win32::OwnFileVersion);
}
