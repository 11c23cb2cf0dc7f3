# fbsweep's detection script for Intune Remediations.
# What the engine expects: run as SYSTEM ("Run this script using the
# logged-on credentials": No); exit 0 means no issue, exit 1 runs the
# remediation; Intune keeps the last line written (at most 2,048 characters)
# and treats a line on standard error as a failure, so fbsweep's console
# lines are discarded and one line of its own ends the script.
$exe = "$env:SystemDrive\Program Files\fbsweep\fbsweep.exe"
$report = "$env:SystemRoot\Logs\Software\fbsweep-detect.json"
if (-not (Test-Path -LiteralPath $exe)) { Write-Output "fbsweep.exe is not staged at $exe"; exit 1 }
& $exe --plan --report $report 2>$null | Out-Null
switch ($LASTEXITCODE) {
  0       { Write-Output 'No Firebird left'; exit 0 }
  3       { Write-Output 'Firebird to remove: the remediation runs fbsweep'; exit 1 }
  4       { Write-Output "Firebird remains that fbsweep does not remove; see $report"; exit 1 }
  1618    { Write-Output 'Another fbsweep run is in progress'; exit 1 }
  default { Write-Output "fbsweep --plan ended with $LASTEXITCODE"; exit 1 }
}
