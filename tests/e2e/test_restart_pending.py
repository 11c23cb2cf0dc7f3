"""A restart that is pending: Windows' pending file operations, written as
Windows writes them (REG_MULTI_SZ pairs with the \\??\\ prefix, an empty
target for a deletion, "!" before a target that replaces a file), name
files in a Firebird folder. The preview says each on a line of its own and
in the report's restartPending, with the exit code it has without them; a
run's console stays as it was; what other programs left elsewhere is not
listed. Every report names the build that wrote it, as --version does."""
import json
import shutil

import pytest

from checks import report_disagreements
from installations import add_uninstaller
from wine_machine import Machine

SESSION_MANAGER = r"HKLM\SYSTEM\CurrentControlSet\Control\Session Manager"
FOLDER = r"C:\Program Files\Firebird\Firebird_3_0"
LIBRARY = rf"{FOLDER}\bin\fbclient.dll"
VALUES = {
    "PendingFileRenameOperations": [rf"\??\C:\windows\temp\other-setup.tmp", "", rf"\??\{LIBRARY}", ""],
    "PendingFileRenameOperations2": [rf"\??\{FOLDER}\bin\fbclient.tmp", rf"!\??\{LIBRARY}"],
}


def write_pending(m: Machine, values: dict) -> None:
    """The values through `reg import`, with the bytes Windows stores: `reg
    add` refuses the empty texts a deletion's target is."""
    lines = ["Windows Registry Editor Version 5.00", "", f"[{SESSION_MANAGER.replace('HKLM', 'HKEY_LOCAL_MACHINE')}]"]
    for name, texts in values.items():
        data = b"".join(t.encode("utf-16-le") + b"\0\0" for t in texts) + b"\0\0"
        lines.append(f'"{name}"=hex(7):' + ",".join(f"{b:02x}" for b in data))
        m.registry_writes.append((64, SESSION_MANAGER, name))
    m.mkdir(r"C:\fbsweep-fixtures")
    m.write(r"C:\fbsweep-fixtures\pending.reg", b"\xff\xfe" + ("\r\n".join(lines) + "\r\n").encode("utf-16-le"))
    r = m.wine("reg", "import", r"C:\fbsweep-fixtures\pending.reg", "/reg:64")
    assert r.exit_code == 0, r.stderr
    for name in values:
        assert m.reg_value(SESSION_MANAGER, name) is not None, f"{name} was not written"


@pytest.fixture(scope="module")
def restart(prefix, tmp_path_factory):
    m = Machine(prefix, tmp_path_factory.mktemp("restart"))
    m.reset()
    try:
        m.write(LIBRARY)
        before = m.run("--plan", "--json")
        write_pending(m, VALUES)
        plan = m.run("--plan")
        plan_json = m.run("--plan", "--json")
        version = m.run("--version")
        run = m.run("--json")
        value_after = m.reg_value(SESSION_MANAGER, "PendingFileRenameOperations")
    finally:
        m.cleanup()
        shutil.rmtree(m.host(r"C:\fbsweep-fixtures"), ignore_errors=True)
    return before, plan, plan_json, version, run, value_after


def test_a_preview_says_the_pending_deletion_and_rename_in_the_firebird_folder(restart):
    before, plan, plan_json, _, _, _ = restart
    # A library alone is no installation to remove: the preview has nothing
    # to change, with the pending operations as without them.
    assert plan.exit_code == before.exit_code == 0, plan.stderr[-1500:]
    assert plan.stdout.endswith(
        f"[PLANEJADO] Reinício pendente: o Windows exclui {LIBRARY} ao reiniciar\r\n"
        f"[PLANEJADO] Reinício pendente: o Windows renomeia {FOLDER}\\bin\\fbclient.tmp para {LIBRARY} ao "
        "reiniciar\r\n"), plan.stdout[-1500:]
    assert "other-setup.tmp" not in plan.stdout

    assert report_disagreements(plan_json.out, plan_json.stderr, "plan", 0) == []
    doc = json.loads(plan_json.stdout)
    assert doc["restartPending"] == [
        {"path": LIBRARY, "operation": "delete", "newPath": None},
        {"path": rf"{FOLDER}\bin\fbclient.tmp", "operation": "rename", "newPath": LIBRARY},
    ]
    assert json.loads(before.stdout)["restartPending"] == []


def test_every_report_names_the_build_as_version_prints_it(restart):
    _, _, plan_json, version, run, _ = restart
    assert version.exit_code == 0 and version.stdout.startswith("fbsweep ")
    printed = version.stdout[len("fbsweep "):].rstrip("\r\n")
    for r in (plan_json, run):
        doc = json.loads(r.stdout)
        assert (doc["tool"], doc["toolVersion"]) == ("fbsweep", printed)


def test_a_run_keeps_its_console_and_exit_code_and_leaves_the_pending_list_to_windows(restart):
    _, _, _, _, run, value_after = restart
    assert run.exit_code == 0, run.stderr[-1500:]
    assert "Reinício" not in run.stderr
    assert report_disagreements(run.out, run.stderr, "run", 0) == []
    assert [p["path"] for p in json.loads(run.stdout)["restartPending"]] == [LIBRARY, rf"{FOLDER}\bin\fbclient.tmp"]
    assert value_after is not None and "other-setup.tmp" in value_after


def test_a_deletion_an_uninstaller_leaves_to_the_restart_is_said_after_the_run(prefix, fixture_exe, tmp_path):
    """The uninstaller, run with /NORESTART, leaves the client library to
    Windows (MoveFileExW with MOVEFILE_DELAY_UNTIL_REBOOT, which Wine 8
    records as Windows does). The run's report says a restart is pending,
    and so does the preview after it, also once the folder is gone."""
    m = Machine(prefix, tmp_path)
    m.reset()
    folder = r"C:\Program Files\Firebird\Firebird_2_5"
    library = rf"{folder}\bin\fbclient.dll".lower()
    try:
        m.write(rf"{folder}\bin\fbclient.dll")
        add_uninstaller(m, fixture_exe("uninstaller.exe"), folder, "unins000", r"later bin\fbclient.dll")
        m.registry_writes.append((64, SESSION_MANAGER, "PendingFileRenameOperations"))
        run = m.run("--json")
        plan = m.run("--plan", "--json")
        recorded = m.reg_value(SESSION_MANAGER, "PendingFileRenameOperations")
    finally:
        m.cleanup()
    assert recorded is not None and library in recorded.lower(), recorded
    assert run.exit_code == 0, run.stderr[-1500:]
    assert report_disagreements(run.out, run.stderr, "run", 0) == []
    for r in (run, plan):
        pending = json.loads(r.stdout)["restartPending"]
        assert [(p["path"].lower(), p["operation"], p["newPath"]) for p in pending] == [(library, "delete", None)]
    assert report_disagreements(plan.out, plan.stderr, "plan", plan.exit_code) == []
    assert any(line.startswith("[PLANEJADO] Reinício pendente: o Windows exclui ") and library in line.lower()
               for line in plan.stderr.split("\r\n")), plan.stderr[-1500:]
