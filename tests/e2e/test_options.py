"""The operator's options: help, version, usage errors, the preview, the
JSON report and the log, on one machine: a registered server whose service
runs, a "_RT_" installation whose data survives its uninstaller, and a folder
retired 90 days ago.

The invocations run once, in order, as an operator would: the read-only ones
(which must leave the whole machine as it was), then a run with --json and
--log, then --plan again. The tests check what each of them did."""
import datetime
import re
import struct
import subprocess
import types
from pathlib import Path

import pytest

from checks import assert_text, is_data_line, own_lines, report_disagreements, stamp_of
from installations import FB25, add_uninstaller
from wine_machine import FIREBIRD_INSTANCES, Machine

RT = r"C:\Program Files (x86)\Firebird\Firebird_RT_30"
RTW = r"C:\PROGRAM FILES (X86)\FIREBIRD\FIREBIRD_RT_30"
OLD90 = f"Firebird_25_OLD{stamp_of(-90)}_093000"
LOG = r"C:\fbsweep-logs\turno 1\fbsweep.log"
pytestmark = pytest.mark.whole_machine
# A switch after --log is never taken as its file: each of these once ran a
# whole removal with a log named after the switch.
LOG_SWITCHES = [("--log", "--plan"), ("--log", "/N"), ("--log", "--json")]
READ_ONLY = [("--help",), ("/?",), ("--version",), ("--plna",), ("--plan", "--plan"), *LOG_SWITCHES,
             ("--plan", "--json"), ("--plan",)]


@pytest.fixture(scope="module")
def operator(prefix, fixture_exe, tmp_path_factory):
    m = Machine(prefix, tmp_path_factory.mktemp("options"))
    m.reset()
    try:
        m.write(rf"{FB25}\bin\fbclient.dll")
        m.copy(fixture_exe("sleeper.exe"), rf"{FB25}\bin\fbserver.exe")
        m.copy(fixture_exe("instsvc.exe"), rf"{FB25}\bin\instsvc.exe")
        add_uninstaller(m, fixture_exe("uninstaller.exe"), FB25, "unins000", r"bin\fbclient.dll", r"bin\fbserver.exe",
                        r"bin\instsvc.exe", f"reg {FIREBIRD_INSTANCES}|DefaultInstance")
        m.reg_add(FIREBIRD_INSTANCES, "DefaultInstance", FB25 + "\\", view=64)
        m.write(rf"{RT}\fbclient.dll")
        add_uninstaller(m, fixture_exe("uninstaller.exe"), RT, "unins000", "fbclient.dll")
        m.write(rf"{RT}\data\LOJA.FDB", "banco de dados")
        m.write(rf"C:\Program Files\Firebird\{OLD90}\data\BANCO.FDB", "y")
        m.mkdir(r"C:\fbsweep-fixtures")
        server = m.start(rf"{FB25}\bin\fbserver.exe", "--service", ready=r"C:\fbsweep-fixtures\ready")

        o = types.SimpleNamespace(machine=m, server=server)
        prefix.settle()
        o.state_before = m.state()
        o.read_only = {args: m.run(*args) for args in READ_ONLY}
        o.state_after = m.state()
        o.run = m.run("--json", "--log", LOG)
        o.plan_after = m.run("--plan", "--log", LOG)
        o.fb25_left = m.host(FB25).exists()
        o.old90_left = m.host(rf"C:\Program Files\Firebird\{OLD90}").exists()
        o.server_running = server.running
        log = m.host(LOG)
        o.log = log.read_bytes() if log.exists() else None
        yield o
    finally:
        m.cleanup()


@pytest.mark.parametrize("option", ["--help", "/?"])
def test_help_prints_the_usage_and_exits_0(operator, option):
    r = operator.read_only[(option,)]
    assert r.exit_code == 0
    assert r.stdout.startswith("Uso: "), r.stdout[:200]
    assert r.err == b""


def test_version_prints_the_file_version_of_the_exe_resource(operator):
    strings = subprocess.run(["strings", "-el", str(operator.machine.build.exe)], capture_output=True,
                             text=True).stdout.splitlines()
    version = strings[strings.index("FileVersion") + 1]
    r = operator.read_only[("--version",)]
    assert r.exit_code == 0
    assert_text(r.stdout, f"fbsweep {version}\r\n")
    # The commit's version as the repository gives it (the newest recorded
    # release, the commits since it, the commit): the exe is this commit's.
    root = Path(__file__).resolve().parents[2]
    given = subprocess.run(["cmake", f"-DSOURCE_DIR={root}", "-P", str(root / "cmake/BuildVersion.cmake")],
                           capture_output=True, text=True, check=True).stdout.split()[0]
    assert version == given, f"the exe says {version}, the repository {given}: build it again"
    # The resource's four numbers begin the text.
    image = operator.machine.build.exe.read_bytes()
    # VS_FIXEDFILEINFO's signature, after the resource's key (the code that
    # checks the signature holds the same four bytes).
    at = image.find(struct.pack("<I", 0xFEEF04BD), image.find("VS_VERSION_INFO".encode("utf-16-le")))
    assert at > 0, "no fixed version information"
    ms, ls = struct.unpack_from("<II", image, at + 8)
    numbers = f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"
    assert re.match(rf"{re.escape(numbers)}($|-)", version), f"the resource's numbers {numbers}, its text {version}"


def test_unknown_argument_is_a_usage_error_named_on_one_line(operator):
    r = operator.read_only[("--plna",)]
    assert r.exit_code == 2
    assert r.out == b""
    assert r.err.count(b"\n") == 1 and b"--plna" in r.err, r.stderr


def test_repeated_option_is_a_usage_error(operator):
    assert operator.read_only[("--plan", "--plan")].exit_code == 2


@pytest.mark.parametrize("args", LOG_SWITCHES, ids=" ".join)
def test_a_switch_after_log_is_a_usage_error_not_its_file(operator, args):
    r = operator.read_only[args]
    assert r.exit_code == 2
    assert r.out == b""
    assert r.err.count(b"\n") == 1 and f"--log={args[1]}".encode() in r.err, r.stderr
    # No log file in the tool's working folder either, outside the prefix
    # ("/N" would land at the root of the host, shared with everything else).
    if not args[1].startswith("/"):
        assert not (operator.machine.tmp / args[1]).exists()


def test_previews_help_version_and_usage_errors_leave_the_whole_machine_as_it_was(operator):
    # Every file with its content and time, both registry views of HKLM and
    # HKCU, the prefix's processes.
    assert operator.read_only[("--plan", "--json")].exit_code == 3
    plan = operator.read_only[("--plan",)]
    assert plan.exit_code == 3
    assert plan.err == b"", f"--plan wrote to standard error: {plan.stderr[:300]!r}"
    changed = operator.state_before.changes(operator.state_after)
    assert not changed, f"the machine changed: {changed}"


def test_plan_announces_the_service_stop_uninstallers_retire_name_purge_and_server_end(operator):
    lines = operator.read_only[("--plan",)].stdout.replace("\r", "").splitlines()
    for want in [
        r"[PLANEJADO] Parar o serviço Firebird: C:\PROGRAM FILES\FIREBIRD\FIREBIRD_2_5\bin\instsvc.exe stop",
        r'[PLANEJADO] Executar "C:\PROGRAM FILES\FIREBIRD\FIREBIRD_2_5\unins000.exe" '
        r"/SILENT /SUPPRESSMSGBOXES /NORESTART (a prévia supõe que ele não remove nada)",
        rf'[PLANEJADO] Executar "{RTW}\unins000.exe" /SILENT /SUPPRESSMSGBOXES /NORESTART '
        r"(a prévia supõe que ele não remove nada)",
        rf"[PLANEJADO] Excluir arquivo {RTW}\fbclient.dll",
        rf"[PLANEJADO] Excluir pasta C:\PROGRAM FILES\FIREBIRD\{OLD90.upper()}",
    ]:
        assert want in lines, f"the preview does not say: {want}"
    retire = [line for line in lines if line.startswith(f"[PLANEJADO] Renomear {RTW} para ")]
    assert len(retire) == 1 and re.fullmatch(re.escape(f"[PLANEJADO] Renomear {RTW} para {RTW}_OLD") + r"\d{6}_\d{6}",
                                             retire[0]), f"the preview does not show the retire name: {retire}"
    assert any(re.fullmatch(r"\[PLANEJADO\] Finalizar processo fbserver\.exe \(PID \d+\)", line) for line in lines), \
        "the preview does not end the server"
    # The summary closes the preview's own lines; what would remain follows it.
    own = [line for line in lines if not line.startswith("[PLANEJADO] Permanece ")]
    assert re.fullmatch(r"\[PLANEJADO\] Resumo: \d+ alterações previstas; nada foi alterado\.", own[-1]), \
        f"no closing summary: {own[-1]}"


def test_run_after_the_plan_does_what_it_announced(operator):
    assert operator.run.exit_code == 0
    assert own_lines(operator.run.stderr) == own_lines(operator.read_only[("--plan",)].stdout)
    assert not operator.fb25_left, "the registered installation is still there"
    assert not operator.old90_left, "the old retired folder is still there"
    assert not operator.server_running, "the server process still runs"


@pytest.mark.parametrize("mode, code", [("plan", 3), ("run", 0)])
def test_json_report_validates_and_agrees_with_the_console(operator, mode, code):
    r = operator.read_only[("--plan", "--json")] if mode == "plan" else operator.run
    assert report_disagreements(r.out, r.stderr, mode, code) == []
    if mode == "run":
        assert '"endedInTime": true' in r.stdout, "the run's report has no uninstaller that ended in time"


def test_plan_after_the_run_exits_0_nothing_left(operator):
    r = operator.plan_after
    assert r.exit_code == 0, r.stdout[:600]
    lines = r.stdout.replace("\r", "").splitlines()
    # What the retired folder keeps follows, with the day a run deletes it.
    assert [line for line in lines if not is_data_line(line)][-1:] == ["[PLANEJADO] Nenhuma alteração prevista."]
    day = (datetime.date.today() + datetime.timedelta(days=61)).isoformat()
    assert [line for line in lines if is_data_line(line) and line.endswith(f" a partir de {day}")
            and "\\DATA\\LOJA.FDB" in line.upper()], lines


def test_log_appends_both_invocations_with_utc_times_and_exit_codes(operator):
    # Both invocations' lines, each after its UTC time, a closing line with
    # the exit code after each, CR LF throughout, its folder created.
    assert operator.log is not None, f"no log at {LOG}"
    text = operator.log.decode("utf-8", "surrogateescape")
    assert text.endswith("\r\n")
    lines = text[:-2].split("\r\n")
    stamped = [re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ (.*)", line) for line in lines]
    assert all(stamped), f"log lines without a UTC time or CR LF: {[l for l, s in zip(lines, stamped) if not s]}"
    want = (operator.run.stderr.replace("\r", "").splitlines() + ["Fim, código de saída 0"]
            + operator.plan_after.stdout.replace("\r", "").splitlines() + ["Fim, código de saída 0"])
    assert [s.group(1) for s in stamped] == want
