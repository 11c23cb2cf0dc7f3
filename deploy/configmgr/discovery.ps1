# fbsweep's discovery script for a Configuration Manager configuration item:
# a setting of type "Script", data type Integer, compliance rule "equals 0".
# What the engine expects: run as SYSTEM (unsigned: the client setting
# "PowerShell execution policy" must be Bypass); the value is the last line
# on standard output, and the script itself must end with exit 0, as any
# other exit code is a discovery failure, not a value.
# The value: fbsweep's preview exit code (0, 3, 4, 1, 1618), -1 while the
# application has not staged the exe yet, or -2 when Windows would not start
# it (application control, antivirus). Written for constrained language mode.

# Site setting: the drop share for the preview's report, named by its server
# ('' for none: the report stays on the machine).
$share = '\\logs01\fbsweep$'

$exe = "$env:SystemDrive\Program Files\fbsweep\fbsweep.exe"
if (-not (Test-Path -LiteralPath $exe)) { Write-Output -1; exit 0 }
$report = "$env:SystemRoot\Logs\Software\fbsweep-detect.json"
if ($share) { $report = "$share\$env:COMPUTERNAME.plan.json" }
# 1618 (another fbsweep holds the machine) is asked again a few times, a few
# seconds apart, within the client's "Script execution timeout".
for ($try = 1; $try -le 3; $try++) {
  try {
    & $exe --plan --report $report 2>$null | Out-Null
    $code = $LASTEXITCODE
  } catch {
    Write-Output -2
    exit 0
  }
  if ($code -ne 1618) { break }
  Start-Sleep -Seconds 5
}
Write-Output $code
exit 0
