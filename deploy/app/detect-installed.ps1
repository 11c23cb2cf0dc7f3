# fbsweep's detection script for the application that install.cmd installs
# (Configuration Manager: "Use a custom script", PowerShell; Intune Win32 app:
# "Use a custom detection script", not as a 32-bit process).
# What the engine expects: run as SYSTEM; it always ends with exit 0;
# "installed" is a line on standard output, "not installed" is no output at
# all (Intune also takes a line on standard error for "not installed";
# Configuration Manager takes it for a failed detection).
# Installed: the staged exe is the package's build and its preview finds
# nothing left (exit 0). Written for constrained language mode: no .NET
# methods, only cmdlets, property reads and the call operator.

# Site settings: the file version of the fbsweep.exe this package ships (its
# Properties, Details, "File version": four numbers), so that a new build
# reaches every machine; and the drop share for the preview's report, named
# by its server ('' for none).
$version = '1.1.0.0'
$share = '\\logs01\fbsweep$'

$exe = "$env:SystemDrive\Program Files\fbsweep\fbsweep.exe"
if (-not (Test-Path -LiteralPath $exe)) { exit 0 }
$info = (Get-Item -LiteralPath $exe).VersionInfo
$staged = "$($info.FileMajorPart).$($info.FileMinorPart).$($info.FileBuildPart).$($info.FilePrivatePart)"
if ($staged -ne $version) { exit 0 }
$arguments = @('--plan')
if ($share) { $arguments += @('--report', "$share\$env:COMPUTERNAME.plan.json") }
# 1618: another fbsweep holds the machine (the removal, or another engine's
# preview); asked again a few times, a few seconds apart, well within the
# engine's time-out, rather than answering "not installed" at once.
for ($try = 1; $try -le 3; $try++) {
  try {
    & $exe @arguments 2>$null | Out-Null
    $code = $LASTEXITCODE
  } catch {
    # Blocked by application control, or not a program this Windows starts.
    Write-Error "fbsweep.exe could not be started: $($_.Exception.Message)" -ErrorAction Continue
    exit 0
  }
  if ($code -ne 1618) { break }
  Start-Sleep -Seconds 5
}
if ($code -eq 0) { Write-Output 'fbsweep: no Firebird left' }
exit 0
