# fbsweep's detection script for Intune Remediations.
# What the engine expects: run as SYSTEM ("Run this script using the
# logged-on credentials": No); exit 0 means no issue, exit 1 runs the
# remediation; Intune keeps the last line written (at most 2,048 characters)
# and treats a line on standard error as a failure, so fbsweep's console
# lines are discarded and one line of its own ends the script. Written for
# constrained language mode.

# Site setting: the drop share for the preview's report, named by its server
# ('' for none: the report stays on the machine; machines joined to Entra ID
# only cannot write to a share as SYSTEM).
$share = ''

$exe = "$env:SystemDrive\Program Files\fbsweep\fbsweep.exe"
$report = "$env:SystemRoot\Logs\Software\fbsweep-detect.json"
if ($share) { $report = "$share\$env:COMPUTERNAME.plan.json" }
if (-not (Test-Path -LiteralPath $exe)) { Write-Output "fbsweep.exe is not staged at $exe"; exit 1 }
# 1618 (another fbsweep holds the machine) is asked again a few times, a few
# seconds apart, before the machine is called busy.
for ($try = 1; $try -le 3; $try++) {
  try {
    & $exe --plan --report $report 2>$null | Out-Null
    $code = $LASTEXITCODE
  } catch {
    Write-Output "fbsweep.exe could not be started: $($_.Exception.Message)"
    exit 1
  }
  if ($code -ne 1618) { break }
  Start-Sleep -Seconds 5
}
switch ($code) {
  0       { Write-Output 'No Firebird left'; exit 0 }
  3       { Write-Output 'Firebird to remove: the remediation runs fbsweep'; exit 1 }
  4       { Write-Output "Firebird remains that fbsweep does not remove; see $report"; exit 1 }
  1618    { Write-Output 'Another fbsweep run is in progress'; exit 1 }
  default { Write-Output "fbsweep --plan ended with $code"; exit 1 }
}
