"""Safe to run elevated: what a standard user could prepare on the machine
does not turn the tool against it.

- A DLL planted beside fbsweep.exe is not loaded. Under Wine a planted
  version.dll is loaded by Wine's own builtin user32 (which imports it) before
  any code of the tool runs, so the plant here is uxtheme.dll, which a run
  loads on its own behalf while it works (the shell and the uninstaller's
  window); Wine is told to prefer native DLLs for it, as Windows searches
  anyway. The product check proves the exe imports nothing that is not a
  KnownDLL.
- The log is not written through a link: at the file, at a folder on the way,
  or a hard link to another file. Under Wine, Unix symbolic links in the
  prefix play the links.
- A run lock another program took first does not stop a run, whatever kind
  of object holds its name.
"""
import types

import pytest

from checks import stamp_of
from installations import add_uninstaller
from wine_machine import Machine

RT = r"C:\Program Files (x86)\Firebird\Firebird_RT_30"
RTW = r"C:\PROGRAM FILES (X86)\FIREBIRD\FIREBIRD_RT_30"
OLD = f"Firebird_25_OLD{stamp_of(-90)}_093000"
TOOL = r"C:\fbsweep-fixtures\download\fbsweep.exe"  # a folder its user could write to
PLANT = r"C:\fbsweep-fixtures\download\uxtheme.dll"
SQUAT_NOTICE = ("A trava Global\\fbsweep-run desta máquina foi criada por outro programa, não por uma execução do "
                "fbsweep; a execução continua sem ela.\r\n")
REFUSED = "; a execução continua sem ele\r\n"


def prefer_native(machine, dll: str) -> dict:
    """Wine's DLL overrides with `dll` taken from the program's folder first."""
    return {"WINEDLLOVERRIDES": f"{machine.prefix.env.get('WINEDLLOVERRIDES', '')};{dll}=n,b".lstrip(";")}


@pytest.fixture(scope="module")
def hostile_run(prefix, fixture_exe, tmp_path_factory):
    """One run, from a folder a user could write to, on a machine where a
    user prepared everything at once: a DLL beside the exe, a squatted run
    lock, and the run log's name in a "_RT_" installation a link to win.ini.
    It still has its job to do: the installation and a retired folder."""
    m = Machine(prefix, tmp_path_factory.mktemp("security"))
    m.reset()
    try:
        o = types.SimpleNamespace(machine=m)
        m.copy(m.build.exe, TOOL)
        m.copy(fixture_exe("planted.dll"), PLANT)
        m.write(rf"{RT}\fbclient.dll")
        m.copy(fixture_exe("instsvc.exe"), rf"{RT}\bin\instsvc.exe")
        add_uninstaller(m, fixture_exe("uninstaller.exe"), RT, "unins000", "fbclient.dll")
        m.write(rf"{RT}\data\LOJA.FDB", "banco de dados")
        m.symlink(rf"{RT}\DataTelvarin.dat", r"C:\windows\win.ini")
        m.write(rf"C:\Program Files\Firebird\{OLD}\data\BANCO.FDB", "y")
        o.win_ini = m.host(r"C:\windows\win.ini").read_bytes()
        # A standard user's program made the lock first: owned by the Users
        # group, open to everyone, and held.
        o.squatter = m.start(fixture_exe("hold_mutex.exe"), r"Global\fbsweep-run", "O:BUD:(A;;GA;;;WD)",
                             ready=r"C:\fbsweep-fixtures\squatting")
        o.run = m.wine(TOOL, env=prefer_native(m, "uxtheme"))
        o.plant_loaded = m.host(PLANT + ".loaded").exists()
        o.squatter_running = o.squatter.running
        o.squatter.kill()  # the other cases of the module run with no squatter
        o.rt_left = m.host(RT).exists()
        o.old_left = m.host(rf"C:\Program Files\Firebird\{OLD}").exists()
        o.retired = sorted(p.name for p in m.host(r"C:\Program Files (x86)\Firebird").glob("FIREBIRD_RT_30_OLD*"))
        o.win_ini_after = m.host(r"C:\windows\win.ini").read_bytes()
        # The plant is a real one: a program from that folder without the
        # tool's start-up hardening loads it.
        m.host(PLANT + ".loaded").unlink(missing_ok=True)
        m.copy(fixture_exe("dll_search_probe.exe"), r"C:\fbsweep-fixtures\download\dll_search_probe.exe")
        m.wine(r"C:\fbsweep-fixtures\download\dll_search_probe.exe", "uxtheme.dll", r"C:\fbsweep-fixtures\probe.txt",
               env=prefer_native(m, "uxtheme"))
        o.plant_loaded_unhardened = m.host(PLANT + ".loaded").exists()
        yield o
    finally:
        m.cleanup()


def test_a_dll_planted_beside_the_exe_is_not_loaded(hostile_run):
    assert hostile_run.plant_loaded_unhardened, "the planted DLL is not loaded even without the hardening"
    assert not hostile_run.plant_loaded, "the run loaded uxtheme.dll from its own folder"


def test_a_squatted_run_lock_is_reported_once_and_the_run_does_its_job(hostile_run):
    r = hostile_run.run
    assert r.exit_code == 0, r.stderr
    assert r.stderr.count(SQUAT_NOTICE) == 1, r.stderr
    assert hostile_run.squatter_running, "the squatting program ended before the run did"
    assert not hostile_run.rt_left and len(hostile_run.retired) == 1, "the _RT_ installation was not retired"
    assert not hostile_run.old_left, "the retired folder was not purged"
    assert f"Renomeando {RTW}\\ para/ " in r.stdout


@pytest.mark.parametrize("kind", ["event", "semaphore", "section"])
def test_a_run_lock_name_held_by_another_kind_of_object_is_a_squat(machine, fixture_exe, kind):
    """Any user can take the name with an object that is no mutex; Windows
    then refuses the mutex with error 6, which must not end the run."""
    machine.write(rf"{RT}\fbclient.dll")
    add_uninstaller(machine, fixture_exe("uninstaller.exe"), RT, "unins000", "fbclient.dll")
    machine.mkdir(r"C:\fbsweep-fixtures")
    machine.start(fixture_exe("hold_mutex.exe"), r"Global\fbsweep-run", "O:BUD:(A;;GA;;;WD)", f"--kind={kind}",
                  ready=r"C:\fbsweep-fixtures\squatting")
    r = machine.run()
    assert r.exit_code == 0, r.stderr
    assert r.stderr == SQUAT_NOTICE
    assert f"Executando {RTW}\\unins000.exe\r\n" in r.stdout
    assert not machine.host(RT).exists(), "the installation is still there"


def test_the_run_log_is_not_written_through_a_link(hostile_run):
    assert len(hostile_run.retired) == 1, "the run never reached the run log"
    assert hostile_run.win_ini_after == hostile_run.win_ini


@pytest.mark.parametrize("case", ["link at the file", "link at a folder on the way", "hard link to another file"])
def test_a_log_through_a_link_is_refused_and_its_target_left_alone(machine, case):
    """As a user who created C:\\fbsweep-logs before the first run could
    prepare it, with a preview (which otherwise changes nothing)."""
    system32 = machine.host(r"C:\windows\system32")
    win_ini = machine.host(r"C:\windows\win.ini")
    before = win_ini.read_bytes()
    system32_before = sorted(p.name for p in system32.iterdir())
    if case == "link at the file":
        log = r"C:\fbsweep-logs\fbsweep.log"
        machine.symlink(log, r"C:\windows\win.ini")
        why = r"o arquivo leva a C:\windows\win.ini"
    elif case == "link at a folder on the way":
        machine.symlink(r"C:\fbsweep-logs\jdir", r"C:\windows")
        log = r"C:\fbsweep-logs\jdir\system32\evil.log"
        why = r"a pasta C:\fbsweep-logs\jdir leva a C:\windows"
    else:
        log = r"C:\fbsweep-logs\fbsweep.log"
        machine.hardlink(log, r"C:\windows\win.ini")
        why = "o arquivo tem 2 nomes (link físico)"

    r = machine.run("--plan", "--log", log)
    assert r.exit_code == 0, r.stderr
    assert r.stderr == f"fbsweep: o log {log} não foi gravado: {why}{REFUSED}"
    assert win_ini.read_bytes() == before
    assert sorted(p.name for p in system32.iterdir()) == system32_before, "something was created in System32"


def test_a_log_in_a_plain_folder_is_still_written(machine):
    log = r"C:\fbsweep-logs\turno 1\fbsweep.log"
    r = machine.run("--plan", "--log", log)
    assert r.exit_code == 0, r.stderr
    assert r.err == b""
    assert machine.host(log).read_bytes().endswith("Fim, código de saída 0\r\n".encode())
