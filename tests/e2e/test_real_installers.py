"""True installations built with the real Inno Setup compiler, installed
silently, and removed by the shipped exe through their real two-phase
uninstallers."""
import re
import time

import pytest

from checks import assert_quiet, assert_run_log, assert_text, find_retired
from installations import (FB25, FB25_TYPICAL_RUN, assert_fb25_stopped_and_unregistered, rt_retired_run,
                           start_fb25_servers)
from machine_state import changes
from wine_machine import gone_within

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
