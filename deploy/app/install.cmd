@echo off
rem fbsweep's install command: the "Script Installer" application of
rem Configuration Manager and the Intune Win32 app run it from the package's
rem content folder, beside fbsweep.exe.
rem What the engine expects: run as SYSTEM (elevated, no window, whether or not
rem a user is logged on); it reads the exit code alone: 0 success, 1618 "try
rem again later" (both engines retry it a few times), anything else a failure.
rem Then its detection script (detect-installed.ps1) decides "installed".
rem
rem It puts fbsweep.exe where only administrators can write, for the scripts
rem that come without it (detection, discovery, remediation), then runs it.
setlocal
rem Site settings: the drop share for the reports, named by its server (set it
rem empty where machines cannot write to a share, such as those joined to
rem Entra ID only); and the point-of-sale program that must not be running
rem (its image name as Task Manager shows it, no folder; empty for none):
rem while it runs, fbsweep changes nothing and answers 1618.
set "share=\\logs01\fbsweep$"
set "busyif="
rem Set preview=yes for a campaign's first phase: a preview only (--plan),
rem whose report goes to the share as %COMPUTERNAME%.plan.json; it changes
rem nothing, and its exit code is the preview's (0, 3, 4, 1, 1618).
set "preview="

rem The path is spelled out: a 32-bit agent's %ProgramFiles% would be
rem "Program Files (x86)", a 64-bit one's would not.
set "dest=%SystemDrive%\Program Files\fbsweep"
set "exe=%dest%\fbsweep.exe"
if not exist "%dest%\" mkdir "%dest%"
if not exist "%dest%\" goto no_folder
rem A detection or a remediation may be running the staged exe right now, and
rem a copy over a running exe fails: then an identical exe is run as it is,
rem and a different one that is in use is tried again later (1618, which the
rem engine retries). Any other failed copy (a full disk, an access error) is a
rem failure (1) with its reason, never a retry for ever.
rem A folder in the exe's place would take the copy inside it.
set "attributes="
if exist "%exe%" for %%i in ("%exe%") do set "attributes=%%~ai"
if "%attributes:~0,1%"=="d" goto not_a_file
copy /y "%~dp0fbsweep.exe" "%exe%" >nul 2>&1
if not errorlevel 1 goto run
if not exist "%exe%" goto copy_failed
rem fc is named by its full path: cmd looks in the current folder first.
"%SystemRoot%\System32\fc.exe" /b "%~dp0fbsweep.exe" "%exe%" >nul 2>&1
if errorlevel 2 goto unreadable
if not errorlevel 1 goto run
rem Different. A running program's file cannot be opened for writing: the
rem redirection below then fails, which takes the || branch (it sets no
rem errorlevel). A file that can be opened is not in use, and the copy failed
rem for another reason. Nothing is written to it.
2>nul (9>>"%exe%" (call )) || goto in_use
goto copy_failed

:run
set args=--log "%SystemRoot%\Logs\Software\fbsweep.log" --cmtrace
set "report=%COMPUTERNAME%.json"
if defined preview set args=--plan %args%
if defined preview set "report=%COMPUTERNAME%.plan.json"
if defined busyif if not defined preview set args=%args% --busy-if "%busyif%"
if defined share set args=%args% --report "%share%\%report%"
"%exe%" %args%
exit /b %ERRORLEVEL%

:in_use
>&2 echo fbsweep: "%exe%" is in use and differs from the package's: try again later
exit /b 1618
:no_folder
>&2 echo fbsweep: the folder "%dest%" could not be created
exit /b 1
:unreadable
>&2 echo fbsweep: "%exe%" could not be read to compare it with the package's
exit /b 1
:not_a_file
>&2 echo fbsweep: "%exe%" is a folder, not a program
exit /b 1
:copy_failed
>&2 echo fbsweep: fbsweep.exe could not be copied to "%dest%" (a full disk, or no right to write there?)
exit /b 1
