"""The final sweep of Firebird server processes at the end of a run.

Copies of the sleeper fixture play the server processes (and one unrelated
program), started from the bin of a candidate folder the run leaves as it is
(it holds no uninstaller) or from a folder outside every candidate: a server
of another installation. Neither is ended; the servers of a folder the run
removes are (test_servers_the_run_keeps.py, test_removal.py)."""
import pytest

from checks import assert_quiet, assert_text
from machine_state import changes

SERVER_NAMES = ["FbGuard.exe", "FbServer.exe", "fb_inet_server.exe", "fb_inet_server.exe", "Firebird.exe"]
UNRELATED_NAME = "fbsvcmgr.exe"


CANDIDATE_BIN = r"C:\Program Files\Firebird\Firebird_2_5\bin"
OUTSIDE_BIN = r"C:\fbsweep-fixtures\bin"


def start_sleepers(machine, sleeper, folder):
    """One process per server name and the unrelated one, each running when
    this returns."""
    machine.mkdir(r"C:\fbsweep-fixtures")
    servers = []
    for i, name in enumerate(SERVER_NAMES + [UNRELATED_NAME]):
        machine.copy(sleeper, rf"{folder}\{name}")
        proc = machine.start(rf"{folder}\{name}", ready=rf"C:\fbsweep-fixtures\ready{i}")
        if name == UNRELATED_NAME:
            unrelated = proc
        else:
            servers.append(proc)
    return servers, unrelated


@pytest.mark.parametrize("candidate, folder, expected, servers_end", [
    pytest.param(True, CANDIDATE_BIN, "C:\\PROGRAM FILES\\FIREBIRD\\\r\nC:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_2_5\\\r\n",
                 False, id="a_candidate_the_run_leaves_keeps_its_servers"),
    pytest.param(True, OUTSIDE_BIN, "C:\\PROGRAM FILES\\FIREBIRD\\\r\nC:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_2_5\\\r\n",
                 False, id="servers_of_another_installation_are_kept"),
    pytest.param(False, OUTSIDE_BIN, "", False, id="no_candidate_nothing_printed_servers_left_running"),
])
def test_final_sweep(machine, fixture_exe, candidate, folder, expected, servers_end):
    if candidate:
        machine.mkdir(r"C:\Program Files\Firebird\Firebird_2_5")
    servers, unrelated = start_sleepers(machine, fixture_exe("sleeper.exe"), folder)
    before = machine.snapshot()

    result = machine.run()

    assert result.exit_code == 0
    assert_text(result.stdout, expected)
    assert_quiet(result)
    assert not changes(before, machine.snapshot())
    if servers_end:
        assert [p for p in servers if p.running] == [], "server processes still run"
    else:
        assert [p for p in servers if not p.running] == [], "server processes ended"
    assert unrelated.running, "the unrelated process ended"
