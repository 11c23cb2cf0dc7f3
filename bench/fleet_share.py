#!/usr/bin/python3
"""Fills a folder as a fleet's share would be filled, for bench/fleet_bench.sh.

  fleet_share.py honest FOLDER N [R] N machines, a report each, in the mix of a
                                     campaign under way (most clean); R of them
                                     (default none) with a retired folder whose
                                     databases a run deletes or deleted
  fleet_share.py expected FILE N     the list of N expected machines the
                                     honest share's machines are, as
                                     ConfigMgr exports a collection (a CSV
                                     with a Name column, separated by ;)
  fleet_share.py hostile FOLDER N MB N files of MB megabytes each, built to
                                     cost a parser the most: empty objects,
                                     nesting, one too large to read
"""
import datetime
import json
import os
import sys


def databases(m, n, mode):
    """A retired folder's databases as a version 4 report lists them: two
    databases and a backup, kept until a day in the next two months, or (one
    folder in ten) due and deleted by a run, one of them held open."""
    folder = f"C:\\Program Files (x86)\\Firebird\\Firebird_RT_30_OLD{m % 28 + 1:02d}1026_081539\\"
    due = n % 10 == 0
    day = (datetime.date(2026, 12, 1) if due else datetime.date(2026, 12, 16) + datetime.timedelta(n % 60)).isoformat()
    items = []
    for i, (name, kind, size) in enumerate((("data\\LOJA.FDB", "database", 1_073_741_824 + m),
                                            ("data\\ESTOQUE.FDB", "database", 268_435_456),
                                            ("backup\\LOJA.FBK", "backup", 402_653_184))):
        state = "kept"
        if due:
            state = ("wouldBeDeleted" if mode == "plan" else "notDeleted" if i == 1 else "deleted")
        items.append({"path": folder + name, "kind": kind, "size": size, "lastWriteUtc": "2026-10-01T18:00:00Z",
                      "state": state, "folder": folder, "deleteFrom": day})
    return items


def honest(folder, machines, retired=0):
    os.makedirs(folder, exist_ok=True)
    # Every so many clean machines holds a retired folder.
    every = max(1, (machines * 90 // 100) // retired) if retired else 0
    held = 0
    lib = {"kind": "clientLibrary", "server": False, "path": "C:\\Windows\\SysWOW64\\fbclient.dll"}
    server = {"kind": "serverProgram", "server": True, "path": "C:\\Program Files\\Firebird\\Firebird_3_0\\firebird.exe"}
    for m in range(machines):
        share = m % 100
        # 90 in 100 clean, then a few of every state a campaign shows.
        mode, code, remains, search, ended = "run", 0, [lib], "complete", "2026-12-15T08:00:00Z"
        if share == 90 or share == 91:
            mode, code = "plan", 3
        elif share == 92 or share == 93:
            mode, code, remains = "plan", 4, [server]
        elif share == 94:
            code = 1
        elif share == 95:
            ended = "2026-11-01T08:00:00Z"
        elif share == 96:
            ended = "2027-12-15T08:00:00Z"
        elif share == 97:
            search = "incomplete"
        report = {"schemaVersion": 3, "mode": mode, "machine": f"CAIXA-{m:06d}", "startedUtc": ended,
                  "endedUtc": ended, "candidates": [], "processesEnded": [], "processesKept": [],
                  "remains": remains, "remainsSearch": search, "remainsFailures": [],
                  "serverRemains": code == 4, "changed": False, "exitCode": code}
        if every and share < 90 and m % every == 0 and held < retired:
            report["schemaVersion"] = 4
            report["databases"] = databases(m, held, mode)
            held += 1
        name = f"CAIXA-{m:06d}.json" if share != 98 else f"CAIXA-{m:06d}-cortado.json"
        text = json.dumps(report)
        with open(os.path.join(folder, name), "w") as f:
            f.write(text if share != 98 else text[: len(text) // 2])


def expected(path, machines):
    with open(path, "w", newline="") as f:
        f.write('"Name";"Domain"\r\n')
        for m in range(machines):
            f.write(f'"CAIXA-{m:06d}";"LOJA"\r\n')


def hostile(folder, files, megabytes):
    os.makedirs(folder, exist_ok=True)
    size = int(megabytes * 1024 * 1024)
    wide = ("[" + "{}," * ((size - 4) // 3) + "{}]").encode()
    deep = b"[" * (size // 2) + b"]" * (size // 2)
    for i in range(files):
        with open(os.path.join(folder, f"h{i:04d}.json"), "wb") as f:
            f.write(wide if i % 2 == 0 else deep)


if __name__ == "__main__":
    kind, folder, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    if kind == "honest":
        honest(folder, count, int(sys.argv[4]) if len(sys.argv) > 4 else 0)
    elif kind == "expected":
        expected(folder, count)
    else:
        hostile(folder, count, float(sys.argv[4]))
