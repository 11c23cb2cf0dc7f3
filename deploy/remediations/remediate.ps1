# fbsweep's remediation script for Intune Remediations.
# What the engine expects: run as SYSTEM; exit 0 is success, any other code a
# failure; the last line written is kept, a line on standard error fails it.
# It uses the exe the Win32 app staged: Remediations deliver the script alone.
# Written for constrained language mode.

# Site settings: the drop share for the run's report, named by its server ('' for
# none; machines joined to Entra ID only cannot write to a share as SYSTEM);
# and the point-of-sale program that must not be running (its image
# name as Task Manager shows it, no folder; '' for none): while it runs,
# fbsweep changes nothing and ends with 1618, which Remediations count as a
# failure until the next schedule.
$share = ''
$busyIf = ''

$exe = "$env:SystemDrive\Program Files\fbsweep\fbsweep.exe"
$log = "$env:SystemRoot\Logs\Software\fbsweep.log"
if (-not (Test-Path -LiteralPath $exe)) { Write-Output "fbsweep.exe is not staged at $exe"; exit 1 }
$arguments = @('--log', $log, '--cmtrace')
if ($busyIf) { $arguments += @('--busy-if', $busyIf) }
if ($share) { $arguments += @('--report', "$share\$env:COMPUTERNAME.json") }
try {
  & $exe @arguments 2>$null | Out-Null
  $code = $LASTEXITCODE
} catch {
  Write-Output "fbsweep.exe could not be started: $($_.Exception.Message)"
  exit 1
}
if ($code -eq 1618 -and $busyIf) { Write-Output "fbsweep changed nothing: $busyIf or another fbsweep is running; see $log"; exit $code }
Write-Output "fbsweep ended with $code; see $log"
exit $code
