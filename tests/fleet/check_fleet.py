#!/usr/bin/python3
"""Runs the fleet summary on a folder of reports and reads its CSV back with
Python's csv module: one line per machine (its newest report) and one per
unreadable file, each saying what that report says.

  check_fleet.py FBSWEEP_FLEET REPORTS OUT
"""
import csv
import datetime
import glob
import json
import os
import subprocess
import sys


def seconds(text):
    return datetime.datetime.strptime(text[:19], "%Y-%m-%dT%H:%M:%S").replace(tzinfo=datetime.timezone.utc).timestamp()


def newest_reports(folder, now):
    """The report that counts of each machine, by machine name in upper case
    (the newest with a plausible date; one dated more than an hour after the
    page only when there is no other), and the names of the files that are
    not reports."""
    newest, unreadable = {}, set()
    rank = lambda doc: (seconds(doc["endedUtc"]) <= seconds(now) + 3600, doc["endedUtc"])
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
        if key not in newest or rank(doc) >= rank(newest[key][1]):
            newest[key] = (name, doc)
    return newest, unreadable


def unguarded(cell):
    """A cell as the report holds it: the summary keeps a cell that would
    start a spreadsheet formula (also after blanks) as text, behind an
    apostrophe."""
    return cell[1:] if cell[:1] == "'" and cell[1:].lstrip(" ")[:1] in ("=", "+", "-", "@") else cell


def main(program, folder, out, now="2026-12-15T12:00:00Z", stale_days=7):
    os.makedirs(out, exist_ok=True)
    problems = []
    for separator in (";", ","):
        problems += check(program, folder, out, separator, now, stale_days)
    for p in problems:
        print(p, file=sys.stderr)
    return 0 if not problems else 1


def check(program, folder, out, separator, now, stale_days):
    html, table = os.path.join(out, "fleet.html"), os.path.join(out, "fleet.csv")
    subprocess.run([program, folder, "--html", html, "--csv", table, "--now", now, "--csv-separator", separator,
                    "--stale-days", str(stale_days)], check=True)
    with open(table, encoding="utf-8-sig", newline="") as f:
        rows = [{column: unguarded(value) for column, value in row.items()}
                for row in csv.DictReader(f, delimiter=separator)]
    newest, unreadable = newest_reports(folder, now)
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
        if row["estado"] not in {"clean", "pending", "needsPerson", "failed", "busy", "stale", "futureDated",
                                 "couldNotLook", "neverLooked"}:
            problems.append(f"{row['maquina']}: state {row['estado']!r}")
        if doc.get("serverRemains") and row["estado"] != "needsPerson":
            problems.append(f"{row['maquina']}: a server remains but the state is {row['estado']}")
        if row["estado"] == "clean" and ("remains" not in doc or doc.get("remainsSearch", "complete") != "complete"):
            problems.append(f"{row['maquina']}: clean without a whole search for what remains")
        for item in doc.get("remains", []):
            column = "sobras" if item.get("server") is False else "restante"
            if item.get("path", item.get("name", "")) not in row[column]:
                problems.append(f"{row['maquina']}: remaining {item} not in {column} {row[column]!r}")
        for process in doc.get("processesEnded", []):
            column = "removido" if process.get("ended", True) else "processos_nao_encerrados"
            if f"processo {process['image']} (PID {process['pid']})" not in row[column]:
                problems.append(f"{row['maquina']}: {process} not in {column} {row[column]!r}")
    expected = set(newest) | unreadable
    if seen != expected:
        problems.append(f"rows for {sorted(seen)}, reports of {sorted(expected)}")
    print(f"fleet CSV ({separator}): {len(rows)} rows read back, {len(problems)} problems")
    return problems


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
