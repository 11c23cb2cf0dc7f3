@echo off
rem fbsweep as a Group Policy computer startup script (Computer Configuration,
rem Policies, Windows Settings, Scripts, Startup).
rem What the engine expects: Windows runs it as SYSTEM at a restart, before
rem anyone logs on, and waits for it up to "Maximum wait time for Group Policy
rem scripts" (600 s unless changed); nobody reads its exit code, so the log
rem and the report on the share are what tells. A shutdown followed by a
rem power-on with Fast Startup on runs no startup script at all.
setlocal
rem Site settings: where the exe is read from (the domain's DFS path is fine)
rem and the drop share for logs and reports, named by its server.
set "exe=\\corp.example\NETLOGON\fbsweep\fbsweep.exe"
set "share=\\logs01\fbsweep$"

"%exe%" --log "%share%\%COMPUTERNAME%.log" --report "%share%\%COMPUTERNAME%.json"
exit /b %ERRORLEVEL%
