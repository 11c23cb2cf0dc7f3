# fbsweep's detection script for the application that install.cmd installs
# (Configuration Manager: "Use a custom script", PowerShell; Intune Win32 app:
# "Use a custom detection script", not as a 32-bit process).
# What the engine expects: run as SYSTEM; it always ends with exit 0;
# "installed" is a line on standard output, "not installed" is no output at
# all (a line on standard error also counts as "not installed").
# Installed: the exe is in place and its preview finds nothing left (exit 0).
$exe = "$env:SystemDrive\Program Files\fbsweep\fbsweep.exe"
if (Test-Path -LiteralPath $exe) {
  & $exe --plan 2>$null | Out-Null
  if ($LASTEXITCODE -eq 0) { Write-Output 'fbsweep: no Firebird left' }
}
exit 0
