"""The databases a retired folder holds, from the retire to the purge: a
retire lists what it keeps and from which day a run deletes it, a preview
61 days later lists what the run would delete, the run deletes it and its
report says so. The run's console lines stay what they always were."""
import datetime
import json

from checks import assert_quiet, rt_stamp_day, schema_errors
from database_stages import PF86_FIREBIRD, RT_UPPER

FOLDER = "C:\\PROGRAM FILES (X86)\\FIREBIRD\\"
DATA = [("data\\LOJA.FDB", "database", 16384), ("data\\CAIXA.DAT", "database", 8192),
        ("data\\backup\\LOJA.FBK", "backup", 15)]


def rows(report: bytes) -> list:
    document = json.loads(report)
    assert document["schemaVersion"] == 6
    return sorted((d["path"], d["kind"], d["size"], d["state"], d["folder"], d["deleteFrom"])
                  for d in document["databases"])


def expected(name: str, state: str) -> list:
    folder = f"{FOLDER}{name}\\"
    day = (rt_stamp_day(name) + datetime.timedelta(days=61)).isoformat()
    # Below the retired folder, a database is spelled as on disk, whether
    # it stays or goes, so one file keeps one path from report to report.
    return sorted((folder + path, kind, size, state, folder, day) for path, kind, size in DATA)


def test_a_retire_lists_the_databases_it_keeps_with_the_day_a_run_deletes_them(database_reports):
    result, report = database_reports["retire"]
    retired, _ = database_reports["names"]
    assert result.exit_code == 0
    assert_quiet(result)
    assert schema_errors(report) == []
    assert rows(report) == expected(retired, "kept")
    assert all(d["lastWriteUtc"] for d in json.loads(report)["databases"])
    # The console is the run's own: nothing about databases.
    assert "banco de dados" not in result.stdout


def test_a_preview_61_days_later_lists_each_database_the_run_would_delete(database_reports):
    result, report = database_reports["preview"]
    _, older = database_reports["names"]
    assert result.exit_code == 3
    assert schema_errors(report) == []
    assert rows(report) == expected(older, "wouldBeDeleted")
    lines = result.stdout.split("\r\n")
    for path, kind, size in DATA:
        what = "a c\u00f3pia de seguran\u00e7a" if kind == "backup" else "o banco de dados"
        said = f"[PLANEJADO] Excluir {what} {FOLDER}{older}\\{path} ({size} bytes)"
        assert said in lines, f"{said!r} missing:\n{result.stdout}"
        # Named before the deletion that takes it.
        assert lines.index(said) < lines.index(f"[PLANEJADO] Excluir arquivo {FOLDER}{older}\\{path}")


def test_the_run_deletes_them_and_its_report_says_so(database_reports, prefix):
    result, report = database_reports["purge"]
    _, older = database_reports["names"]
    assert result.exit_code == 0
    assert_quiet(result)
    assert schema_errors(report) == []
    assert rows(report) == expected(older, "deleted")
    lines = result.stdout.split("\r\n")
    assert f"{FOLDER}{older}\\" in lines and f"Excluindo Dir OLD:{older[len(RT_UPPER) + 4:][:6]}" in lines, lines
    assert "banco de dados" not in result.stdout and "[PLANEJADO]" not in result.stdout
    assert not prefix.host(rf"{PF86_FIREBIRD}\{older}").exists()
