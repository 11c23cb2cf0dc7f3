; A Firebird 3.0 installation under the 32-bit Program Files whose client
; library its uninstaller may only delete at the next restart when it is in
; use (a till's program keeps it loaded): with "/SILENT" alone the real
; uninstaller then asks "restart now?" in a message box. The fixture programs
; play the server and the library. Built by the end-to-end tests with
;   ISCC /DFixtures=<folder of the built fixture programs> firebird_in_use.iss
#ifndef Fixtures
  #error Pass /DFixtures=<folder of the built fixture programs>
#endif

[Setup]
AppId=fbsweep-e2e-firebird-in-use-3.0
AppName=Firebird 3.0 in use (end-to-end test)
AppVersion=3.0
DefaultDirName={commonpf32}\Firebird\Firebird_3_0
DisableDirPage=yes
DisableProgramGroupPage=yes
DisableReadyPage=yes
OutputBaseFilename=firebird-in-use-setup
Compression=none
SetupLogging=no

[Files]
Source: "{#Fixtures}\sleeper.exe"; DestDir: "{app}"; DestName: "firebird.exe"
Source: "{#Fixtures}\probe.exe"; DestDir: "{app}"; DestName: "fbclient.dll"; Flags: uninsrestartdelete
