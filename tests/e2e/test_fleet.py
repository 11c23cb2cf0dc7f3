"""The fleet: reports that land on a share (--report), the log in the form
Configuration Manager's log viewers read (--cmtrace), and fbsweep-fleet
turning a folder of reports from real runs into one page and one CSV.

The invocations run once, in order, as machines of a shop would over a day:
previews before the run, the run, previews after it, and reports that
cannot be written (a missing share, a read-only one). Every machine is this
one prefix under another computer name. The tests check what each of them
left behind."""
import csv
import json
import re
import shutil
import subprocess
import types

import pytest

from checks import schema_errors
from installations import add_uninstaller
from wine_machine import ROOT, Machine

SHARE = r"C:\fbsweep-logs\share"
OUT = r"C:\fbsweep-logs\summary"
LOG = r"C:\fbsweep-logs\cm.log"
RT = r"C:\Program Files (x86)\Firebird\Firebird_RT_30"
MISSING = r"\\nosuch\fbsweep$\LOJA-05.json"
READ_ONLY = r"C:\fbsweep-logs\read-only"
LINKED = r"C:\fbsweep-logs\linked"
PRECIOUS = "dados de outra pessoa\r\n"
NOW_SAID = "fbsweep: n\u00e3o foi poss\u00edvel gravar o relat\u00f3rio "

CMTRACE = re.compile(r'<!\[LOG\[(.*)\]LOG\]!><time="([^"]*)" date="([^"]*)" component="([^"]*)" '
                     r'context="([^"]*)" type="([^"]*)" thread="([^"]*)" file="([^"]*)">')


def run_as(m: Machine, computer: str, *args):
    """fbsweep.exe with ARGS as the machine COMPUTER. Wine gives a program it
    starts from Linux the host's name; one started by cmd keeps the
    environment cmd hands it."""
    line = " ".join(f'"{a}"' if " " in str(a) else str(a) for a in [m.prefix.windows(m.build.exe), *args])
    return m.wine("cmd", "/c", f"set COMPUTERNAME={computer}&& {line}")


def without_times(document: dict) -> dict:
    """A report with what differs between two invocations on the same
    machine state removed: its times, the run's stamp and the name."""
    text = json.dumps({k: v for k, v in document.items() if k not in ("startedUtc", "endedUtc", "machine")})
    return json.loads(re.sub(r"_OLD[0-9]{6}_[0-9]{6}", "_OLD<stamp>", text))


@pytest.fixture(scope="module")
def fleet(prefix, fixture_exe, tmp_path_factory):
    m = Machine(prefix, tmp_path_factory.mktemp("fleet"))
    m.reset()
    read_only = m.host(READ_ONLY)
    try:
        m.write(rf"{RT}\fbclient.dll")
        m.write(rf"{RT}\data\LOJA.FDB", "banco de dados")
        add_uninstaller(m, fixture_exe("uninstaller.exe"), RT, "unins000", "fbclient.dll")
        m.mkdir(SHARE)
        o = types.SimpleNamespace(machine=m, share=m.host(SHARE))
        o.plan_json = run_as(m, "LOJA-01", "--plan", "--json", "--report", rf"{SHARE}\LOJA-01.json")
        o.plan_alone = run_as(m, "LOJA-02", "--plan", "--report", rf"{SHARE}\LOJA-02.json")
        o.missing = run_as(m, "LOJA-05", "--plan", "--report", MISSING)
        # A share the machine may not write to: the folder is made immutable,
        # which stops even root (the prefix's owner) from creating a file.
        read_only.mkdir(parents=True)
        o.read_only = None
        if subprocess.run(["chattr", "+i", str(read_only)], capture_output=True).returncode == 0:
            o.read_only = run_as(m, "LOJA-06", "--plan", "--report", rf"{READ_ONLY}\LOJA-06.json")
        # Names on the share that lead elsewhere: refused like every file the
        # tool writes through a link, and what they lead to is never written.
        m.write(r"C:\fbsweep-logs\precious-1.txt", PRECIOUS)
        m.write(r"C:\fbsweep-logs\precious-2.txt", PRECIOUS)
        m.symlink(rf"{LINKED}\LOJA-07.json", r"C:\fbsweep-logs\precious-1.txt")
        m.hardlink(rf"{LINKED}\LOJA-08.json", r"C:\fbsweep-logs\precious-2.txt")
        o.linked = [run_as(m, name, "--plan", "--report", rf"{LINKED}\{name}.json") for name in ("LOJA-07", "LOJA-08")]
        o.run = run_as(m, "LOJA-03", "--report", rf"{SHARE}\LOJA-03.json", "--log", LOG, "--cmtrace")
        o.after = run_as(m, "LOJA-04", "--plan", "--report", rf"{SHARE}\LOJA-04.json")
        # LOJA-01 again, now clean: its newer report is the one that counts.
        o.again = run_as(m, "loja-01", "--plan", "--report", rf"{SHARE}\LOJA-01-depois.json")
        # A report cut short, as a copy that broke off would leave it.
        whole = (o.share / "LOJA-03.json").read_bytes()
        (o.share / "QUEBRADO.json").write_bytes(whole[: len(whole) // 2])
        o.reports = {p.name: p.read_bytes() for p in o.share.iterdir()}

        fleet_exe = m.build.build_dir / "fbsweep-fleet.exe"
        assert fleet_exe.is_file(), f"no {fleet_exe} (build the Windows preset)"
        m.mkdir(OUT)
        o.summary = m.wine(fleet_exe, SHARE, "--html", rf"{OUT}\fleet.html", "--csv", rf"{OUT}\fleet.csv")
        o.html = m.host(rf"{OUT}\fleet.html")
        o.csv = m.host(rf"{OUT}\fleet.csv")
        yield o
    finally:
        subprocess.run(["chattr", "-i", str(read_only)], capture_output=True)
        shutil.rmtree(read_only, ignore_errors=True)
        m.cleanup()


def test_report_file_holds_exactly_what_json_prints_and_validates(fleet):
    r = fleet.plan_json
    assert r.exit_code == 3, r.stderr
    report = (fleet.share / "LOJA-01.json").read_bytes()
    assert report == r.out
    assert schema_errors(report) == []
    assert json.loads(report)["machine"] == "LOJA-01"


def test_report_alone_keeps_the_lines_on_standard_output(fleet):
    r = fleet.plan_alone
    assert r.exit_code == 3
    assert r.err == b""
    assert "[PLANEJADO] Resumo: " in r.stdout
    report = (fleet.share / "LOJA-02.json").read_bytes()
    assert schema_errors(report) == []
    # The same machine state as the --json preview before it, times aside.
    assert without_times(json.loads(report)) == without_times(json.loads(fleet.plan_json.out))


def test_no_temporary_file_is_left_on_the_share(fleet):
    assert sorted(fleet.reports) == ["LOJA-01-depois.json", "LOJA-01.json", "LOJA-02.json", "LOJA-03.json",
                                     "LOJA-04.json", "QUEBRADO.json"]


@pytest.mark.parametrize("case", ["missing", "read_only"])
def test_a_report_that_cannot_be_written_is_said_once_and_the_run_ends_as_usual(fleet, case):
    r = getattr(fleet, case)
    if r is None:
        pytest.skip("chattr +i is not available here: no read-only share to write to")
    target = MISSING if case == "missing" else rf"{READ_ONLY}\LOJA-06.json"
    assert r.exit_code == 3
    assert "[PLANEJADO] Resumo: " in r.stdout
    lines = r.stderr.split("\r\n")
    assert len(lines) == 2 and lines[1] == "", r.stderr
    assert lines[0].startswith(NOW_SAID + target + " (erro "), r.stderr
    assert not any(fleet.machine.host(READ_ONLY).iterdir())


def test_a_link_on_the_share_is_refused_and_what_it_leads_to_left_alone(fleet):
    m = fleet.machine
    for name, r in zip(("LOJA-07", "LOJA-08"), fleet.linked):
        assert r.exit_code == 3, r.stderr
        assert "[PLANEJADO] Resumo: " in r.stdout
        said = f"fbsweep: o relat\u00f3rio {LINKED}\\{name}.json n\u00e3o foi gravado: "
        assert r.stderr.startswith(said) and r.stderr.count("\r\n") == 1, r.stderr
    for n in (1, 2):
        assert m.host(rf"C:\fbsweep-logs\precious-{n}.txt").read_bytes() == PRECIOUS.encode()
    assert m.host(rf"{LINKED}\LOJA-07.json").is_symlink()
    assert m.host(rf"{LINKED}\LOJA-08.json").stat().st_nlink == 2
    assert sorted(p.name for p in m.host(LINKED).iterdir()) == ["LOJA-07.json", "LOJA-08.json"]


def test_cmtrace_log_holds_every_line_of_the_run_in_the_viewers_form(fleet):
    assert fleet.run.exit_code == 0, fleet.run.stderr
    log = fleet.machine.host(LOG).read_bytes().decode("utf-8")
    assert log.endswith("\r\n")
    records = []
    for line in log.split("\r\n")[:-1]:
        match = CMTRACE.fullmatch(line)
        assert match, line
        records.append(match.groups())
    texts = [r[0] for r in records]
    assert texts == fleet.run.stdout.split("\r\n")[:-1] + ["Fim, c\u00f3digo de sa\u00edda 0"]
    threads = {r[6] for r in records}
    assert len(threads) == 1 and threads.pop().isdigit()
    for text, time, date, component, context, kind, _, file in records:
        assert re.fullmatch(r"([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]\.[0-9]{3}\+000", time), time
        assert re.fullmatch(r"(0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01])-20[0-9]{2}", date), date
        assert (component, context, kind, file) == ("fbsweep", "", "1", ""), text


def test_fleet_csv_says_machine_by_machine_what_the_newest_reports_say(fleet):
    assert fleet.summary.exit_code == 0, fleet.summary.stderr
    with open(fleet.csv, encoding="utf-8-sig", newline="") as f:
        rows = list(csv.DictReader(f))
    by_machine = {row["maquina"].upper(): row for row in rows if row["estado"] != "unreadable"}
    expected = {"LOJA-01": ("LOJA-01-depois.json", "clean"), "LOJA-02": ("LOJA-02.json", "pending"),
                "LOJA-03": ("LOJA-03.json", "clean"), "LOJA-04": ("LOJA-04.json", "clean")}
    assert sorted(by_machine) == sorted(expected)
    for machine, (file, state) in expected.items():
        row = by_machine[machine]
        doc = json.loads(fleet.reports[file])
        assert (row["arquivo"], row["estado"]) == (file, state), row
        assert (row["maquina"], row["modo"], row["codigo_saida"], row["ultimo_relatorio_utc"]) == \
            (doc["machine"], doc["mode"], str(doc["exitCode"]), doc["endedUtc"])
    # What the run removed is in its row; the preview's row names what it would.
    assert "desinstalador C:\\PROGRAM FILES (X86)\\FIREBIRD\\FIREBIRD_RT_30\\unins000.exe" in \
        by_machine["LOJA-03"]["removido"]
    assert "pasta renomeada para " in by_machine["LOJA-02"]["removido"]
    broken = [row for row in rows if row["estado"] == "unreadable"]
    assert [(row["arquivo"], row["maquina"]) for row in broken] == [("QUEBRADO.json", "")]
    assert broken[0]["motivo"].startswith("n\u00e3o \u00e9 JSON v\u00e1lido")
    # Those that need attention first: the unreadable file, then the pending one.
    assert [row["estado"] for row in rows] == ["unreadable", "pending", "clean", "clean", "clean"]


def chromium(*args, tmp):
    """Debian's Chromium, headless, as root, with nothing reaching the network."""
    browser = shutil.which("chromium")
    assert browser, "no chromium (run scripts/setup.sh)"
    profile = tmp / "chromium-profile"
    shutil.rmtree(profile, ignore_errors=True)
    profile.mkdir(parents=True)
    return subprocess.run([browser, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                           "--disable-background-networking", "--disable-component-update", "--disable-sync",
                           f"--user-data-dir={profile}", *args], stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=120)


def test_fleet_page_opens_in_a_real_browser_and_shows_every_row(fleet):
    url = fleet.html.resolve().as_uri()
    dom = chromium("--dump-dom", url, tmp=fleet.machine.tmp)
    assert dom.returncode == 0, dom.stderr[-2000:]
    page = dom.stdout.decode("utf-8")
    body = page.split("<tbody>", 1)[1].split("</tbody>", 1)[0]
    assert body.count("<tr>") == 5
    for name in ("LOJA-01", "LOJA-02", "LOJA-03", "LOJA-04", "QUEBRADO.json"):
        assert name in body
    assert "<script" not in page

    shot = ROOT / "build" / "e2e" / "fleet-summary.png"
    shot.unlink(missing_ok=True)
    r = chromium("--hide-scrollbars", f"--screenshot={shot}", "--window-size=1600,900", url, tmp=fleet.machine.tmp)
    assert r.returncode == 0, r.stderr[-2000:]
    assert shot.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert shot.stat().st_size > 20_000  # a page with text and a chart, not a blank one
