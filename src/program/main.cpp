// fbsweep: removes Firebird server installations. Takes no arguments.
#include "platform/win32/Win32Backend.h"
#include "program/Run.h"

int main() {
  platform::win32::Win32Platform windows;
  platform::ScopedPlatform installed(windows.Areas());
  return RunProgram();
}
