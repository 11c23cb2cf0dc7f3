; A Firebird 2.5 server laid out as its own installer lays it out: the
; binaries and the service tool in bin\ under the 64-bit Program Files, the
; instance named in the 64-bit registry. The fixture programs play the
; server and the service tool. Built by the end-to-end tests with
;   ISCC /DFixtures=<folder of the built fixture programs> firebird25.iss
#ifndef Fixtures
  #error Pass /DFixtures=<folder of the built fixture programs>
#endif

[Setup]
AppId=fbsweep-e2e-firebird-2.5
AppName=Firebird 2.5 (end-to-end test)
AppVersion=2.5
DefaultDirName={commonpf64}\Firebird\Firebird_2_5
ArchitecturesAllowed=x64compatible
ArchitecturesInstallIn64BitMode=x64compatible
DisableDirPage=yes
DisableProgramGroupPage=yes
DisableReadyPage=yes
OutputBaseFilename=firebird25-setup
Compression=none
SetupLogging=no

[Files]
Source: "{#Fixtures}\sleeper.exe"; DestDir: "{app}\bin"; DestName: "fbserver.exe"
Source: "{#Fixtures}\sleeper.exe"; DestDir: "{app}\bin"; DestName: "fbguard.exe"
Source: "{#Fixtures}\instsvc.exe"; DestDir: "{app}\bin"
Source: "{#Fixtures}\probe.exe"; DestDir: "{app}\bin"; DestName: "fbclient.dll"

[Registry]
Root: HKLM; Subkey: "SOFTWARE\Firebird Project\Firebird Server\Instances"; ValueType: string; \
  ValueName: "DefaultInstance"; ValueData: "{app}\"; Flags: uninsdeletevalue uninsdeletekeyifempty
