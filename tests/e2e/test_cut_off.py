"""A run ended half-way (a deployment engine's time limit, a till switched
off): the next run finishes the job. The tool is ended from outside while it
deletes a retired folder's binaries, and while it purges an old one."""
import time

from checks import assert_quiet, stamp_of
from installations import add_uninstaller
from wine_machine import wait_for

PF86_FIREBIRD = r"C:\Program Files (x86)\Firebird"
MANY = 1000  # enough files that the deletion lasts a while under Wine


def end_tool(tool):
    """Ends the tool at once, as TerminateProcess or a power cut would."""
    tool.kill()
    tool.wait(timeout=30)


def test_run_ended_while_it_deletes_a_retired_folders_binaries_is_finished_by_the_next(machine, fixture_exe):
    rt = rf"{PF86_FIREBIRD}\Firebird_RT_30"
    machine.write(rf"{rt}\firebird.conf", "x")
    add_uninstaller(machine, fixture_exe("uninstaller.exe"), rt, "unins000", "firebird.conf")
    machine.write(rf"{rt}\data\LOJA.FDB", "banco de dados")
    machine.write(rf"{rt}\firebird.log", "log do servidor\r\n")
    for i in range(MANY):
        machine.write(rf"{rt}\plugins\plugin{i:04}.exe")
        machine.write(rf"{rt}\plugins\plugin{i:04}.dll")
    out, err = machine.tmp / "out1.bin", machine.tmp / "err1.bin"

    tool = machine.start_tool(out=out, err=err)
    # The uninstaller has deleted itself by now, as real ones do; a plugin
    # gone means the retire is deleting binaries.
    plugins = machine.host(rf"{rt}\plugins")
    assert wait_for(lambda: len(list(plugins.iterdir())) < 2 * MANY or tool.poll() is not None, 120), \
        "the retire never began"
    end_tool(tool)
    folder = machine.host(rt)
    assert folder.is_dir() and any(plugins.iterdir()), "the run was not ended while it deleted the binaries"
    assert not machine.host(rf"{rt}\unins000.exe").exists()

    result = machine.run()

    assert result.exit_code == 0
    assert_quiet(result)
    assert not folder.exists(), "the folder kept its name"
    retired = [p for p in machine.host(PF86_FIREBIRD).iterdir() if p.name.startswith("FIREBIRD_RT_30_OLD")]
    assert len(retired) == 1, [p.name for p in machine.host(PF86_FIREBIRD).iterdir()]
    left = sorted(p.relative_to(retired[0]).as_posix() for p in retired[0].rglob("*"))
    assert left == ["DataTelvarin.dat", "data", "data/LOJA.FDB", "firebird.log", "plugins"], left
    assert (retired[0] / "data" / "LOJA.FDB").read_bytes() == b"banco de dados", "the database changed"
    # The first run's four lines (to the one that names the retired folder),
    # then the three of the run that finished the retire.
    log = (retired[0] / "DataTelvarin.dat").read_bytes().decode("cp1252")
    assert log.count("\r\n") == 7 and " - Executando OK\r\n" in log and log.endswith("OK\r\n"), log


def test_run_ended_while_it_purges_is_finished_by_the_next(machine):
    stamp = stamp_of(-90)
    old = rf"{PF86_FIREBIRD}\Firebird_RT_25_OLD{stamp}_093000"
    for i in range(MANY):
        machine.write(rf"{old}\data\arquivo{i:04}.fdb", "dados")
    machine.write(rf"{old}\firebird.log", "log")
    machine.write(rf"{PF86_FIREBIRD}\Dados\LOJA.FBK", "canary\r\n")
    out, err = machine.tmp / "out1.bin", machine.tmp / "err1.bin"

    tool = machine.start_tool(out=out, err=err)
    data = machine.host(rf"{old}\data")
    started = time.monotonic()
    assert wait_for(lambda: f"Excluindo Dir OLD:{stamp}".encode() in out.read_bytes() or tool.poll() is not None,
                    120), "the purge never began"
    end_tool(tool)
    assert data.is_dir() and any(data.iterdir()), \
        f"the run was not ended while it purged ({time.monotonic() - started:.1f} s)"

    result = machine.run()

    assert result.exit_code == 0
    assert_quiet(result)
    assert not machine.host(old).exists(), "the old retired folder is still there"
    assert machine.host(rf"{PF86_FIREBIRD}\Dados\LOJA.FBK").read_bytes() == b"canary\r\n"
