"""The purge of retired folders: older than 60 days they go, with everything
in them but what another program holds open."""
import subprocess

from checks import assert_blocks, assert_quiet, stamp_of
from machine_state import changes, tree
from wine_machine import wait_for

FIREBIRD = r"C:\Program Files\Firebird"


def retired_folder(machine, name):
    machine.write(rf"{FIREBIRD}\{name}\firebird.conf", "x")
    machine.write(rf"{FIREBIRD}\{name}\data\BANCO.FDB", "y")


def test_purge_deletes_only_folders_retired_more_than_60_days_ago(machine):
    # 61 days ago goes; 60 days ago, today, in the future and names where
    # letters follow "_OLD" stay, and so do the folders beside them.
    old61 = f"Firebird_25_OLD{stamp_of(-61)}_093000"
    kept = [f"Firebird_25_OLD{stamp_of(-60)}_093000", f"Firebird_25_OLD{stamp_of(0)}_093000",
            f"Firebird_25_OLD{stamp_of(30)}_093000", "Firebird_OLDER"]
    for name in [old61] + kept:
        retired_folder(machine, name)
    machine.write(rf"{FIREBIRD}\Dados\backup\LOJA.FBK", "canary\r\n")
    canary = tree(machine.host(rf"{FIREBIRD}\Dados"))
    before = machine.snapshot()

    result = machine.run()

    assert result.exit_code == 0
    assert_blocks(result.stdout,
                  "C:\\PROGRAM FILES\\FIREBIRD\\\r\n"
                  "C:\\PROGRAM FILES\\FIREBIRD\\DADOS\\\r\n"
                  f"C:\\PROGRAM FILES\\FIREBIRD\\{old61.upper()}\\\r\n"
                  f"Excluindo Dir OLD:{old61[15:21]}\r\n"
                  + "".join(f"C:\\PROGRAM FILES\\FIREBIRD\\{name.upper()}\\\r\n" for name in kept))
    assert result.stdout.startswith("C:\\PROGRAM FILES\\FIREBIRD\\\r\n"), "the Firebird folder is not the first candidate"
    assert_quiet(result)
    assert tree(machine.host(rf"{FIREBIRD}\Dados")) == canary, "the canary folder changed"
    left = changes(before, machine.snapshot()).except_removed(rf"Program Files/Firebird/{old61}[ /]")
    assert not left, left
    assert not machine.host(rf"{FIREBIRD}\{old61}").exists(), "the 61-day-old folder is still there"


def test_purge_over_a_held_file_keeps_it_and_deletes_the_rest(machine, fixture_exe):
    # Another process (a server, an antivirus) holds one file open: the run
    # goes on to its end, the held file stays with the folders above it,
    # everything else in the folder goes, nothing beside it changes. Where
    # Windows would let the shell show an error box here, the tool asks it
    # not to; Wine never shows one, so the flags themselves are checked by
    # the native tests.
    old = f"Firebird_25_OLD{stamp_of(-90)}_093000"
    machine.write(rf"{FIREBIRD}\{old}\firebird.conf", "x")
    machine.write(rf"{FIREBIRD}\{old}\data\LOJA.FDB", "banco")
    machine.write(rf"{FIREBIRD}\{old}\data\OUTRO.FDB", "outro")
    machine.write(rf"{FIREBIRD}\{old}\logs\firebird.log", "log")
    machine.write(rf"{FIREBIRD}\Dados\LOJA.FBK", "canary\r\n")
    # The holder lets go when its standard input ends. The pipe's writing end
    # is this process's alone (Python opens it close-on-exec), so no Wine
    # program started meanwhile keeps it open.
    hold_out = machine.tmp / "hold.out"
    holder = machine.start(fixture_exe("hold_file.exe"), rf"{FIREBIRD}\{old}\data\LOJA.FDB", stdin=subprocess.PIPE,
                           output=hold_out)
    assert wait_for(lambda: b"ready" in hold_out.read_bytes(), 10), "the holder did not open the file"
    before = machine.snapshot()

    result = machine.run()

    assert result.exit_code == 0
    assert_blocks(result.stdout,
                  "C:\\PROGRAM FILES\\FIREBIRD\\\r\n"
                  "C:\\PROGRAM FILES\\FIREBIRD\\DADOS\\\r\n"
                  f"C:\\PROGRAM FILES\\FIREBIRD\\{old.upper()}\\\r\n"
                  f"Excluindo Dir OLD:{old[15:21]}\r\n")
    assert_quiet(result)
    left = changes(before, machine.snapshot()).except_removed(
        rf"Program Files/Firebird/{old}/(firebird\.conf|data/OUTRO\.FDB|logs)[ /]")
    assert not left, left
    held = machine.host(rf"{FIREBIRD}\{old}\data\LOJA.FDB")
    assert held.is_file() and held.read_bytes() == b"banco", "the held file is gone or changed"
    assert not machine.host(rf"{FIREBIRD}\{old}\logs").exists(), "the purge left more than the held file"
    assert not machine.host(rf"{FIREBIRD}\{old}\firebird.conf").exists(), "the purge left more than the held file"
    holder.popen.stdin.close()
    assert holder.wait_gone(5), "the holder did not let go of the file"

