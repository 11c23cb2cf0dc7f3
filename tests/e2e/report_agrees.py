#!/usr/bin/python3
"""Checks one --json report of fbsweep against the schema and against the
console lines the same invocation wrote to standard error.

usage: report_agrees.py REPORT CONSOLE MODE EXIT_CODE
Prints one line per disagreement; exits 1 when there is any.
"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "json"))
import check_json  # noqa: E402

report_path, console_path, mode, exit_code = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
problems = []
if not check_json.validate([report_path]):
    problems.append("the report does not validate against the schema")
with open(report_path, "rb") as f:
    report = check_json.parse_document(f.read(), report_path)
with open(console_path, "rb") as f:
    console = f.read().decode("utf-8")
lines = console.split("\r\n")
if lines and lines[-1] == "":
    lines.pop()

if report["mode"] != mode:
    problems.append(f"mode {report['mode']}, expected {mode}")
if report["exitCode"] != exit_code:
    problems.append(f"exitCode {report['exitCode']}, expected {exit_code}")
if mode == "plan" and report["changed"] != (exit_code == 3):
    problems.append(f"changed is {report['changed']} with exit code {exit_code}")
if mode == "plan" and not report["changed"] and report["serverRemains"] != (exit_code == 4):
    problems.append(f"serverRemains is {report['serverRemains']} with exit code {exit_code}")

# The candidates are the lines that name a folder, in order.
console_candidates = [l for l in lines if re.match(r"^[A-Za-z]:\\", l)]
report_candidates = [c["path"] for c in report["candidates"]]
if console_candidates != report_candidates:
    problems.append(f"candidates differ: console {console_candidates}, report {report_candidates}")

def actions(kind):
    return [a for c in report["candidates"] for a in c["actions"] if a["type"] == kind]

checks = [
    ("Executando ", [a["path"] for a in actions("uninstaller")]),
    ("Excluindo Dir OLD:", [a["stamp"] for a in actions("purge")]),
]
for prefix, reported in checks:
    seen = [l[len(prefix):] for l in lines if l.startswith(prefix)]
    if seen != reported:
        problems.append(f"'{prefix}' lines {seen} but the report has {reported}")
renamed = [l.split(" para/ ", 1)[1] for l in lines if l.startswith("Renomeando ") and " para/ " in l]
if renamed != [a["newName"] for a in actions("folderRetired")]:
    problems.append(f"renames {renamed} but the report has {actions('folderRetired')}")
if mode == "plan":
    ended = [l for l in lines if l.startswith("[PLANEJADO] Finalizar processo ")]
    want = [f"[PLANEJADO] Finalizar processo {p['image']} (PID {p['pid']})" for p in report["processesEnded"]]
    if ended != want:
        problems.append(f"ended processes: console {ended}, report {want}")

# A preview prints one line per item that remains, in the report's order;
# a run prints none.
remaining = [l for l in lines if l.startswith("[PLANEJADO] Permanece ")]
if len(remaining) != (len(report["remains"]) if mode == "plan" else 0):
    problems.append(f"{len(remaining)} 'Permanece' lines, {len(report['remains'])} items in remains")
paths = {"serverProgram": "path", "clientLibrary": "path", "instance": "folder", "service": "binaryPath"}
for line, item in zip(remaining, report["remains"]):
    if item["kind"] in paths and item[paths[item["kind"]]] not in line:
        problems.append(f"line {line!r} does not name {item}")

for p in problems:
    print(p)
sys.exit(1 if problems else 0)
