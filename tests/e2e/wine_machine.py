"""A throwaway Windows machine in a Wine prefix, and fbsweep.exe run on it.

Wine facts this module relies on (seen on these machines):
- A persistent wineserver (`wineserver -p`) saves seconds on every start.
  Wine's background programs (services, winedevice, explorer) start on the
  first `wine` call of a prefix and inherit its output descriptors; a caller
  that reads that call's output through a pipe then waits for ever. The
  prefix is primed with a call whose output goes nowhere, and every later
  call here writes to files or to /dev/null, never to a pipe.
- A child that outlives the tool (an uninstaller still running after the
  tool's waits) keeps the Unix descriptors it was born with: the tool's
  output goes to files, so nothing waits on a pipe that a grandchild holds.
- Wine hands only the low byte of a Windows exit code to Linux (1618 reads
  as 82). `run(..., full_exit_code=True)` runs the tool through `cmd` and
  reads `%errorlevel%` back from a file.
- Wine's desktop process keeps the display it saw on the first call of a
  prefix: DISPLAY must be set before the prefix is made (see conftest.py).
"""
from __future__ import annotations

import dataclasses
import os
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

import machine_state

ROOT = Path(__file__).resolve().parents[2]


@dataclasses.dataclass(frozen=True)
class WineBuild:
    """Which Wine loader this machine can use and which Windows build goes with it.

    The product is the 32-bit fbsweep.exe, run in a 64-bit (WoW64) prefix as on
    a real 64-bit Windows. A host kernel that cannot start 32-bit programs gets
    the 64-bit build of the same sources instead, and the tier says so."""
    wine: str
    preset: str
    note: str
    extra_env: dict

    @property
    def build_dir(self) -> Path:
        return ROOT / "build" / self.preset

    @property
    def exe(self) -> Path:
        return self.build_dir / "fbsweep.exe"

    @property
    def can_run_32bit(self) -> bool:
        return self.preset == "windows"

    def fixture(self, name: str) -> Path:
        """A built fixture program (tests/fixtures) by file name."""
        return self.build_dir / "tests" / "fixtures" / name

    @staticmethod
    def detect() -> "WineBuild":
        try:
            ok = subprocess.run(["/usr/lib/wine/wine", "--version"], stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
        except OSError:
            ok = False
        if ok:
            return WineBuild("/usr/lib/wine/wine", "windows", "32-bit build in a 64-bit (WoW64) prefix", {})
        return WineBuild("/usr/lib/wine/wine64", "windows64",
                         "this kernel cannot start 32-bit programs: Windows tiers use the 64-bit build "
                         "of the same sources", {"WINELOADER": "/usr/lib/wine/wine64"})


@dataclasses.dataclass
class Result:
    """One finished run: its exit code and its output as bytes and as text.

    The text is decoded with surrogateescape, so it round-trips to the exact
    bytes: comparing texts is comparing bytes, and a byte that is not UTF-8
    shows as a lone surrogate that no expected string holds."""
    args: list
    exit_code: int
    out: bytes
    err: bytes

    @property
    def stdout(self) -> str:
        return self.out.decode("utf-8", "surrogateescape")

    @property
    def stderr(self) -> str:
        return self.err.decode("utf-8", "surrogateescape")


class FixtureProcess:
    """A program started in the prefix (a stand-in server, a file holder).

    Under Wine each Windows process is a host process: it is followed by its
    host PID, and ended with SIGKILL when the test ends, however it ends."""

    def __init__(self, popen: subprocess.Popen, name: str):
        self.popen = popen
        self.name = name

    @property
    def pid(self) -> int:
        return self.popen.pid

    @property
    def running(self) -> bool:
        # poll() reaps an ended child, so an ended process is never mistaken
        # for a running zombie.
        return self.popen.poll() is None

    def wait_gone(self, seconds: float) -> bool:
        try:
            self.popen.wait(timeout=seconds)
            return True
        except subprocess.TimeoutExpired:
            return False

    def kill(self):
        if self.popen.stdin:
            self.popen.stdin.close()
        if self.running:
            self.popen.kill()
        self.popen.wait()

    def __repr__(self):
        return f"<{self.name} pid {self.pid}>"


def wait_for(condition, seconds: float, step: float = 0.1) -> bool:
    """Polls condition() until it holds or the time is up."""
    deadline = time.monotonic() + seconds
    while True:
        if condition():
            return True
        if time.monotonic() >= deadline:
            return False
        time.sleep(step)


def gone_within(seconds: float, path) -> bool:
    """The path disappears within the time (an uninstaller's second phase may
    still be at work when the tool ends)."""
    return wait_for(lambda: not os.path.lexists(path), seconds)


# A run that does not end within this long (far above the longest normal run,
# about a minute with an uninstaller that never ends) is ended and fails.
RUN_LIMIT = 300
DEFAULT_LOCALE = "pt_BR.UTF-8"
PROBE_REPORT = r"C:\fbsweep-report.txt"
FIREBIRD_KEY = r"HKLM\SOFTWARE\Firebird Project"
FIREBIRD_INSTANCES = r"HKLM\SOFTWARE\Firebird Project\Firebird Server\Instances"


class WinePrefix:
    """One Wine prefix with its server kept running, made once per session."""

    def __init__(self, build: WineBuild, path: Path, work: Path):
        self.build = build
        self.path = path
        self.work = work
        self.env = dict(os.environ)
        self.env.update(build.extra_env)
        self.env.setdefault("WINEDEBUG", "-all")
        self.env.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")  # no Mono/Gecko prompts
        self.env.update(WINEPREFIX=str(path), WINEARCH="win64")
        self.digest_cache: dict = {}

    def create(self):
        self.stop()
        shutil.rmtree(self.path, ignore_errors=True)
        self.path.mkdir(parents=True)
        self.work.mkdir(parents=True, exist_ok=True)
        quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=self.env)
        subprocess.run(["wineserver", "-p"], **quiet)
        subprocess.run([self.build.wine, "wineboot", "-i"], **quiet)
        # Wine 8's wineboot leaves two service managers running in the new
        # prefix, which answer clients in turn, each from its own list: a
        # service registered through one is missing from the other's. Ending
        # the prefix's programs once leaves one when they start again.
        subprocess.run(["wineserver", "-k"], **quiet)
        subprocess.run(["wineserver", "-w"], **quiet)
        subprocess.run(["wineserver", "-p"], **quiet)
        # Starts Wine's background programs with no output to inherit.
        subprocess.run([self.build.wine, "cmd", "/c", "exit"], **quiet)
        self.created = time.monotonic()

    def settle(self, min_age: float = 90, quiet_for: float = 5, limit: float = 120):
        """Waits until the prefix is at rest, for cases that compare the whole
        machine. A new prefix is not: half a minute or more after wineboot,
        Wine's own services start and end again and one of them writes the
        network cards into HKLM; and the first program started under the
        tests' locale brings the user's regional settings in line with it.
        Both are Wine's doing, not the tool's. This waits until the prefix is
        min_age seconds old and its processes have not changed for quiet_for
        seconds."""
        env = dict(self.env, LC_ALL=DEFAULT_LOCALE)
        subprocess.run([self.build.wine, "cmd", "/c", "exit"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, env=env)
        time.sleep(max(0.0, self.created + min_age - time.monotonic()))
        deadline = time.monotonic() + limit
        seen, since = None, time.monotonic()
        while time.monotonic() < deadline:
            now = machine_state.prefix_processes(self.path)
            if now != seen:
                seen, since = now, time.monotonic()
            elif time.monotonic() - since >= quiet_for:
                return
            time.sleep(0.5)

    def stop(self):
        if self.path.is_dir():
            quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=self.env)
            subprocess.run(["wineserver", "-k"], **quiet)
            subprocess.run(["wineserver", "-w"], **quiet)

    def host(self, windows_path: str) -> Path:
        """The host path of a C:\\ path in the prefix."""
        p = windows_path
        if p[:2].lower() == "c:":
            p = p[2:]
        return self.path / "drive_c" / p.replace("\\", "/").lstrip("/")

    @staticmethod
    def windows(host_path) -> str:
        """A host path as Wine's Z: drive shows it."""
        return "Z:" + str(host_path).replace("/", "\\")


class Machine:
    """The machine of one test: the session's prefix, reset before the test,
    with helpers to prepare it, run the tool and compare its state.

    Everything a test starts (fixture processes) or writes to the registry
    through these helpers is undone when the test ends."""

    def __init__(self, prefix: WinePrefix, tmp: Path):
        self.prefix = prefix
        self.build = prefix.build
        self.tmp = tmp
        self.processes: list[FixtureProcess] = []
        self.registry_writes: list[tuple] = []
        self.services: list[str] = []
        # Set when the test writes Firebird's registration (or installs a
        # real installation that does): the test's end removes it.
        self.firebird_registered = False

    # --- paths -------------------------------------------------------------
    @property
    def pf(self) -> Path:
        """C:\\Program Files (the 64-bit programs' root)."""
        return self.prefix.host(r"C:\Program Files")

    @property
    def pf86(self) -> Path:
        """C:\\Program Files (x86) (the 32-bit programs' root)."""
        return self.prefix.host(r"C:\Program Files (x86)")

    def host(self, windows_path: str) -> Path:
        return self.prefix.host(windows_path)

    @property
    def report_file(self) -> Path:
        """Where the fixture programs record their command lines."""
        return self.host(PROBE_REPORT)

    def reset(self):
        """The file-system part of a clean machine: no Firebird folders, no
        fixture or report files from an earlier test."""
        for p in (self.pf / "Firebird", self.pf86 / "Firebird", self.host(r"C:\fbsweep-fixtures"),
                  self.host(r"C:\fbsweep-logs")):
            shutil.rmtree(p, ignore_errors=True)
        for f in (PROBE_REPORT, r"C:\fbsweep-release", r"C:\fbsweep-detached.txt", r"C:\fbsweep-exit.txt",
                  r"C:\fbsweep-run.cmd"):
            self.host(f).unlink(missing_ok=True)

    def cleanup(self):
        for p in self.processes:
            p.kill()
        self.processes.clear()
        self.end_programs_left_by_the_tool()
        for name in self.services:
            self.wine("sc", "delete", name)
        # Firebird's own registration goes as a whole (an installer may have
        # written more than the test did); other values one by one.
        if self.firebird_registered:
            for view in (64, 32):
                self.reg_delete(FIREBIRD_KEY, view=view)
        for view, key, name in reversed(self.registry_writes):
            if not key.lower().startswith(FIREBIRD_KEY.lower()):
                self.reg_delete(key, name, view=view)
        self.registry_writes.clear()

    def end_programs_left_by_the_tool(self, seconds: float = 10):
        """Ends what the tool started from an installation and left running
        (an uninstaller that hangs past the tool's waits sleeps on for a
        minute): ending later, in the middle of another test, it would show
        there as a change of the machine. A real uninstaller's second phase
        runs from Temp and is left to finish."""
        pids = []
        for line in machine_state.prefix_processes(self.prefix.path):
            pid, command = line.split(" ", 1)
            if command.lower().startswith("c:\\program files"):
                try:
                    os.kill(int(pid), 9)
                    pids.append(pid)
                except OSError:
                    pass
        wait_for(lambda: not any(line.split(" ", 1)[0] in pids
                                 for line in machine_state.prefix_processes(self.prefix.path)), seconds)

    # --- files ---------------------------------------------------------------
    def write(self, path, data: bytes | str = b"") -> Path:
        """Writes a file (a host Path, or a C:\\ path in the prefix), making its
        folders; text is written as UTF-8 exactly as given (no newline
        translation)."""
        p = self.host(path) if isinstance(path, str) else Path(path)
        p.parent.mkdir(parents=True, exist_ok=True)
        p.write_bytes(data.encode("utf-8") if isinstance(data, str) else data)
        return p

    def mkdir(self, *paths) -> None:
        for path in paths:
            (self.host(path) if isinstance(path, str) else Path(path)).mkdir(parents=True, exist_ok=True)

    def copy(self, source: Path, dest) -> Path:
        d = self.host(dest) if isinstance(dest, str) else Path(dest)
        d.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(source, d)
        return d

    def symlink(self, link, target) -> Path:
        """A Unix symbolic link inside the prefix (Wine follows it
        transparently; Windows code never sees a reparse point)."""
        link = self.host(link) if isinstance(link, str) else Path(link)
        target = self.host(target) if isinstance(target, str) and target[1:2] == ":" else Path(target)
        link.parent.mkdir(parents=True, exist_ok=True)
        os.symlink(target, link)
        return link

    def hardlink(self, link, target) -> Path:
        """A Unix hard link (Windows code sees nNumberOfLinks 2)."""
        link = self.host(link) if isinstance(link, str) else Path(link)
        target = self.host(target) if isinstance(target, str) else Path(target)
        link.parent.mkdir(parents=True, exist_ok=True)
        os.link(target, link)
        return link

    def report_lines(self) -> list[str]:
        """The fixture programs' report (UTF-16LE) as lines."""
        try:
            return self.report_file.read_bytes().decode("utf-16-le").replace("\r", "").splitlines()
        except FileNotFoundError:
            return []

    # --- Wine calls ----------------------------------------------------------
    def wine(self, *args, locale: str | None = None, env: dict | None = None, cwd=None,
             timeout: float = RUN_LIMIT) -> Result:
        """Runs `wine ARGS...` to its end; its output through files."""
        full_env = dict(self.prefix.env)
        if locale:
            full_env["LC_ALL"] = locale
        if env:
            full_env.update(env)
        with tempfile.TemporaryFile(dir=self.tmp) as out, tempfile.TemporaryFile(dir=self.tmp) as err:
            proc = subprocess.Popen([self.build.wine, *map(str, args)], stdin=subprocess.DEVNULL, stdout=out,
                                    stderr=err, env=full_env, cwd=cwd or self.tmp)
            try:
                rc = proc.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
                raise AssertionError(f"wine {' '.join(map(str, args))} did not end within {timeout} s")
            out.seek(0)
            err.seek(0)
            return Result(list(args), rc, out.read(), err.read())

    # --- the registry ----------------------------------------------------------
    def reg_add(self, key: str, name: str, data, *, view: int = 64, type: str = "REG_SZ") -> None:
        """A value in the 64-bit (view=64) or the 32-bit programs' (view=32)
        registry view; removed again when the test ends."""
        r = self.wine("reg", "add", key, "/v", name, "/t", type, "/d", str(data), "/f", f"/reg:{view}")
        assert r.exit_code == 0, f"could not write {key}\\{name}: {r.stderr}"
        self.registry_writes.append((view, key, name))
        self.firebird_registered |= key.lower().startswith(FIREBIRD_KEY.lower())

    def reg_delete(self, key: str, name: str | None = None, *, view: int = 64) -> bool:
        """Deletes a value, or with no name the key with everything under it."""
        args = ["reg", "delete", key] + (["/v", name] if name is not None else []) + ["/f", f"/reg:{view}"]
        return self.wine(*args).exit_code == 0

    def reg_value(self, key: str, name: str, *, view: int = 64) -> str | None:
        """The data of a value as `reg query` prints it, or None when absent."""
        r = self.wine("reg", "query", key, "/v", name, f"/reg:{view}")
        if r.exit_code != 0:
            return None
        for line in r.stdout.replace("\r", "").splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) >= 2 and parts[0].lower() == name.lower() and parts[1].startswith("REG_"):
                return parts[2] if len(parts) == 3 else ""
        return None

    # --- services -----------------------------------------------------------
    def sc_create(self, name: str, bin_path: str, start: str = "auto") -> None:
        """Registers a service (its key appears under
        HKLM\\System\\CurrentControlSet\\Services; `sc qc` prints nothing under
        Wine 8, so read it back from the registry). Deleted when the test ends."""
        r = self.wine("sc", "create", name, "binPath=", bin_path, "start=", start)
        assert r.exit_code == 0, f"sc create {name}: {r.stdout}{r.stderr}"
        self.services.append(name)

    def sc_delete(self, name: str) -> None:
        self.wine("sc", "delete", name)
        if name in self.services:
            self.services.remove(name)

    # --- fixture processes ---------------------------------------------------
    def start(self, program, *args, ready: str | None = None, stdin=subprocess.DEVNULL, output: Path | None = None,
              env: dict | None = None, locale: str | None = None, ready_seconds: float = 10) -> FixtureProcess:
        """Starts a program in the prefix and leaves it running (ended when the
        test ends). With ready=C:\\path, returns once the program has made that
        file (the fixture programs' --ready=PATH) and removes it again."""
        full_env = dict(self.prefix.env)
        full_env["FBSWEEP_PROBE_REPORT"] = PROBE_REPORT
        if locale:
            full_env["LC_ALL"] = locale
        if env:
            full_env.update(env)
        argv = [self.build.wine, str(program), *map(str, args)]
        if ready:
            argv.append(f"--ready={ready}")
        out = open(output, "wb") if output else subprocess.DEVNULL
        try:
            popen = subprocess.Popen(argv, stdin=stdin, stdout=out, stderr=out, env=full_env, cwd=self.tmp)
        finally:
            if output:
                out.close()
        proc = FixtureProcess(popen, str(program).replace("\\", "/").rsplit("/", 1)[-1])
        self.processes.append(proc)
        if ready:
            ready_file = self.host(ready)
            assert wait_for(ready_file.exists, ready_seconds), f"{program} did not get ready"
            ready_file.unlink()
        return proc

    # --- the tool ------------------------------------------------------------
    def run(self, *args, locale: str = DEFAULT_LOCALE, env: dict | None = None, full_exit_code: bool = False,
            stdout=None, timeout: float = RUN_LIMIT) -> Result:
        """Runs fbsweep.exe with ARGS (a list: nothing is globbed) on the machine
        as it stands, to its end. With full_exit_code the exit code is read
        through cmd, whole; otherwise it is the low byte Wine hands to Linux.
        stdout may name another host file (such as /dev/full)."""
        run_env = {"FBSWEEP_PROBE_REPORT": PROBE_REPORT, **(env or {})}
        if not full_exit_code:
            if stdout is None:
                return self.wine(self.build.exe, *args, locale=locale, env=run_env, timeout=timeout)
            return self._run_to(stdout, args, locale, run_env, timeout)
        # A batch file holds the command line as written: an argument passed
        # to `cmd /c` would reach it with its quotes escaped as \", which cmd
        # does not undo.
        assert all(str(a).isascii() for a in args), "cmd reads a batch file in the OEM code page: ASCII only"
        batch, code_file = self.host(r"C:\fbsweep-run.cmd"), self.host(r"C:\fbsweep-exit.txt")
        code_file.unlink(missing_ok=True)
        line = " ".join(_cmd_quote(a) for a in [self.prefix.windows(self.build.exe), *args]).replace("%", "%%")
        # The redirection comes first: "echo 2>file" would redirect standard error.
        batch.write_bytes(f"@{line}\r\n@>C:\\fbsweep-exit.txt echo %errorlevel%\r\n".encode("ascii"))
        try:
            r = self.wine("cmd", "/c", r"C:\fbsweep-run.cmd", locale=locale, env=run_env, timeout=timeout)
            text = code_file.read_text().strip() if code_file.exists() else ""
        finally:
            batch.unlink(missing_ok=True)
            code_file.unlink(missing_ok=True)
        assert text.lstrip("-").isdigit(), f"no exit code from cmd: {text!r}"
        return Result(list(args), int(text), r.out, r.err)

    def _run_to(self, stdout_path, args, locale, env, timeout) -> Result:
        full_env = {**self.prefix.env, "LC_ALL": locale, **env}
        with open(stdout_path, "wb") as out, tempfile.TemporaryFile(dir=self.tmp) as err:
            proc = subprocess.Popen([self.build.wine, str(self.build.exe), *args], stdin=subprocess.DEVNULL,
                                    stdout=out, stderr=err, env=full_env, cwd=self.tmp)
            rc = proc.wait(timeout=timeout)
            err.seek(0)
            return Result(list(args), rc, b"", err.read())

    def start_tool(self, *args, locale: str = DEFAULT_LOCALE, out: Path, err: Path) -> subprocess.Popen:
        """Starts fbsweep.exe and leaves it running; its output to the files."""
        full_env = {**self.prefix.env, "LC_ALL": locale, "FBSWEEP_PROBE_REPORT": PROBE_REPORT}
        with open(out, "wb") as o, open(err, "wb") as e:
            popen = subprocess.Popen([self.build.wine, str(self.build.exe), *args], stdin=subprocess.DEVNULL,
                                     stdout=o, stderr=e, env=full_env, cwd=self.tmp)
        self.processes.append(FixtureProcess(popen, "fbsweep.exe"))
        return popen

    # --- state -----------------------------------------------------------------
    def snapshot(self) -> machine_state.Snapshot:
        """Every entry under both Program Files roots (files with size and time)."""
        return machine_state.program_files(self.prefix.path / "drive_c")

    def state(self) -> machine_state.State:
        """The whole machine: every file of the prefix with its time and
        content, both registry views of HKLM, HKCU, the prefix's processes."""
        return machine_state.whole_machine(self)


def _cmd_quote(arg: str) -> str:
    arg = str(arg)
    if arg and not any(c in arg for c in ' \t&|<>^()"'):
        return arg
    assert '"' not in arg, "cmd cannot pass a double quote through"
    return f'"{arg}"'
