"""Removal: installations run through their uninstallers, a surviving _RT_
folder retired with its run log, and the one-run-at-a-time lock."""
import re
import time

from checks import assert_blocks, assert_quiet, assert_run_log, assert_text, find_retired, stamp_of
from installations import (FB25, FB25_TYPICAL_RUN, add_uninstaller, assert_fb25_stopped_and_unregistered,
                           rt_retired_run, start_fb25_servers)
from machine_state import changes
from wine_machine import FIREBIRD_INSTANCES, gone_within, wait_for

PF86_FIREBIRD = r"C:\Program Files (x86)\Firebird"


def test_typical_run_stops_service_ends_server_and_uninstalls(machine, fixture_exe):
    sleeper, instsvc = fixture_exe("sleeper.exe"), fixture_exe("instsvc.exe")
    machine.write(rf"{FB25}\bin\fbclient.dll")
    machine.copy(sleeper, rf"{FB25}\bin\fbserver.exe")
    machine.copy(sleeper, rf"{FB25}\bin\fbguard.exe")
    machine.copy(instsvc, rf"{FB25}\bin\instsvc.exe")
    add_uninstaller(machine, fixture_exe("uninstaller.exe"), FB25, "unins000",
                    r"bin\fbclient.dll", r"bin\fbserver.exe", r"bin\fbguard.exe", r"bin\instsvc.exe",
                    f"reg {FIREBIRD_INSTANCES}|DefaultInstance")
    machine.reg_add(FIREBIRD_INSTANCES, "DefaultInstance", FB25 + "\\", view=64)
    servers = start_fb25_servers(machine)
    before = machine.snapshot()

    result = machine.run()

    assert result.exit_code == 0
    assert_text(result.stdout, FB25_TYPICAL_RUN)
    assert_quiet(result)
    left = changes(before, machine.snapshot()).except_removed(r"Program Files/Firebird/Firebird_2_5[ /]")
    assert not left, left
    assert not machine.host(FB25).exists(), "the installation folder is still there"
    report = machine.report_lines()
    assert (r'uninstaller commandline="C:\PROGRAM FILES\FIREBIRD\FIREBIRD_2_5\unins000.exe" '
            r"/SILENT /SUPPRESSMSGBOXES /NORESTART") in report, report
    assert any(re.fullmatch(r"uninstaller directory=C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_2_5\\?", line)
               for line in report), f"the uninstaller ran in another folder: {report}"
    assert_fb25_stopped_and_unregistered(machine, servers)


def test_rt_installation_uninstalled_binaries_deleted_retired_with_run_log(machine, fixture_exe):
    # A "_RT_" installation that keeps files after its uninstaller ran: a
    # database, a log, and binaries added after it was installed.
    sleeper = fixture_exe("sleeper.exe")
    rt_name, rt_upper = "Firebird_RT_30_Filial_São_Paulo", "FIREBIRD_RT_30_FILIAL_SÃO_PAULO"
    rt = rf"{PF86_FIREBIRD}\{rt_name}"
    machine.write(rf"{rt}\fbclient.dll")
    machine.copy(sleeper, rf"{rt}\firebird.exe")
    machine.copy(fixture_exe("instsvc.exe"), rf"{rt}\instsvc.exe")
    add_uninstaller(machine, fixture_exe("uninstaller.exe"), rt, "unins000", "fbclient.dll", "firebird.exe",
                    "instsvc.exe")
    machine.write(rf"{rt}\data\LOJA.FDB", "banco de dados")
    machine.write(rf"{rt}\firebird.log", "log do servidor\r\n")
    machine.copy(sleeper, rf"{rt}\plugins\udr_extra.dll")
    machine.copy(sleeper, rf"{rt}\tools\backup.exe")

    started = time.time()
    result = machine.run()
    ended = time.time()

    retired, stamp = find_retired(machine.host(PF86_FIREBIRD), rt_upper, started, ended)
    rt_win = f"C:\\PROGRAM FILES (X86)\\FIREBIRD\\{rt_upper}"
    # Unregistered, the installation is located by the Program Files scan,
    # in the scan's spelling, and so comes before its Firebird folder.
    assert result.exit_code == 0
    assert_text(result.stdout, rt_retired_run(rt_win, stamp))
    assert_quiet(result)
    assert not machine.host(rt).exists(), "the installation folder kept its name"
    left = sorted(p.relative_to(retired).as_posix() for p in retired.rglob("*"))
    assert left == ["DataTelvarin.dat", "data", "data/LOJA.FDB", "firebird.log", "plugins", "tools"]
    assert (retired / "data" / "LOJA.FDB").read_bytes() == b"banco de dados", "the database changed"
    assert_run_log(retired, f"{rt_win}_OLD{stamp}", 2)


def test_turkish_locale_keeps_plain_i_runs_uninstaller_and_purges(machine, fixture_exe):
    # Turkish linguistic upper-casing gives "i" a dotted capital (U+0130) and
    # so paths that do not exist. The candidates keep the plain "I": the
    # uninstaller is found and run, and an old retired folder really goes.
    # Wine takes the user's locale from LC_ALL; the prefix's settings show it.
    taken = machine.wine("reg", "query", r"HKCU\Control Panel\International", "/v", "LocaleName",
                         locale="tr_TR.UTF-8")
    assert "tr-TR" in taken.stdout, "Wine did not take the tr-TR locale from LC_ALL=tr_TR.UTF-8"
    tr_dir = r"C:\Program Files\Firebird\Firebird_Server_2_5"
    machine.write(rf"{tr_dir}\bin\fbclient.dll")
    add_uninstaller(machine, fixture_exe("uninstaller.exe"), tr_dir, "unins000", r"bin\fbclient.dll")
    tr_stamp = stamp_of(-90)
    tr_old = f"Firebird_RT_OLD{tr_stamp}_093000"
    machine.write(rf"C:\Program Files\Firebird\{tr_old}\data\BANCO.FDB", "y")
    before = machine.snapshot()

    result = machine.run(locale="tr_TR.UTF-8")

    assert result.exit_code == 0
    assert_blocks(result.stdout,
                  "C:\\PROGRAM FILES\\FIREBIRD\\\r\n"
                  "C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_SERVER_2_5\\\r\n"
                  "Executando C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_SERVER_2_5\\unins000.exe\r\n"
                  f"C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_RT_OLD{tr_stamp}_093000\\\r\n"
                  f"Excluindo Dir OLD:{tr_stamp}\r\n")
    assert_quiet(result)
    report = machine.report_lines()
    assert (r'uninstaller commandline="C:\PROGRAM FILES\FIREBIRD\FIREBIRD_SERVER_2_5\unins000.exe" '
            r"/SILENT /SUPPRESSMSGBOXES /NORESTART") in report, \
        report
    left = changes(before, machine.snapshot()).except_removed(
        rf"Program Files/Firebird/(Firebird_Server_2_5|{tr_old})[ /]")
    assert not left, left
    assert not machine.host(tr_dir).exists(), "the installation folder is still there"
    assert not machine.host(rf"C:\Program Files\Firebird\{tr_old}").exists(), "the old retired folder is still there"


def test_uninstallers_first_of_000_to_004_run_broken_and_hung_ones_passed_over(machine, fixture_exe):
    # unins001 comes before unins003; unins005 is no uninstaller; one that
    # cannot be started and one that never ends do not stop the run.
    uninstaller = fixture_exe("uninstaller.exe")
    base = r"C:\Program Files\Firebird"
    machine.mkdir(rf"{base}\Quebrado", rf"{base}\Travado")
    machine.write(rf"{base}\Dois\leiame.txt")
    machine.write(rf"{base}\Cinco\leiame.txt")
    add_uninstaller(machine, uninstaller, rf"{base}\Dois", "unins001", "leiame.txt")
    add_uninstaller(machine, uninstaller, rf"{base}\Dois", "unins003", "leiame.txt")
    add_uninstaller(machine, uninstaller, rf"{base}\Cinco", "unins005", "leiame.txt")
    machine.write(rf"{base}\Quebrado\unins000.exe", "not a program\r\n")
    add_uninstaller(machine, uninstaller, rf"{base}\Travado", "unins000", "hang")
    before = machine.snapshot()

    result = machine.run()

    assert result.exit_code == 0
    assert_blocks(result.stdout,
                  "C:\\PROGRAM FILES\\FIREBIRD\\\r\n"
                  "C:\\PROGRAM FILES\\FIREBIRD\\DOIS\\\r\n"
                  "Executando C:\\PROGRAM FILES\\FIREBIRD\\DOIS\\unins001.exe\r\n"
                  "C:\\PROGRAM FILES\\FIREBIRD\\CINCO\\\r\n"
                  "C:\\PROGRAM FILES\\FIREBIRD\\QUEBRADO\\\r\n"
                  "Executando C:\\PROGRAM FILES\\FIREBIRD\\QUEBRADO\\unins000.exe\r\n"
                  "C:\\PROGRAM FILES\\FIREBIRD\\TRAVADO\\\r\n"
                  "Executando C:\\PROGRAM FILES\\FIREBIRD\\TRAVADO\\unins000.exe\r\n")
    assert_quiet(result)
    left = changes(before, machine.snapshot()).except_removed(
        r"Program Files/Firebird/Dois/(unins001\.exe|unins001\.dat|leiame\.txt) ")
    assert not left, left
    assert machine.host(rf"{base}\Dois\unins003.exe").is_file(), "unins003.exe is gone"
    started = [line for line in machine.report_lines() if line.startswith("uninstaller commandline=")]
    assert len(started) == 2, f"expected unins001 of Dois and the one of Travado to run: {started}"
    assert (r'uninstaller commandline="C:\PROGRAM FILES\FIREBIRD\DOIS\unins001.exe" '
            r"/SILENT /SUPPRESSMSGBOXES /NORESTART") in started, started


def test_second_run_exits_1618_at_once_and_changes_nothing(machine, fixture_exe):
    # While a first run waits for its uninstaller, a second one changes
    # nothing, says so on standard error and exits 1618 at once; the first
    # then completes as usual.
    release = r"C:\fbsweep-release"
    busy = r"C:\Program Files\Firebird\Firebird_3_0"
    machine.write(rf"{busy}\leiame.txt")
    add_uninstaller(machine, fixture_exe("uninstaller.exe"), busy, "unins000", "leiame.txt", f"wait {release}")
    before = machine.snapshot()
    out1, err1 = machine.tmp / "out1.bin", machine.tmp / "err1.bin"
    first = machine.start_tool(out=out1, err=err1)

    def uninstaller_started():
        return any(line.startswith("uninstaller commandline=") for line in machine.report_lines())
    assert wait_for(uninstaller_started, 20), "the first run never started its uninstaller"
    t0 = time.monotonic()
    second = machine.run(full_exit_code=True)
    elapsed_ms = (time.monotonic() - t0) * 1000

    assert second.exit_code == 1618
    assert second.out == b"", f"second run wrote: {second.stdout[:300]!r}"
    assert_text(second.stderr, "Outra execução do fbsweep já está em andamento nesta máquina; nada foi alterado.\r\n",
                "second run, standard error")
    assert elapsed_ms < 1000, f"second run took {elapsed_ms:.0f} ms"
    assert not changes(before, machine.snapshot())
    assert len([line for line in machine.report_lines() if line.startswith("uninstaller commandline=")]) == 1, \
        "the uninstaller ran twice"

    machine.write(release)
    assert first.wait(timeout=120) == 0, "first run: exit code"
    assert_text(out1.read_bytes().decode("utf-8", "surrogateescape"),
                "C:\\PROGRAM FILES\\FIREBIRD\\\r\n"
                "C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_3_0\\\r\n"
                "Executando C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_3_0\\unins000.exe\r\n", "first run, console output")
    assert err1.read_bytes() == b"", f"first run, standard error: {err1.read_bytes()[:300]!r}"
    # The uninstaller's second phase removes the folder after its first phase
    # has ended, as Inno Setup's does; on a loaded machine that may come
    # after the run itself has ended.
    assert gone_within(30, machine.host(busy)), "the first run did not complete the uninstall"
