"""True installations built with the real Inno Setup compiler, installed
silently, and removed by the shipped exe through their real two-phase
uninstallers."""
import json
import re
import subprocess
import time

import pytest

from checks import assert_quiet, assert_run_log, assert_text, find_retired
from installations import (FB25, FB25_TYPICAL_RUN, assert_fb25_stopped_and_unregistered, rt_retired_run,
                           start_fb25_servers)
from machine_state import changes
from wine_machine import gone_within, wait_for

pytestmark = pytest.mark.real_installer


def test_real_firebird25_service_stopped_uninstalled_registration_gone(machine, inno):
    # The typical run on a true Firebird 2.5 installation with its server running.
    inno("firebird25")
    servers = start_fb25_servers(machine)
    before = machine.snapshot()

    result = machine.run()

    assert result.exit_code == 0
    assert_text(result.stdout, FB25_TYPICAL_RUN)
    assert_quiet(result)
    assert gone_within(30, machine.host(FB25)), "the installation folder is still there"
    # Its uninstaller also takes the Firebird folder it made.
    left = changes(before, machine.snapshot()).except_removed(r"Program Files/Firebird[ /]")
    assert not left, left
    assert_fb25_stopped_and_unregistered(machine, servers)


def test_real_rt_installation_uninstalled_and_retired_with_run_log(machine, inno, fixture_exe):
    # A database and a plugin added after it was installed: its uninstaller
    # leaves them, the tool deletes the plugin binary and retires the folder.
    inno("firebird_rt")
    rt = r"C:\Program Files (x86)\Firebird\Firebird_RT_30"
    machine.write(rf"{rt}\data\LOJA.FDB", "banco de dados")
    machine.copy(fixture_exe("sleeper.exe"), rf"{rt}\plugins\udr_extra.dll")

    started = time.time()
    result = machine.run()
    ended = time.time()

    retired, stamp = find_retired(machine.host(r"C:\Program Files (x86)\Firebird"), "FIREBIRD_RT_30", started, ended)
    rt_win = "C:\\PROGRAM FILES (X86)\\FIREBIRD\\FIREBIRD_RT_30"
    assert result.exit_code == 0
    assert_text(result.stdout, rt_retired_run(rt_win, stamp))
    assert_quiet(result)
    left = sorted(p.relative_to(retired).as_posix() for p in retired.rglob("*"))
    assert left == ["DataTelvarin.dat", "data", "data/LOJA.FDB", "plugins"]
    assert (retired / "data" / "LOJA.FDB").read_bytes() == b"banco de dados", "the database changed"
    report = machine.report_lines()
    assert any(re.fullmatch(r'commandline="?C:\\PROGRAM FILES \(X86\)\\FIREBIRD\\FIREBIRD_RT_30\\instsvc\.exe"? +stop',
                            line) for line in report), f"the service tool was not told to stop: {report}"
    assert_run_log(retired, f"{rt_win}_OLD{stamp}", 1)


def test_real_uninstaller_with_a_file_in_use_asks_nothing_restarts_nothing_and_ends_in_time(machine, inno,
                                                                                          fixture_exe):
    # The client library is held open while the uninstaller runs, as a till's
    # program keeps it loaded: the file can only go at the next restart.
    # Started with "/SILENT" alone, the uninstaller then waits on its
    # "restart now?" box; with the run's switches it asks nothing, restarts
    # nothing, and ends within the run's waits.
    inno("firebird_in_use")
    folder = r"C:\Program Files (x86)\Firebird\Firebird_3_0"
    holder = machine.start(fixture_exe("hold_file.exe"), rf"{folder}\fbclient.dll",
                           stdin=subprocess.PIPE, output=machine.tmp / "hold.out")
    assert wait_for(lambda: (machine.tmp / "hold.out").exists()
                    and b"ready" in (machine.tmp / "hold.out").read_bytes(), 10), "the library is not held"
    try:
        started = time.time()
        first = machine.run("--json")
        took = time.time() - started
        assert first.exit_code == 0, first.stderr[-1500:]
        uninstaller = [a for c in json.loads(first.stdout)["candidates"] for a in c["actions"]
                       if a["type"] == "uninstaller"]
        assert [(a["started"], a["endedInTime"]) for a in uninstaller] == [(True, True)], uninstaller
        assert took < 60, f"the run took {took:.0f} s: the uninstaller waited on a question"
        assert holder.running, "the machine was restarted (the holder of the library is gone)"
        assert not (machine.host(folder) / "unins000.exe").exists(), "the uninstaller did not finish"
        # The next run finds no uninstaller to start again and is not held up.
        started = time.time()
        second = machine.run("--json")
        assert second.exit_code == 0 and time.time() - started < 30, second.stderr[-1500:]
        assert not [a for c in json.loads(second.stdout)["candidates"] for a in c["actions"]
                    if a["type"] == "uninstaller"], second.stdout
    finally:
        holder.popen.stdin.close()
        holder.wait_gone(10)
