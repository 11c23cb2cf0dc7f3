#!/usr/bin/python3
"""Reads fbsweep's JSON back with Python's own parser and checks reports
against docs/report.schema.json.

  check_json.py validate FILE...          each FILE (or - for stdin) is one report
  check_json.py selftest SAMPLES DOCS     the writer's samples, the example and
                                          the schema's strictness
"""
import copy
import json
import os
import subprocess
import sys

import jsonschema

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_SCHEMA = os.path.join(HERE, "..", "..", "docs", "report.schema.json")


def reject_constant(name):
    raise ValueError(f"non-standard constant {name}")


def unique_keys(pairs):
    keys = [k for k, _ in pairs]
    if len(keys) != len(set(keys)):
        raise ValueError(f"duplicate key in {keys}")
    return dict(pairs)


def parse_document(raw, what):
    """One JSON document as fbsweep must write it: UTF-8 without BOM, ending
    with a newline, nothing but the document."""
    if raw.startswith(b"\xef\xbb\xbf"):
        raise ValueError(f"{what}: starts with a BOM")
    if not raw.endswith(b"\n"):
        raise ValueError(f"{what}: does not end with a newline")
    text = raw.decode("utf-8")  # strict: no invalid bytes, no encoded surrogates
    return json.loads(text, parse_constant=reject_constant, object_pairs_hook=unique_keys)


def load_schema(path):
    with open(path, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    return jsonschema.Draft202012Validator(schema)


def errors_of(validator, document):
    return [f"{'/'.join(map(str, e.absolute_path)) or '(root)'}: {e.message}"
            for e in validator.iter_errors(document)]


def validate(files, schema_path=DEFAULT_SCHEMA):
    validator = load_schema(schema_path)
    ok = True
    for name in files:
        raw = sys.stdin.buffer.read() if name == "-" else open(name, "rb").read()
        try:
            errors = errors_of(validator, parse_document(raw, name))
        except ValueError as e:
            errors = [str(e)]
        for e in errors:
            print(f"{name}: {e}", file=sys.stderr)
        ok = ok and not errors
    return ok


def units(s):
    """The UTF-16 code units of a parsed string; lone surrogates survive."""
    b = s.encode("utf-16-le", "surrogatepass")
    return [int.from_bytes(b[i:i + 2], "little") for i in range(0, len(b), 2)]


# Each breaks one rule of the schema in an otherwise valid report.
def broken_reports(good):
    def change(what, edit):
        doc = copy.deepcopy(good)
        edit(doc)
        return what, doc

    inst = lambda d: d["candidates"][0]
    retired = lambda d: d["candidates"][2]
    return [
        change("unknown top-level field", lambda d: d.update(extra=1)),
        change("missing exitCode", lambda d: d.pop("exitCode")),
        change("unknown mode", lambda d: d.update(mode="dry-run")),
        change("other schema version", lambda d: d.update(schemaVersion=1)),
        change("service stop without its start", lambda d: inst(d)["actions"][0].pop("started")),
        change("service stop started without a tool", lambda d: d["candidates"][1]["actions"][0].update(started=True)),
        change("process without its outcome", lambda d: d["processesEnded"][0].pop("ended")),
        change("missing serverRemains", lambda d: d.pop("serverRemains")),
        change("unknown remain kind", lambda d: d["remains"].append({"kind": "driver", "path": "C:\\x.sys"})),
        change("unknown service start type", lambda d: d["remains"][0].update(startType="delayed")),
        change("unknown service state", lambda d: d["remains"][0].update(state="gone")),
        change("unknown registry view", lambda d: d["remains"][1].update(registryView="86")),
        change("uninstall entry without its version", lambda d: d["remains"][1].pop("version")),
        change("instance without folderExists", lambda d: d["remains"][2].pop("folderExists")),
        change("server program with a field of another kind", lambda d: d["remains"][3].update(folder="C:\\")),
        change("unknown run lock state", lambda d: d.update(runLock="free")),
        change("start time without zone", lambda d: d.update(startedUtc="2026-12-15T07:31:05")),
        change("changed as text", lambda d: d.update(changed="true")),
        change("unknown candidate kind", lambda d: inst(d).update(kind="folder")),
        change("unknown action type", lambda d: inst(d)["actions"].append({"type": "reboot", "planned": False})),
        change("action without outcome", lambda d: inst(d)["actions"][1].pop("started")),
        change("unknown action field", lambda d: inst(d)["actions"][2].update(bytes=10)),
        change("negative count", lambda d: inst(d)["actions"][2].update(count=-1)),
        change("retired name without stamp", lambda d: inst(d)["actions"][4].update(newName="C:\\x_OLD")),
        change("purge of an installation", lambda d: inst(d)["actions"].append(copy.deepcopy(retired(d)["actions"][0]))),
        change("service stop of a retired folder", lambda d: retired(d)["actions"].append(copy.deepcopy(inst(d)["actions"][0]))),
        change("planned action in a run", lambda d: inst(d)["actions"][0].update(planned=True)),
        change("done action in a plan", lambda d: d.update(mode="plan")),
        change("pid out of range", lambda d: d["processesEnded"][0].update(pid=4294967296)),
        change("remain without server", lambda d: d["remains"][3].pop("server")),
        change("leftover client library called a server", lambda d: d["remains"][4].update(server=True)),
        change("entry without evidence called a server", lambda d: d["remains"][2].update(server=True)),
        change("entry with evidence called a leftover", lambda d: d["remains"][1].update(server=False)),
        change("unknown startup key", lambda d: d["remains"][5].update(key="RunServices")),
        change("running server without its path member", lambda d: d["remains"][6].pop("path")),
        change("missing processesKept", lambda d: d.pop("processesKept")),
        change("missing programAccounts", lambda d: d.pop("programAccounts")),
        change("an account judged for an unknown reason", lambda d: d["programAccounts"][0].update(why="trusted")),
        change("kept process without a path", lambda d: d["processesKept"][0].pop("path")),
        change("unknown search state", lambda d: d.update(remainsSearch="partial")),
        change("incomplete search without failures", lambda d: d.update(remainsFailures=[])),
        change("complete search with failures", lambda d: d.update(remainsSearch="complete")),
        change("failure without its Windows error member", lambda d: d["remainsFailures"][0].pop("windowsError")),
        change("missing databases", lambda d: d.pop("databases")),
        change("unknown database state", lambda d: d["databases"][0].update(state="gone")),
        change("unknown database kind", lambda d: d["databases"][0].update(kind="log")),
        change("database without its deletion day", lambda d: d["databases"][0].pop("deleteFrom")),
        change("deletion day with a time",
               lambda d: d["databases"][0].update(deleteFrom="2026-12-01T00:00:00Z")),
        change("negative database size", lambda d: d["databases"][0].update(size=-1)),
        change("unfinished retire called a server", lambda d: d["remains"][-1].update(server=True)),
        change("look-failed folder without its failed parts", lambda d: d["remains"][-2].update(failedParts=[])),
        change("look-failed folder with an unknown part", lambda d: d["remains"][-2].update(failedParts=["disk"])),
        change("look-failed folder called a server", lambda d: d["remains"][-2].update(server=True)),
    ]


def selftest(samples, docs):
    failures = []
    schema_path = os.path.join(docs, "report.schema.json")
    validator = load_schema(schema_path)

    def run(arg):
        return subprocess.run([samples, arg], check=True, stdout=subprocess.PIPE).stdout

    for literal, expected in parse_document(run("strings"), "strings"):
        if units(literal) != expected:
            failures.append(f"string round trip: expected {expected[:16]}..., got {units(literal)[:16]}...")

    report = parse_document(run("report"), "report")
    failures += [f"sample report: {e}" for e in errors_of(validator, report)]
    if units(report["machine"]) != [0x57, 0x53, 0x2D, 0xC1, 0x47, 0x55, 0x41, 0xD800, 0x22, 0x0A]:
        failures.append(f"sample report: machine read back as {units(report['machine'])}")

    for what, doc in broken_reports(report):
        if not errors_of(validator, doc):
            failures.append(f"schema accepts a report with {what}")

    with open(os.path.join(docs, "report.example.json"), "rb") as f:
        example = parse_document(f.read(), "report.example.json")
    failures += [f"report.example.json: {e}" for e in errors_of(validator, example)]
    if example.get("mode") != "plan":
        failures.append("report.example.json: expected a preview")

    for f in failures:
        print(f, file=sys.stderr)
    print(f"check_json: {'FAILED' if failures else 'ok'}")
    return not failures


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "validate":
        sys.exit(0 if validate(sys.argv[2:]) else 1)
    if len(sys.argv) == 4 and sys.argv[1] == "selftest":
        sys.exit(0 if selftest(sys.argv[2], sys.argv[3]) else 1)
    print(__doc__, file=sys.stderr)
    sys.exit(2)
