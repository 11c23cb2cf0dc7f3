#!/usr/bin/python3
"""The least a fleet summary can do, in plain Python: read every report of a
folder, keep the newest of each machine and write one CSV line per machine.
bench/fleet_bench.sh runs it beside fbsweep-fleet on the same share, as the
yardstick for the program's CPU time and memory.

  fleet_reference.py FOLDER CSV
"""
import csv
import json
import os
import sys


def main(folder, table):
    newest = {}
    for name in sorted(os.listdir(folder)):
        if not name.lower().endswith(".json"):
            continue
        try:
            with open(os.path.join(folder, name), "rb") as f:
                report = json.loads(f.read())
            key = report["machine"].upper()
            ended = report["endedUtc"]
            row = (ended, name, report["machine"], report["mode"], report["exitCode"])
        except (OSError, ValueError, KeyError, TypeError, AttributeError):
            continue
        if key not in newest or row[:2] > newest[key][:2]:
            newest[key] = row
    with open(table, "w", encoding="utf-8", newline="") as f:
        out = csv.writer(f, delimiter=";")
        out.writerow(("maquina", "ultimo_relatorio_utc", "modo", "codigo_saida", "arquivo"))
        for key in sorted(newest):
            ended, name, machine, mode, code = newest[key]
            out.writerow((machine, ended, mode, code, name))
    print(f"{len(newest)} machine(s)")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
