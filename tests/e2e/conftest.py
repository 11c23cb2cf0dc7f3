r"""End-to-end tests: fbsweep.exe run on a throwaway Windows machine (a Wine prefix).

Fixtures:
  wine_build   session  which Wine loader and Windows build this machine runs
                        (WineBuild: .exe, .fixture(name), .can_run_32bit, .note)
  display      session  the X server (Xvfb) of the whole tier, or None where
                        no window program can run; set before the prefix is made
  prefix       session  the Wine prefix, made once, its server kept running
  machine      function the prefix reset for one test (Machine): write files,
                        links, registry values and services, start stand-in
                        programs, run the tool, snapshot and compare state.
                        What a test starts or writes to the registry through
                        it is undone when the test ends.
  fixture_exe  session  a built fixture program by file name; fails the test
                        when the Windows tests were not built
  database_reports
               session  the three stages of a retired folder's databases run
                        once on a machine of their own (database_stages.py):
                        {"retire"|"preview"|"purge": (Result, report bytes),
                        "names": (retired name, name 61 days older)}
  inno         function install("firebird25"): builds (once) and silently
                        installs tests/e2e/installers/NAME.iss with real Inno
                        Setup; skips where 32-bit programs cannot run

Machine, in short (wine_machine.py has the details):
  files        host(r"C:\..."), write(path, data), mkdir, copy, symlink,
               hardlink, pf / pf86, report_lines() (the fixtures' report)
  registry     reg_add(key, name, data, view=64|32, type="REG_SZ"),
               reg_delete(key, name=None, view=...), reg_value(key, name, view=...)
  services     sc_create(name, bin_path, start="auto"), sc_delete(name)
  processes    start(program, *args, ready=r"C:\...", stdin=..., output=...)
               gives a FixtureProcess (.running, .wait_gone(s), .kill())
  the tool     run(*args, locale=..., env={...}, full_exit_code=False,
               stdout=None) gives a Result (.exit_code, .out/.err bytes,
               .stdout/.stderr text); start_tool(*args, out=, err=) leaves it
               running; wine(*args) runs any Wine program, output to files
  state        snapshot() (both Program Files trees), state() (the whole
               machine); machine_state.changes(a, b) / State.changes(later)
               say what was removed and added, .except_removed(regex)

Comparisons (checks.py): assert_text (exact, with a line diff), assert_blocks
(candidates in any order), find_retired, assert_run_log, own_lines,
schema_errors (a --json report against docs/report.schema.json),
report_disagreements (a report against the console lines).

Marks:
  real_installer        needs real Inno Setup (32-bit window programs); skipped,
                        with the reason, where the machine cannot start them
  whole_machine         compares the whole machine (Machine.state): runs after
                        the other cases, and should call prefix.settle() first

Run one case alone:  python3 -m pytest tests/e2e -k final_sweep
"""
from __future__ import annotations

import shutil
import subprocess
from pathlib import Path

import pytest

import database_stages
from wine_machine import ROOT, Machine, WineBuild, WinePrefix, wait_for

WORK = ROOT / "build" / "e2e"


def pytest_configure(config):
    config.addinivalue_line("markers", "real_installer: needs real Inno Setup (32-bit window programs)")
    config.addinivalue_line("markers", "whole_machine: compares the whole machine; runs after the other cases")
    # Temporary folders stay in this checkout's build folder: the machine's
    # shared /tmp/pytest-of-<user> is pruned by every other pytest session.
    if not config.option.basetemp:
        config.option.basetemp = str(WORK / "tmp")


def pytest_collection_modifyitems(session, config, items):
    # Cases that compare the whole machine go last: by then the prefix has
    # long been at rest and prefix.settle() costs nothing.
    items.sort(key=lambda item: item.get_closest_marker("whole_machine") is not None)


def pytest_report_header(config):
    return f"e2e: {WineBuild.detect().note}"


@pytest.fixture(scope="session")
def wine_build() -> WineBuild:
    return WineBuild.detect()


ISCC = ROOT / "tools" / "node_modules" / "innosetup" / "bin" / "ISCC.exe"
# Where Windows keeps the file operations it carries out at its next start.
SESSION_MANAGER = r"HKLM\SYSTEM\CurrentControlSet\Control\Session Manager"


@pytest.fixture(scope="session")
def display(wine_build):
    """Real Inno Setup installers and uninstallers are 32-bit window programs:
    they run where the machine can start 32-bit programs, under one X server
    for the whole tier. Wine's desktop keeps the display it saw on the first
    call of a prefix, so this comes before the prefix is made."""
    if not (wine_build.can_run_32bit and ISCC.is_file() and shutil.which("Xvfb")):
        yield None
        return
    WORK.mkdir(parents=True, exist_ok=True)
    display_file = WORK / "xvfb.display"
    display_file.unlink(missing_ok=True)
    # -displayfd: Xvfb picks a free display and writes its number when ready.
    with open(display_file, "wb") as fd_target:
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(fd_target.fileno()), "-nolisten", "tcp",
                                 "-screen", "0", "1024x768x24"], pass_fds=(fd_target.fileno(),),
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for(lambda: display_file.stat().st_size > 0, 10)
    number = display_file.read_text().split()[0] if display_file.stat().st_size else None
    try:
        yield f":{number}" if number else None
    finally:
        xvfb.kill()
        xvfb.wait()


@pytest.fixture(scope="session")
def prefix(wine_build, display):
    p = WinePrefix(wine_build, WORK / "prefix", WORK)
    if display:
        p.env["DISPLAY"] = display
    p.create()
    yield p
    p.stop()


@pytest.fixture
def machine(prefix, tmp_path):
    m = Machine(prefix, tmp_path)
    m.reset()
    try:
        yield m
    finally:
        m.cleanup()


@pytest.fixture(scope="session")
def fixture_exe(wine_build):
    def find(name: str) -> Path:
        path = wine_build.fixture(name)
        if not path.is_file():
            pytest.fail(f"no fixture program {name} at {path} (build the Windows tests first)")
        return path
    return find


@pytest.fixture(scope="session")
def database_reports(prefix, fixture_exe, tmp_path_factory):
    m = Machine(prefix, tmp_path_factory.mktemp("databases"))
    m.reset()
    try:
        yield database_stages.run_stages(m, fixture_exe)
    finally:
        m.cleanup()
        m.reset()


@pytest.fixture
def inno(wine_build, display, prefix, machine):
    """Builds (once per session) and silently installs a fixture installation
    of tests/e2e/installers/NAME.iss with the real Inno Setup compiler.

    Setup's and the uninstaller's helpers tidy their temporary folders a
    moment after the tool has ended: the test's end waits for them, so the
    cases after it, which compare the whole prefix, start from a machine at
    rest."""
    if not wine_build.can_run_32bit:
        pytest.skip(f"{wine_build.note}; real Inno Setup is 32-bit")
    if not ISCC.is_file():
        pytest.fail(f"no ISCC.exe at {ISCC} (run scripts/setup.sh)")
    if not display:
        pytest.fail("no X server (Xvfb) for the installers' windows (run scripts/setup.sh)")
    out = WORK / "installers"
    quiet = dict(stdin=subprocess.DEVNULL, env=prefix.env)

    def install(name: str):
        iss = ROOT / "tests" / "e2e" / "installers" / f"{name}.iss"
        base = next(line.split("=", 1)[1].strip() for line in iss.read_text().splitlines()
                    if line.startswith("OutputBaseFilename="))
        setup = out / f"{base}.exe"
        if not setup.is_file():
            out.mkdir(parents=True, exist_ok=True)
            log = WORK / f"iscc-{name}.log"
            with open(log, "wb") as f:
                rc = subprocess.run([wine_build.wine, str(ISCC), "/Q", f"/O{WinePrefix.windows(out)}",
                                     f"/DFixtures={WinePrefix.windows(wine_build.fixture(''))}",
                                     WinePrefix.windows(iss)], stdout=f, stderr=f, **quiet).returncode
            assert rc == 0, f"ISCC could not build {name}: {log.read_text(errors='replace')[-800:]}"
        # Installers register what they install; the test's end removes it.
        machine.firebird_registered = True
        rc = subprocess.run([wine_build.wine, str(setup), "/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **quiet).returncode
        assert rc == 0, f"the silent install of {name} failed"

    yield install
    temp = prefix.path / "drive_c" / "users"
    wait_for(lambda: not list(temp.glob("*/Temp/is-*.tmp")), 30)
    for leftover in list(temp.glob("*/Temp/is-*.tmp")) + list(temp.glob("*/Temp/*iu*.tmp")):
        shutil.rmtree(leftover, ignore_errors=True) if leftover.is_dir() else leftover.unlink(missing_ok=True)
    # An uninstaller leaves a file in use to Windows' pending file operations,
    # which a restart carries out. Wine never restarts: the values would stand
    # for every later case, each preview saying a restart is pending. The
    # case's end is that restart.
    for value in ("PendingFileRenameOperations", "PendingFileRenameOperations2"):
        machine.reg_delete(SESSION_MANAGER, value)
