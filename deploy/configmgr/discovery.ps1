# fbsweep's discovery script for a Configuration Manager configuration item:
# a setting of type "Script", data type Integer, compliance rule "equals 0".
# What the engine expects: run as SYSTEM (unsigned: the client setting
# "PowerShell execution policy" must be Bypass); the value is the last line
# on standard output, and the script itself must end with exit 0, as any
# other exit code is a discovery failure, not a value.
# The value: fbsweep's preview exit code (0, 3, 4, 1, 1618), or -1 while the
# application has not staged the exe yet.
$exe = "$env:SystemDrive\Program Files\fbsweep\fbsweep.exe"
if (-not (Test-Path -LiteralPath $exe)) { Write-Output -1; exit 0 }
& $exe --plan --report "$env:SystemRoot\Logs\Software\fbsweep-detect.json" 2>$null | Out-Null
Write-Output $LASTEXITCODE
exit 0
