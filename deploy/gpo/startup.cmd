@echo off
rem fbsweep as a Group Policy computer startup script (Computer Configuration,
rem Policies, Windows Settings, Scripts, Startup).
rem What the engine expects: Windows runs it as SYSTEM at a restart, before
rem anyone logs on, and waits for it up to "Maximum wait time for Group Policy
rem scripts" (600 s unless changed); nobody reads its exit code and nothing
rem retries it, so the log on the machine and the report on the share are
rem what tells. A shutdown followed by a power-on with Fast Startup on runs no
rem startup script at all. It needs the network at startup ("Always wait for
rem the network at computer startup and logon").
setlocal
rem Site settings: where the exe is read from (the domain's DFS path is fine),
rem the drop share for the reports, named by its server (empty for none), and
rem the point-of-sale program that must not be running (its image name, no
rem folder; empty for none): while it runs, fbsweep changes nothing and
rem answers 1618, and the next restart tries again.
set "exe=\\corp.example\NETLOGON\fbsweep\fbsweep.exe"
set "share=\\logs01\fbsweep$"
set "busyif="
rem Set preview=yes for a campaign's first phase: a preview only (--plan),
rem whose report goes to the share as %COMPUTERNAME%.plan.json; it changes
rem nothing, and its exit code is the preview's (0, 3, 4, 1, 1618).
set "preview="

rem The log stays on the machine, so that a run that could not reach the
rem share still leaves its trace; only the report goes to the share.
set args=--log "%SystemRoot%\Logs\Software\fbsweep.log" --cmtrace
set "report=%COMPUTERNAME%.json"
if defined preview set args=--plan %args%
if defined preview set "report=%COMPUTERNAME%.plan.json"
if defined busyif if not defined preview set args=%args% --busy-if "%busyif%"
if defined share set args=%args% --report "%share%\%report%"
"%exe%" %args%
exit /b %ERRORLEVEL%
