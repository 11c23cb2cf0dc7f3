#!/usr/bin/python3
"""Runs the fleet summary on a folder of reports and reads its CSV back with
Python's csv module: one line per machine (its newest report) and one per
unreadable file, each saying what that report says.

  check_fleet.py FBSWEEP_FLEET REPORTS OUT
"""
import csv
import glob
import json
import os
import subprocess
import sys


def newest_reports(folder):
    """The newest readable report of each machine, by machine name in upper
    case, and the names of the files that are not reports."""
    newest, unreadable = {}, set()
    for path in sorted(glob.glob(os.path.join(folder, "*.json"))):
        name = os.path.basename(path)
        try:
            raw = open(path, "rb").read()
            if raw.startswith(b"\xef\xbb\xbf"):
                raw = raw[3:]
            doc = json.loads(raw.decode("utf-16" if raw[:2] in (b"\xff\xfe", b"\xfe\xff") else "utf-8"))
            doc["schemaVersion"], doc["machine"], doc["endedUtc"], doc["exitCode"]  # noqa: B018
            assert doc["machine"]
        except (ValueError, KeyError, TypeError, AssertionError):
            unreadable.add(name)
            continue
        key = doc["machine"].upper()
        if key not in newest or doc["endedUtc"] >= newest[key][1]["endedUtc"]:
            newest[key] = (name, doc)
    return newest, unreadable


def unguarded(cell):
    """A cell as the report holds it: the summary keeps a cell that would
    start a spreadsheet formula as text, behind an apostrophe."""
    return cell[1:] if cell[:1] == "'" and cell[1:2] in ("=", "+", "-", "@", "\t", "\r") else cell


def main(program, folder, out, now="2026-12-15T12:00:00Z", stale_days=7):
    os.makedirs(out, exist_ok=True)
    html, table = os.path.join(out, "fleet.html"), os.path.join(out, "fleet.csv")
    subprocess.run([program, folder, "--html", html, "--csv", table, "--now", now,
                    "--stale-days", str(stale_days)], check=True)
    with open(table, encoding="utf-8-sig", newline="") as f:
        rows = [{column: unguarded(value) for column, value in row.items()} for row in csv.DictReader(f)]
    newest, unreadable = newest_reports(folder)
    problems = []
    seen = set()
    for row in rows:
        if row["estado"] == "unreadable":
            seen.add(row["arquivo"])
            if row["arquivo"] not in unreadable or not row["motivo"]:
                problems.append(f"{row['arquivo']}: listed as unreadable")
            continue
        key = row["maquina"].upper()
        seen.add(key)
        name, doc = newest.get(key, (None, None))
        if doc is None:
            problems.append(f"{row['maquina']}: no such machine in the reports")
            continue
        for column, value in (("arquivo", name), ("ultimo_relatorio_utc", doc["endedUtc"]),
                              ("modo", doc["mode"]), ("codigo_saida", str(doc["exitCode"])),
                              ("maquina", doc["machine"])):
            if row[column] != value:
                problems.append(f"{row['maquina']}: {column} is {row[column]!r}, the report says {value!r}")
        if row["estado"] not in {"clean", "pending", "needsPerson", "failed", "busy", "stale"}:
            problems.append(f"{row['maquina']}: state {row['estado']!r}")
        if doc.get("serverRemains") and row["estado"] not in {"needsPerson", "stale"}:
            problems.append(f"{row['maquina']}: a server remains but the state is {row['estado']}")
        for item in doc.get("remains", []):
            if item.get("path", item.get("name", "")) not in row["restante"]:
                problems.append(f"{row['maquina']}: remaining {item} not in {row['restante']!r}")
    expected = set(newest) | unreadable
    if seen != expected:
        problems.append(f"rows for {sorted(seen)}, reports of {sorted(expected)}")
    for p in problems:
        print(p, file=sys.stderr)
    print(f"fleet CSV: {len(rows)} rows read back, {len(problems)} problems")
    return 0 if not problems else 1


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
