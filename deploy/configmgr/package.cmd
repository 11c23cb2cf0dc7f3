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
rem Site setting: the drop share for the reports, named by its server (empty
rem for none).
set "share=\\logs01\fbsweep$"

if defined share goto with_report
"%~dp0fbsweep.exe" --log "%SystemRoot%\Logs\Software\fbsweep.log" --cmtrace
exit /b %ERRORLEVEL%
:with_report
"%~dp0fbsweep.exe" --log "%SystemRoot%\Logs\Software\fbsweep.log" --cmtrace --report "%share%\%COMPUTERNAME%.json"
exit /b %ERRORLEVEL%
