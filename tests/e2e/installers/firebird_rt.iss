; A "_RT_" Firebird 3.0 installation in the flat layout under the 32-bit
; Program Files, not registered: the server, its client library and the
; service tool side by side. The fixture programs play them. Built by the
; end-to-end tests with
;   ISCC /DFixtures=<folder of the built fixture programs> firebird_rt.iss
#ifndef Fixtures
  #error Pass /DFixtures=<folder of the built fixture programs>
#endif

[Setup]
AppId=fbsweep-e2e-firebird-rt-3.0
AppName=Firebird 3.0 RT (end-to-end test)
AppVersion=3.0
DefaultDirName={commonpf32}\Firebird\Firebird_RT_30
DisableDirPage=yes
DisableProgramGroupPage=yes
DisableReadyPage=yes
OutputBaseFilename=firebird-rt-setup
Compression=none
SetupLogging=no

[Files]
Source: "{#Fixtures}\sleeper.exe"; DestDir: "{app}"; DestName: "firebird.exe"
Source: "{#Fixtures}\instsvc.exe"; DestDir: "{app}"
Source: "{#Fixtures}\probe.exe"; DestDir: "{app}"; DestName: "fbclient.dll"
