"""The preview says no more than the machine will do. What the machine would
refuse is neither announced nor counted: a DLL a client program holds open
(and the rename of the folder holding it), a read-only run log, a service
tool that is no program. Asking the machine changes nothing: no content, no
attribute, no time.

Wine renames a folder while a file in it is held open, where Windows
refuses; the preview follows Windows, so these cases check the preview and
the report, and the run only where Wine and Windows agree."""
import json
import os
import subprocess

from checks import report_disagreements
from installations import add_uninstaller
from machine_state import tree
from wine_machine import wait_for

FIREBIRD = r"C:\Program Files\Firebird"
RT = rf"{FIREBIRD}\Firebird_RT_30"
RTW = r"C:\PROGRAM FILES\FIREBIRD\FIREBIRD_RT_30"
FB30 = rf"{FIREBIRD}\Firebird_3_0"
FB30W = r"C:\PROGRAM FILES\FIREBIRD\FIREBIRD_3_0"


def actions(report, kind):
    return [a for c in report["candidates"] for a in c["actions"] if a["type"] == kind]


def test_preview_refuses_a_held_dll_its_folder_and_a_read_only_run_log_and_touches_nothing(machine, fixture_exe):
    machine.write(rf"{RT}\fbclient.dll", "dll")
    machine.write(rf"{RT}\data\LOJA.FDB", "banco")
    add_uninstaller(machine, fixture_exe("uninstaller.exe"), RT, "unins000")
    machine.write(rf"{RT}\DataTelvarin.dat", "execução anterior\r\n").chmod(0o444)  # read-only to Windows
    hold_out = machine.tmp / "hold.out"
    machine.start(fixture_exe("hold_file.exe"), rf"{RT}\fbclient.dll", stdin=subprocess.PIPE, output=hold_out)
    assert wait_for(lambda: b"ready" in hold_out.read_bytes(), 10), "the holder did not open the file"
    before = tree(machine.host(RT))  # reads every file: before the access time is set
    # An access time a day before the last write: the host file system
    # (relatime) notes the next read, so a probe that reads leaves a trace.
    program = machine.host(rf"{RT}\unins000.exe")
    written = program.stat().st_mtime_ns
    os.utime(program, ns=(written - 86_400 * 10**9, written))
    accessed = program.stat().st_atime_ns // 100  # as Windows keeps it: 100 ns ticks

    plan = machine.run("--plan", "--json")

    assert plan.exit_code == 3  # the uninstaller would still run
    lines = plan.stderr.replace("\r", "").splitlines()
    planned = [line for line in lines if line.startswith("[PLANEJADO] ")]
    assert f"[PLANEJADO] Excluir arquivo {RTW}\\unins000.exe" in planned, planned
    for refused in (f"[PLANEJADO] Excluir arquivo {RTW}\\fbclient.dll", f"[PLANEJADO] Renomear {RTW} ",
                    "[PLANEJADO] Gravar arquivo "):
        assert not [line for line in planned if line.startswith(refused)], f"the preview announces {refused}"
    report = json.loads(plan.out)
    assert [a["renamed"] for a in actions(report, "folderRetired")] == [False]
    assert [(a["path"], a["written"]) for a in actions(report, "runLog")] == [(rf"{RTW}\DataTelvarin.dat", False)]
    assert [(a["mask"], a["count"]) for a in actions(report, "filesDeleted")] == [("*.exe", 1)]
    assert report_disagreements(plan.out, plan.stderr, "plan", 3) == []
    # Asking changed nothing: the program's last-access time after its
    # headers were read, and every entry with its mode, size, time and content.
    assert program.stat().st_atime_ns // 100 == accessed
    assert tree(machine.host(RT)) == before


def test_a_service_tool_that_is_no_program_is_a_failed_start_in_preview_and_run(machine, fixture_exe):
    machine.write(rf"{FB30}\instsvc.exe", "not a program\r\n")
    add_uninstaller(machine, fixture_exe("uninstaller.exe"), FB30, "unins000")

    plan = machine.run("--plan", "--json")
    run = machine.run("--json")

    assert [plan.exit_code, run.exit_code] == [3, 0]
    assert "Parar o serviço" not in plan.stderr
    for result, mode in ((plan, "plan"), (run, "run")):
        report = json.loads(result.out)
        assert [(a["tool"], a["started"]) for a in actions(report, "serviceStop")] == \
            [(rf"{FB30W}\instsvc.exe", False)], result.stdout
        assert report_disagreements(result.out, result.stderr, mode, result.exit_code) == []
    # The preview counted the uninstaller alone.
    assert plan.stderr.replace("\r", "").splitlines()[-1] == "[PLANEJADO] Resumo: 1 alteração prevista; nada foi alterado."
