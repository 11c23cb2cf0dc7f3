"""Comparisons of what the tool wrote: console text with a readable diff,
candidate blocks in any order, retire stamps, the run log, JSON reports."""
from __future__ import annotations

import datetime
import difflib
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "json"))
import check_json  # noqa: E402

SCHEMA = Path(__file__).resolve().parents[2] / "docs" / "report.schema.json"


def _shown(text: str) -> list:
    # One line per console line, each shown with its end (\r\n, a lone \n, or
    # none) and any byte that is not UTF-8 visible.
    return [repr(line) for line in text.splitlines(keepends=True)]


def assert_text(actual: str, expected: str, what: str = "console output"):
    """Exact equality (and so byte equality, see Result), with a line diff."""
    if actual != expected:
        diff = "\n".join(difflib.unified_diff(_shown(expected), _shown(actual), "expected", "actual", lineterm=""))
        raise AssertionError(f"{what} differs:\n{diff}")


def assert_quiet(result, what: str = "standard error"):
    assert result.err == b"", f"{what}: {result.stderr[:500]!r}"


def blocks(text: str) -> list:
    """The console lines grouped per candidate (a block starts with a line
    that begins with C:\\), sorted: the order in which a folder's subfolders
    are listed is the file system's. Each block keeps its exact text."""
    groups = []
    for line in text.splitlines(keepends=True):
        if line.startswith("C:\\") or not groups:
            groups.append("")
        groups[-1] += line
    return sorted(groups)


def assert_blocks(actual: str, expected: str):
    """The same blocks as expected, in any order, and nothing else."""
    if blocks(actual) != blocks(expected):
        diff = "\n".join(difflib.unified_diff([repr(b) for b in blocks(expected)], [repr(b) for b in blocks(actual)],
                                              "expected blocks", "actual blocks", lineterm=""))
        raise AssertionError(f"console output differs:\n{diff}")


def stamp_of(days: int) -> str:
    """DDMMYY of a day relative to today (negative: in the past), as fbsweep
    stamps retired directories."""
    return (datetime.date.today() + datetime.timedelta(days=days)).strftime("%d%m%y")


def rt_stamp_day(retired_name: str) -> datetime.date:
    """The day of a retired folder's stamp (the six digits after its first
    "_OLD")."""
    at = retired_name.index("_OLD") + 4
    return datetime.datetime.strptime(retired_name[at:at + 6], "%d%m%y").date()


def find_retired(parent: Path, upper_name: str, started: float, ended: float) -> tuple:
    """The single folder retired from parent/upper_name in a run between the
    two times (seconds since the epoch): its host path and its stamp
    DDMMYY_hhmmss, which must be the local time of the run."""
    retired = [p for p in parent.iterdir() if "_OLD" in p.name]
    assert len(retired) == 1 and retired[0].name.startswith(f"{upper_name}_OLD"), \
        f"no single retired folder named {upper_name}_OLD + DDMMYY_hhmmss: {[p.name for p in retired]}"
    stamp = retired[0].name[len(upper_name) + 4:]
    assert re.fullmatch(r"\d{6}_\d{6}", stamp), f"stamp {stamp!r} is not DDMMYY_hhmmss"
    at = datetime.datetime.strptime(stamp, "%d%m%y_%H%M%S").timestamp()
    assert started - 2 <= at <= ended + 2, f"stamp {stamp} is not the time of the run"
    return retired[0], stamp


def assert_run_log(retired: Path, retired_windows: str, deleted: int):
    """The run log in the retired folder: six lines, each the local date and
    time and then its text, in the ANSI code page (Windows-1252 here), CR LF
    after each."""
    log = retired / "DataTelvarin.dat"
    assert log.is_file(), "no run log in the retired folder"
    raw = log.read_bytes()
    want = [" - Parando Firebird unins000.exe", " - Executando unins000.exe", " - Executando OK",
            f" - Excluindo Arquivos de Dir:{retired_windows}", f" - Arquivos Excluidos:{deleted}", "OK"]
    assert raw.endswith(b"\r\n") and raw.count(b"\r\n") == 6 and raw.count(b"\n") == 6, \
        f"run log lines do not all end in CR LF: {raw!r}"
    lines = raw.decode("cp1252").split("\r\n")[:-1]
    texts = [re.sub(r"^[0-3]\d/[01]\d/20\d{2} [0-2]\d:[0-5]\d:[0-5]\d", "", line, count=1) for line in lines]
    assert texts == want, f"run log differs: {lines}"
    assert all(t != line for t, line in zip(texts, lines)), f"run log lines without a local time: {lines}"


def own_lines(console: str) -> list:
    """The run's own lines of a console text (announcements of a preview left
    out), retire stamps made comparable."""
    return [re.sub(r"_OLD\d{6}_\d{6}", "_OLD<stamp>", line) for line in console.replace("\r", "").splitlines()
            if not line.startswith("[PLANEJADO] ")]


def schema_errors(report: bytes) -> list:
    """Why a --json report is not one document valid against the schema
    (UTF-8, no BOM, a final newline, no duplicate keys); empty when it is."""
    try:
        document = check_json.parse_document(report, "report")
    except ValueError as e:
        return [str(e)]
    return check_json.errors_of(check_json.load_schema(str(SCHEMA)), document)


def is_data_line(line: str) -> bool:
    """Whether a preview line names a database or backup that stays."""
    return line.startswith(("[PLANEJADO] Permanece o banco de dados ",
                            "[PLANEJADO] Permanece a c\u00f3pia de seguran\u00e7a "))


def report_disagreements(report: bytes, console: str, mode: str, exit_code: int) -> list:
    """Where one --json report disagrees with the schema or with the console
    lines the same invocation wrote to standard error; empty when none."""
    problems = [f"schema: {e}" for e in schema_errors(report)]
    if problems:
        return problems
    doc = check_json.parse_document(report, "report")
    lines = console.split("\r\n")
    if lines and lines[-1] == "":
        lines.pop()
    if doc["mode"] != mode:
        problems.append(f"mode {doc['mode']}, expected {mode}")
    if doc["exitCode"] != exit_code:
        problems.append(f"exitCode {doc['exitCode']}, expected {exit_code}")
    if mode == "plan" and doc["changed"] != (exit_code == 3):
        problems.append(f"changed is {doc['changed']} with exit code {exit_code}")
    if mode == "plan" and not doc["changed"] and doc["serverRemains"] != (exit_code == 4):
        problems.append(f"serverRemains is {doc['serverRemains']} with exit code {exit_code}")

    # The candidates are the lines that name a folder, in order.
    console_candidates = [line for line in lines if re.match(r"^[A-Za-z]:\\", line)]
    report_candidates = [c["path"] for c in doc["candidates"]]
    if console_candidates != report_candidates:
        problems.append(f"candidates differ: console {console_candidates}, report {report_candidates}")

    def actions(kind):
        return [a for c in doc["candidates"] for a in c["actions"] if a["type"] == kind]

    for prefix, reported in [("Executando ", [a["path"] for a in actions("uninstaller")]),
                             ("Excluindo Dir OLD:", [a["stamp"] for a in actions("purge")])]:
        seen = [line[len(prefix):] for line in lines if line.startswith(prefix)]
        if seen != reported:
            problems.append(f"'{prefix}' lines {seen} but the report has {reported}")
    renamed = [line.split(" para/ ", 1)[1] for line in lines if line.startswith("Renomeando ") and " para/ " in line]
    if renamed != [a["newName"] for a in actions("folderRetired")]:
        problems.append(f"renames {renamed} but the report has {actions('folderRetired')}")
    if mode == "plan":
        ended = [line for line in lines if line.startswith("[PLANEJADO] Finalizar processo ")]
        # A process that would not end is in the report, marked so, and announced nowhere.
        want = [f"[PLANEJADO] Finalizar processo {p['image']} (PID {p['pid']})"
                for p in doc["processesEnded"] if p["ended"]]
        if ended != want:
            problems.append(f"ended processes: console {ended}, report {want}")

    # A preview prints one line per item that remains, in the report's
    # order, each naming its path, folder or command line; a run prints none.
    remaining = [line for line in lines if line.startswith("[PLANEJADO] Permanece ") and not is_data_line(line)]
    if len(remaining) != (len(doc["remains"]) if mode == "plan" else 0):
        problems.append(f"{len(remaining)} 'Permanece' lines, {len(doc['remains'])} items in remains")
    # Then one line per database or backup that stays, naming its path.
    kept = [d["path"] for d in doc["databases"] if d["state"] == "kept"]
    data = [line for line in lines if line.startswith("[PLANEJADO] Permanece ") and is_data_line(line)]
    if len(data) != (len(kept) if mode == "plan" else 0) or not all(p in line for p, line in zip(kept, data)):
        problems.append(f"database lines {data}, kept databases in the report {kept}")
    named = {"serverProgram": "path", "clientLibrary": "path", "instance": "folder", "service": "binaryPath",
             "uninstallEntry": "key", "startupEntry": "command", "runningServer": "image",
             "untrustedProgram": "path", "unfinishedRetire": "folder", "heldFolder": "path", "ignoredHold": "holdFile",
             "clockLeftFolder": "path", "liveOldFolder": "path", "lookFailedOldFolder": "path",
             "holdLookFailed": "path"}
    for line, item in zip(remaining, doc["remains"]):
        if item[named[item["kind"]]] not in line:
            problems.append(f"line {line!r} does not name {item}")
    # Then one line per deletion or rename a restart finishes; a run says none.
    restart = [line for line in lines if line.startswith("[PLANEJADO] Reinício pendente: ")]
    pending = doc["restartPending"] if mode == "plan" else []
    if len(restart) != len(pending) or not all(p["path"] in line for p, line in zip(pending, restart)):
        problems.append(f"restart lines {restart}, restartPending in the report {doc['restartPending']}")
    return problems
