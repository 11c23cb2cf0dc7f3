@echo off
rem fbsweep as a Configuration Manager package and program: the program's
rem command line is "package.cmd", run from the package's content, "Run with
rem administrative rights", "Whether or not a user is logged on", and "Allow
rem users to view and interact with the program installation" left off.
rem What the engine expects: run as SYSTEM; it reads the exit code alone:
rem 0 success, 1618 retried (the default list of retry codes), anything else
rem a failure. A batch file, so that cmd expands %COMPUTERNAME% in the
rem report's name; the exe runs from the package beside it.
setlocal
rem Site settings: the drop share for the reports, named by its server (empty
rem for none); and the point-of-sale program that must not be running (its
rem image name as Task Manager shows it, no folder; empty for none): while it
rem runs, fbsweep changes nothing and answers 1618.
set "share=\\logs01\fbsweep$"
set "busyif="
rem Set preview=yes for a campaign's first phase: a preview only (--plan),
rem whose report goes to the share as %COMPUTERNAME%.plan.json; it changes
rem nothing, and its exit code is the preview's (0, 3, 4, 1, 1618).
set "preview="

set args=--log "%SystemRoot%\Logs\Software\fbsweep.log" --cmtrace
set "report=%COMPUTERNAME%.json"
if defined preview set args=--plan %args%
if defined preview set "report=%COMPUTERNAME%.plan.json"
if defined busyif if not defined preview set args=%args% --busy-if "%busyif%"
if defined share set args=%args% --report "%share%\%report%"
"%~dp0fbsweep.exe" %args%
exit /b %ERRORLEVEL%
