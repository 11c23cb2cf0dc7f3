// fbsweep: removes Firebird server installations. Takes no arguments.
#include "platform/win32/Win32Backend.h"
#include "program/Run.h"
#include "support/ApplicationObject.h"

int main() {
  platform::win32::Win32Platform windows;
  platform::ScopedPlatform installed(windows.Areas());
  // What the application object owns is destroyed before the seam goes.
  TApplication application;
  return RunProgram();
}
