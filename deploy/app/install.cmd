@echo off
rem fbsweep's install command: the "Script Installer" application of
rem Configuration Manager and the Intune Win32 app run it from the package's
rem content folder, beside fbsweep.exe.
rem What the engine expects: run as SYSTEM (elevated, no window, whether or not
rem a user is logged on); it reads the exit code alone: 0 success, 1618 "try
rem again later" (both engines retry it by default), anything else a failure.
rem Then its detection script (detect-installed.ps1) decides "installed".
rem
rem It puts fbsweep.exe where only administrators can write, for the scripts
rem that come without it (detection, discovery, remediation), then runs it.
setlocal
rem Site setting: the drop share for the reports, named by its server. Set it
rem empty where machines cannot write to a share (joined to Entra ID only).
set "share=\\logs01\fbsweep$"

rem The path is spelled out: a 32-bit agent's %ProgramFiles% would be
rem "Program Files (x86)", a 64-bit one's would not.
set "dest=%SystemDrive%\Program Files\fbsweep"
set "exe=%dest%\fbsweep.exe"
if not exist "%dest%\" mkdir "%dest%"
if not exist "%dest%\" exit /b 1
rem A detection or a remediation may be running the staged exe right now, and
rem a copy over a running exe fails: then an identical exe is run as it is,
rem and a different one is tried again later (1618, which the engine retries).
rem fc is named by its full path: cmd looks in the current folder first.
copy /y "%~dp0fbsweep.exe" "%exe%" >nul 2>&1
if not errorlevel 1 goto run
"%SystemRoot%\System32\fc.exe" /b "%~dp0fbsweep.exe" "%exe%" >nul 2>&1
if errorlevel 1 exit /b 1618
:run
if defined share goto with_report
"%exe%" --log "%SystemRoot%\Logs\Software\fbsweep.log" --cmtrace
exit /b %ERRORLEVEL%
:with_report
"%exe%" --log "%SystemRoot%\Logs\Software\fbsweep.log" --cmtrace --report "%share%\%COMPUTERNAME%.json"
exit /b %ERRORLEVEL%
