# fbsweep's remediation script for Intune Remediations.
# What the engine expects: run as SYSTEM; exit 0 is success, any other code a
# failure; the last line written is kept, a line on standard error fails it.
# It uses the exe the Win32 app staged: Remediations deliver the script alone.
$exe = "$env:SystemDrive\Program Files\fbsweep\fbsweep.exe"
$log = "$env:SystemRoot\Logs\Software\fbsweep.log"
if (-not (Test-Path -LiteralPath $exe)) { Write-Output "fbsweep.exe is not staged at $exe"; exit 1 }
& $exe --log $log --cmtrace 2>$null | Out-Null
$code = $LASTEXITCODE
Write-Output "fbsweep ended with $code; see $log"
exit $code
