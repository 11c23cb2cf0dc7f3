r"""The deployment recipes' batch files (deploy/) run by Wine's cmd against
the built fbsweep.exe, in each engine's cases: a first install, the exe
already there and identical, the exe in use by another fbsweep, a run that
exits 1618, and the exit code the engine reads (the code of `cmd /c FILE`,
whole as cmd sees it and as the low byte Wine hands on).

Each case first shows that its precondition holds under Wine, or is skipped
saying why: Wine's `fc` is a stub that calls any two files equal. A running
exe is held against writes as Windows holds it (the holder below), and each
case that needs that shows first that a copy over it fails.

The recipes are used as they are in the repository; only their site
settings (the `set "name=..."` lines at the top) are pointed at folders of
the test machine."""
from __future__ import annotations

import json
import shutil
import subprocess

import pytest

from installations import add_uninstaller
from machine_state import changes
from wine_machine import ROOT, gone_within, wait_for

DEPLOY = ROOT / "deploy"
PACKAGE = r"C:\fbsweep-package"
STAGED_DIR = r"C:\Program Files\fbsweep"
STAGED = rf"{STAGED_DIR}\fbsweep.exe"
SHARE = r"C:\fbsweep-logs"
# %SystemRoot%\Logs\Software\fbsweep.log: Wine's prefix spells the folder "logs",
# and the host's file system keeps that spelling.
LOG = r"C:\windows\logs\Software\fbsweep.log"
RELEASE = r"C:\fbsweep-release"


def site_settings(text: str, **settings: str) -> str:
    """The recipe with its `set "NAME=..."` lines given new values; each must
    be there, so that a recipe that changes shape fails here."""
    lines = text.split("\r\n")
    for name, value in settings.items():
        at = [i for i, line in enumerate(lines) if line.startswith(f'set "{name}=')]
        assert len(at) == 1, f"no single site setting {name} in the recipe"
        lines[at[0]] = f'set "{name}={value}"'
    return "\r\n".join(lines)


def put_recipe(machine, recipe: str, folder: str, **settings: str) -> str:
    name = recipe.rsplit("/", 1)[-1]
    text = (DEPLOY / recipe).read_bytes().decode("ascii")
    assert "\r\n" in text and "\n" not in text.replace("\r\n", ""), f"{recipe}: not CR LF throughout"
    machine.write(rf"{folder}\{name}", site_settings(text, **settings).encode("ascii"))
    return rf"{folder}\{name}"


class ExitCode(int):
    """A batch file's exit code that shows what the batch file printed
    when a comparison with it fails."""
    output = ""

    def __repr__(self):
        return f"{int(self)} (the batch file printed: {self.output!r})"


def run_recipe(machine, batch: str) -> ExitCode:
    """Runs the batch file as an engine does (`cmd /c FILE`) and gives its
    exit code, whole: a wrapper runs it so and writes the code to a file
    (Wine's `call` of a batch file gives only 0 or 1)."""
    code_file = machine.host(r"C:\fbsweep-exit.txt")
    code_file.unlink(missing_ok=True)
    wrapper = machine.write(r"C:\fbsweep-run.cmd",
                            f'@cmd /c "{batch}"\r\n@>C:\\fbsweep-exit.txt echo %errorlevel%\r\n'
                            f'@exit /b %errorlevel%\r\n'.encode("ascii"))
    try:
        result = machine.wine("cmd", "/c", r"C:\fbsweep-run.cmd", timeout=120)
        code = int(code_file.read_text().strip())
    finally:
        wrapper.unlink(missing_ok=True)
        code_file.unlink(missing_ok=True)
    # What the engine's own `cmd /c` returns: Wine hands on its low byte.
    assert result.exit_code == code & 0xFF, f"cmd ended with {result.exit_code}, the batch file with {code}"
    code = ExitCode(code)
    code.output = (result.stdout + result.stderr)[-1500:]
    return code


@pytest.fixture
def recipes(machine, fixture_exe):
    """The machine with the built exe in a package folder, and the places the
    recipes write (the staged exe, the log, the share) removed again."""
    machine.copy(machine.build.exe, rf"{PACKAGE}\fbsweep.exe")
    machine.mkdir(SHARE)
    shutil.rmtree(machine.host(STAGED_DIR), ignore_errors=True)
    machine.host(LOG).unlink(missing_ok=True)
    yield machine
    machine.cleanup()  # ends the holders and any other fbsweep before their files go
    for path in (PACKAGE, STAGED_DIR):
        shutil.rmtree(machine.host(path), ignore_errors=True)
    machine.host(LOG).unlink(missing_ok=True)
    machine.host(RELEASE).unlink(missing_ok=True)


def another_fbsweep_running(machine, fixture_exe, exe: str | None = None):
    """Another fbsweep run in progress (from EXE, default the built one): it
    waits for an uninstaller until the test releases it, holding the
    machine's run lock."""
    busy = r"C:\Program Files\Firebird\Firebird_3_0"
    machine.write(rf"{busy}\leiame.txt")
    add_uninstaller(machine, fixture_exe("uninstaller.exe"), busy, "unins000", "leiame.txt", f"wait {RELEASE}")
    other = machine.start(machine.host(exe) if exe else machine.build.exe, output=machine.tmp / "other.out")
    assert wait_for(lambda: any(line.startswith("uninstaller commandline=") for line in machine.report_lines()),
                    20), "the other fbsweep never started its uninstaller"

    def finish():
        machine.write(RELEASE)
        assert other.wait_gone(120) and other.popen.returncode == 0, "the other fbsweep did not end well"
        assert gone_within(30, machine.host(busy))
    return finish


def hold_against_writes(machine, fixture_exe, path: str):
    """Holds the file as Windows holds a running program's, and shows that a
    copy over it now fails."""
    out = machine.tmp / "hold.out"
    machine.start(fixture_exe("hold_file.exe"), path, "--deny-write", stdin=subprocess.PIPE, output=out)
    assert wait_for(lambda: b"ready" in out.read_bytes(), 10), "the holder did not open the file"
    probe = machine.wine("cmd", "/c", "copy", "/y", rf"{PACKAGE}\fbsweep.exe", path)
    assert probe.exit_code != 0, "precondition: a copy over the held exe must fail"


def fc_says(machine, one: bytes, two: bytes) -> bool:
    """Whether this cmd's `fc /b` calls files with these contents equal."""
    machine.write(r"C:\fbsweep-fixtures\one.bin", one)
    machine.write(r"C:\fbsweep-fixtures\two.bin", two)
    return machine.wine("fc", "/b", r"C:\fbsweep-fixtures\one.bin", r"C:\fbsweep-fixtures\two.bin").exit_code == 0


def other_build(machine) -> bytes:
    """A different exe that still runs: the build with one byte appended."""
    return machine.build.exe.read_bytes() + b"\0"


# --- the application's install command (ConfigMgr application, Intune Win32 app)

def test_install_cmd_first_install_stages_runs_and_reports(recipes):
    m = recipes
    batch = put_recipe(m, "app/install.cmd", PACKAGE, share=SHARE)
    assert not m.host(STAGED).exists()  # precondition: nothing staged yet

    assert run_recipe(m, batch) == 0
    assert m.host(STAGED).read_bytes() == m.build.exe.read_bytes()
    assert "Fim, código de saída 0" in m.host(LOG).read_bytes().decode("utf-8", "replace")
    assert [p.suffix for p in m.host(SHARE).iterdir()] == [".json"]


def test_install_cmd_without_a_share_writes_no_report(recipes):
    m = recipes
    batch = put_recipe(m, "app/install.cmd", PACKAGE, share="")
    assert run_recipe(m, batch) == 0
    assert m.host(STAGED).is_file()
    assert list(m.host(SHARE).iterdir()) == []


def test_install_cmd_runs_an_identical_exe_it_cannot_replace(recipes, fixture_exe):
    m = recipes
    batch = put_recipe(m, "app/install.cmd", PACKAGE, share=SHARE)
    assert fc_says(m, b"same", b"same"), "precondition: fc calls two identical files equal"
    m.copy(m.build.exe, STAGED)
    hold_against_writes(m, fixture_exe, STAGED)
    assert run_recipe(m, batch) == 0
    assert "Fim, código de saída 0" in m.host(LOG).read_bytes().decode("utf-8", "replace")


def test_install_cmd_asks_for_a_retry_when_a_different_exe_cannot_be_replaced(recipes, fixture_exe):
    m = recipes
    if fc_says(m, b"one", b"two"):
        pytest.skip("Wine's fc calls any two files equal: a different staged exe would be taken for the same")
    batch = put_recipe(m, "app/install.cmd", PACKAGE, share=SHARE)
    staged = m.write(STAGED, other_build(m))
    hold_against_writes(m, fixture_exe, STAGED)
    assert run_recipe(m, batch) == 1618
    assert staged.read_bytes() == other_build(m)
    assert not m.host(LOG).exists(), "the exe ran"


@pytest.mark.parametrize("case", ["a file takes the folder's name", "a folder takes the exe's name"])
def test_install_cmd_fails_with_its_reason_when_a_copy_fails_for_another_reason(recipes, case):
    # Not "try again later" (1618) for ever, as a full disk or an access
    # error once gave: a failure the engine shows, with a line that says why.
    m = recipes
    batch = put_recipe(m, "app/install.cmd", PACKAGE, share=SHARE)
    try:
        if case == "a file takes the folder's name":
            m.write(STAGED_DIR, b"not a folder")
        else:
            m.mkdir(STAGED)
        code = run_recipe(m, batch)
        assert code == 1
        assert "fbsweep: " in code.output
        assert not m.host(LOG).exists(), "the exe ran"
    finally:
        if m.host(STAGED_DIR).is_file():
            m.host(STAGED_DIR).unlink()


def test_install_cmd_replaces_a_different_exe_not_in_use(recipes):
    m = recipes
    batch = put_recipe(m, "app/install.cmd", PACKAGE, share=SHARE)
    m.write(STAGED, other_build(m))
    assert run_recipe(m, batch) == 0
    assert m.host(STAGED).read_bytes() == m.build.exe.read_bytes()


def test_install_cmd_with_the_exe_in_use_by_another_fbsweep_asks_for_a_retry(recipes, fixture_exe):
    # The staged exe differs from the package's and runs: it is not replaced
    # and the engine is told to try again later (1618), by the copy's
    # failure where fc tells the two apart, else by the run's lock.
    m = recipes
    batch = put_recipe(m, "app/install.cmd", PACKAGE, share=SHARE)
    staged = m.write(STAGED, other_build(m))
    finish = another_fbsweep_running(m, fixture_exe, STAGED)
    hold_against_writes(m, fixture_exe, STAGED)

    assert run_recipe(m, batch) == 1618
    assert staged.read_bytes() == other_build(m)
    finish()


def test_install_cmd_passes_on_a_run_that_exits_1618(recipes, fixture_exe):
    m = recipes
    batch = put_recipe(m, "app/install.cmd", PACKAGE, share=SHARE)
    finish = another_fbsweep_running(m, fixture_exe)
    assert run_recipe(m, batch) == 1618
    assert m.host(STAGED).read_bytes() == m.build.exe.read_bytes()  # staged all the same
    finish()


# --- ConfigMgr's package and program: runs the exe from the package, copies nothing

def test_package_cmd_runs_from_the_package_and_passes_on_its_code(recipes, fixture_exe):
    m = recipes
    batch = put_recipe(m, "configmgr/package.cmd", PACKAGE, share=SHARE)
    assert run_recipe(m, batch) == 0
    assert [p.suffix for p in m.host(SHARE).iterdir()] == [".json"]
    assert not m.host(STAGED).exists()

    finish = another_fbsweep_running(m, fixture_exe)
    assert run_recipe(m, batch) == 1618
    finish()


def test_package_cmd_preview_reports_under_its_own_name_and_changes_nothing(recipes, fixture_exe):
    # A campaign's first phase: the preview's report lands beside the run's,
    # never over it.
    m = recipes
    folder = r"C:\Program Files\Firebird\Firebird_3_0"
    m.write(rf"{folder}\leiame.txt")
    add_uninstaller(m, fixture_exe("uninstaller.exe"), folder, "unins000", "leiame.txt")
    before = m.snapshot()
    preview = put_recipe(m, "configmgr/package.cmd", PACKAGE, share=SHARE, preview="yes")
    assert run_recipe(m, preview) == 3
    assert not changes(before, m.snapshot())
    assert [p.name.lower().endswith(".plan.json") for p in m.host(SHARE).iterdir()] == [True]

    run = put_recipe(m, "configmgr/package.cmd", PACKAGE, share=SHARE)
    assert run_recipe(m, run) == 0
    assert not m.host(folder).exists()
    reports = sorted(m.host(SHARE).iterdir(), key=lambda p: p.name.lower())
    assert [p.name.lower().endswith(".plan.json") for p in reports] == [False, True], reports
    assert [json.loads(p.read_bytes())["mode"] for p in reports] == ["run", "plan"]


# --- Group Policy's startup script: the exe from a share, the log on the machine, the report on the share

def test_gpo_startup_script_logs_on_the_machine_and_reports_on_the_share(recipes, fixture_exe):
    m = recipes
    batch = put_recipe(m, "gpo/startup.cmd", r"C:\fbsweep-netlogon", exe=rf"{PACKAGE}\fbsweep.exe", share=SHARE)
    try:
        assert run_recipe(m, batch) == 0
        assert [p.suffix for p in m.host(SHARE).iterdir()] == [".json"]
        assert "Fim, código de saída 0" in m.host(LOG).read_bytes().decode("utf-8", "replace")

        finish = another_fbsweep_running(m, fixture_exe)
        assert run_recipe(m, batch) == 1618
        finish()
    finally:
        shutil.rmtree(m.host(r"C:\fbsweep-netlogon"), ignore_errors=True)


# --- the point-of-sale program: while it runs, a run and a preview change nothing and answer 1618

def test_a_run_and_a_preview_wait_while_the_named_program_runs(recipes, fixture_exe):
    m = recipes
    folder = r"C:\Program Files\Firebird\Firebird_3_0"
    m.write(rf"{folder}\leiame.txt")
    add_uninstaller(m, fixture_exe("uninstaller.exe"), folder, "unins000", "leiame.txt")
    m.mkdir(r"C:\fbsweep-fixtures")
    m.copy(fixture_exe("sleeper.exe"), r"C:\PDV\PDV.EXE")
    pos = m.start(r"C:\PDV\PDV.EXE", ready=r"C:\fbsweep-fixtures\ready-pdv")
    batch = put_recipe(m, "configmgr/package.cmd", PACKAGE, share=SHARE, busyif="pdv.exe")
    try:
        before = m.snapshot()
        # The name is compared as Windows compares file names.
        for args in (["--busy-if", "pdv.exe"], ["--plan", "--busy-if", "Pdv.Exe"]):
            r = m.run(*args, full_exit_code=True)
            assert r.exit_code == 1618, r
            assert "nada foi alterado" in r.stderr, r.stderr
        assert run_recipe(m, batch) == 1618
        assert m.host(folder).is_dir() and pos.running
        report = json.loads(next(m.host(SHARE).iterdir()).read_bytes())
        assert (report["exitCode"], report["candidates"]) == (1618, [])
        assert not changes(before, m.snapshot())

        pos.kill()
        assert run_recipe(m, batch) == 0
        assert not m.host(folder).exists()
    finally:
        shutil.rmtree(m.host(r"C:\PDV"), ignore_errors=True)
