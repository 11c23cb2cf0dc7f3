"""The fleet: reports that land on a share (--report), the log in the form
Configuration Manager's log viewers read (--cmtrace), and fbsweep-fleet
turning a folder of reports from real runs into one page and one CSV.

The invocations run once, in order, as machines of a shop would over a day:
previews before the run, the run, previews after it, and reports that
cannot be written (a missing share, a read-only one). Every machine is this
one prefix under another computer name. The tests check what each of them
left behind."""
import csv
import datetime
import html.parser
import json
import os
import pty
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
HISTORY = r"C:\fbsweep-logs\summary\history.csv"
# Hand-written reports of version 4, until a run writes them here: a retire
# that keeps databases, a run that deleted some (and could not delete one)
# and a preview of a folder whose day has come.
WITH_DATABASES = ("CAIXA-01.json", "CAIXA-02.json")
STATES = ("needsPerson", "otherMachine", "futureDated", "failed", "unreadable", "couldNotLook", "neverLooked", "stale",
          "pending", "busy", "clean")
HISTORY_SO_FAR = "data_utc," + ",".join(STATES) + "\r\n" + "".join(
    f"2026-12-{day:02d}T18:00:00Z,{max(0, 30 - 3 * day)},0,0,{day % 3},1,0,0,{max(0, 8 - day)},{max(0, 60 - 5 * day)},"
    f"{day % 2},{min(100, 8 * day)}\r\n" for day in range(1, 15))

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
        now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
        for name in WITH_DATABASES:
            report = json.loads((ROOT / "tests" / "fleet" / "reports" / name).read_bytes())
            report["startedUtc"] = report["endedUtc"] = now
            (o.share / name).write_text(json.dumps(report, indent=2), encoding="utf-8")
        o.reports = {p.name: p.read_bytes() for p in o.share.iterdir()}

        fleet_exe = m.build.build_dir / "fbsweep-fleet.exe"
        assert fleet_exe.is_file(), f"no {fleet_exe} (build the Windows preset)"
        o.fleet_exe = fleet_exe
        m.mkdir(OUT)
        # Two weeks of the campaign so far, for the page's history chart.
        m.write(HISTORY, HISTORY_SO_FAR)
        o.summary = m.wine(fleet_exe, SHARE, "--html", rf"{OUT}\fleet.html", "--csv", rf"{OUT}\fleet.csv",
                           "--history", HISTORY, "--databases-csv", rf"{OUT}\bancos.csv")
        o.html = m.host(rf"{OUT}\fleet.html")
        o.csv = m.host(rf"{OUT}\fleet.csv")
        o.databases_csv = m.host(rf"{OUT}\bancos.csv")
        o.history = m.host(HISTORY)
        o.outputs = sorted(p.name for p in m.host(OUT).iterdir())
        # A page name on the share that leads elsewhere is refused.
        m.write(r"C:\fbsweep-logs\precious-3.txt", PRECIOUS)
        m.symlink(rf"{OUT}\linked.html", r"C:\fbsweep-logs\precious-3.txt")
        o.linked_page = m.wine(fleet_exe, SHARE, "--html", rf"{OUT}\linked.html", "--csv", rf"{OUT}\again.csv")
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
    assert sorted(fleet.reports) == ["CAIXA-01.json", "CAIXA-02.json", "LOJA-01-depois.json", "LOJA-01.json",
                                     "LOJA-02.json", "LOJA-03.json", "LOJA-04.json", "QUEBRADO.json"]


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
        rows = list(csv.DictReader(f, delimiter=";"))
    by_machine = {row["maquina"].upper(): row for row in rows if row["estado"] != "unreadable"}
    expected = {"LOJA-01": ("LOJA-01-depois.json", "clean"), "LOJA-02": ("LOJA-02.json", "pending"),
                "LOJA-03": ("LOJA-03.json", "clean"), "LOJA-04": ("LOJA-04.json", "clean"),
                "CAIXA-01": ("CAIXA-01.json", "clean"), "CAIXA-02": ("CAIXA-02.json", "pending")}
    assert sorted(by_machine) == sorted(expected)
    for machine, (file, state) in expected.items():
        row = by_machine[machine]
        doc = json.loads(fleet.reports[file])
        assert (row["arquivo"], row["estado"]) == (file, state), row
        assert (row["maquina"], row["modo"], row["codigo_saida"], row["ultimo_relatorio_utc"]) == \
            (doc["machine"], doc["mode"], str(doc["exitCode"]), doc["endedUtc"])
        # Read through the handle that read the report: here the prefix's own
        # user, not a computer account, so it vouches for nothing.
        assert row["dono_do_arquivo"] and not row["dono_do_arquivo"].endswith("$"), row
    # What the run removed is in its row; the preview's row names what it would.
    assert "desinstalador C:\\PROGRAM FILES (X86)\\FIREBIRD\\FIREBIRD_RT_30\\unins000.exe" in \
        by_machine["LOJA-03"]["removido"]
    assert "pasta renomeada para " in by_machine["LOJA-02"]["removido"]
    broken = [row for row in rows if row["estado"] == "unreadable"]
    assert [(row["arquivo"], row["maquina"]) for row in broken] == [("QUEBRADO.json", "")]
    assert broken[0]["motivo"].startswith("n\u00e3o \u00e9 JSON v\u00e1lido")
    # Those that need attention first: the unreadable file, then the pending ones.
    assert [row["estado"] for row in rows] == ["unreadable", "pending", "pending", "clean", "clean", "clean", "clean"]


def test_fleet_outputs_are_put_in_place_whole_and_never_through_a_link(fleet):
    assert fleet.outputs == ["bancos.csv", "fleet.csv", "fleet.html", "history.csv"]
    r = fleet.linked_page
    assert r.exit_code == 1, r.stderr
    assert f"n\u00e3o foi poss\u00edvel gravar {OUT}\\linked.html" in r.stderr, r.stderr
    assert fleet.machine.host(r"C:\fbsweep-logs\precious-3.txt").read_bytes() == PRECIOUS.encode()
    assert fleet.machine.host(rf"{OUT}\linked.html").is_symlink()
    # The table is written all the same, and no temporary file is left.
    assert sorted(p.name for p in fleet.machine.host(OUT).iterdir()) == \
        ["again.csv", "bancos.csv", "fleet.csv", "fleet.html", "history.csv", "linked.html"]


def test_fleet_history_gains_this_page_and_keeps_the_days_before(fleet):
    lines = fleet.history.read_bytes().decode("utf-8").split("\r\n")
    assert lines[:15] == HISTORY_SO_FAR.split("\r\n")[:15]
    assert lines[-1] == ""
    today = lines[-2].split(",")
    assert re.fullmatch(r"20[0-9]{2}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z", today[0])
    assert dict(zip(STATES, map(int, today[1:]))) == \
        dict.fromkeys(STATES, 0) | {"unreadable": 1, "pending": 2, "clean": 4}


def day_after_stamp(path, days=61):
    """The first day a run deletes a folder retired under `path`'s stamp."""
    stamp = re.search(r"_OLD([0-9]{2})([0-9]{2})([0-9]{2})_", path)
    day, month, year = (int(g) for g in stamp.groups())
    return (datetime.date(2000 + year, month, day) + datetime.timedelta(days=days)).isoformat()


def table_rows(fragment):
    """The body rows of the tables in `fragment`, each a list of its cells'
    texts, as a browser lays them out: end tags the page leaves out are
    inferred, and a cell spanning rows stands in each of them."""
    class Reader(html.parser.HTMLParser):
        def __init__(self):
            super().__init__(convert_charrefs=True)
            self.rows, self.cell, self.head = [], None, False

        def handle_starttag(self, tag, attrs):
            if tag in ("thead", "tbody"):
                self.head = tag == "thead"
            elif tag == "tr" and not self.head:
                self.rows.append([])
            elif tag == "td" and not self.head:
                self.cell = [int(dict(attrs).get("rowspan") or 1), ""]
                self.rows[-1].append(self.cell)

        def handle_endtag(self, tag):
            if tag in ("td", "tr", "table"):
                self.cell = None

        def handle_data(self, data):
            if self.cell is not None:
                self.cell[1] += data

    reader = Reader()
    reader.feed(fragment)
    laid, spans = [], {}  # column -> [rows still to span, text]
    for cells in reader.rows:
        row, given = [], iter(cells)
        while True:
            column = len(row)
            if spans.get(column, [0])[0] > 0:
                spans[column][0] -= 1
                row.append(spans[column][1])
                continue
            cell = next(given, None)
            if cell is None:
                break
            text = cell[1].strip("\n")  # the line end after a row's last cell
            if cell[0] > 1:
                spans[column] = [cell[0] - 1, text]
            row.append(text)
        laid.append(row)
    return laid


def test_fleet_page_shows_the_databases_a_run_will_delete_and_those_it_deleted(fleet):
    """All three stages from reports: a retire that keeps databases with
    their day, a preview once the day has come, and a run that deleted them
    (one it could not delete never reads as deleted). The machines the tool
    really ran on keep the database of the folder they retired (or, in a
    preview, would retire)."""
    page = fleet.html.read_bytes().decode("utf-8")
    assert ("Bancos de dados em pastas retiradas: <b>8</b> a excluir (1 com a data j\u00e1 vencida), <b>1</b> "
            "exclu\u00eddos, <b>1</b> n\u00e3o exclu\u00eddos") in page
    will = page.split("<h2>Bancos de dados que uma execu\u00e7\u00e3o vai excluir: 8</h2>", 1)[1]
    will, done = will.split("que uma execu\u00e7\u00e3o excluiu: 1 (n\u00e3o exclu\u00eddos: 1)</h2>", 1)
    done = done.split("<h2>", 1)[0]
    rt25 = "C:\\PROGRAM FILES (X86)\\FIREBIRD\\FIREBIRD_RT_25_OLD"
    rt30 = "C:\\PROGRAM FILES (X86)\\FIREBIRD\\FIREBIRD_RT_30_OLD151226_081539\\"
    # Machine, folder and file, kind, size, state, day: the files of one
    # folder share its machine's and folder's cells.
    listed = [(r[0], r[1] + r[2], r[5], r[6]) for r in table_rows(will)]
    rows = [r for r in listed if r[0].startswith("CAIXA-")]
    real = [r for r in listed if not r[0].startswith("CAIXA-")]
    retired = r"C:\\PROGRAM FILES \(X86\)\\FIREBIRD\\FIREBIRD_RT_30_OLD[0-9]{6}_[0-9]{6}\\data\\LOJA\.FDB"
    assert sorted(r[0] for r in real) == ["LOJA-02", "LOJA-03", "LOJA-04", "loja-01"], real
    for machine, path, state, day in real:
        assert re.fullmatch(retired, path) and state == "mantido" and day == day_after_stamp(path), (machine, path)
    assert rows == [
        ("CAIXA-02", rt25 + "011026_090000\\LOJA.FDB", "seria exclu\u00eddo (pr\u00e9via)", "2026-12-01 (vencida)"),
        ("CAIXA-01", rt30 + "DADOS\\LOJA.FBK", "mantido", "2027-02-14"),
        ("CAIXA-01", rt30 + "DADOS\\LOJA.FDB", "mantido", "2027-02-14"),
        ("CAIXA-02", rt30 + "LOJA.FDB", "mantido", "2027-02-14")], will
    deleted = [(r[0], r[1] + r[2], r[5]) for r in table_rows(done)]
    assert deleted == [("CAIXA-01", rt25 + "160926_101500\\ESTOQUE.GDB", "N\u00c3O exclu\u00eddo (falhou)"),
                       ("CAIXA-01", rt25 + "160926_101500\\LOJA.FDB", "exclu\u00eddo")], done
    # The same rows in their own CSV, read back as a spreadsheet would.
    with open(fleet.databases_csv, encoding="utf-8-sig", newline="") as f:
        table = list(csv.DictReader(f, delimiter=";"))
    assert [(r["maquina"], r["caminho"], r["estado"], r["lista"]) for r in table if r["maquina"] in
            ("CAIXA-01", "CAIXA-02")] == \
        [(m, p, s, "willDelete") for (m, p, _, _), s in zip(rows, ("wouldBeDeleted", "kept", "kept", "kept"))] + \
        [(m, p, s, "deletedByRun") for (m, p, _), s in zip(deleted, ("notDeleted", "deleted"))] + \
        [("CAIXA-02", "C:\\PROGRAM FILES (X86)\\FIREBIRD\\FIREBIRD_RT_40\\MATRIZ.FDB", "kept", "noDeleteDate")]
    assert len(table) == len(listed) + 3
    reports = {row["arquivo"]: json.loads(fleet.reports[row["arquivo"]]) for row in table}
    for row in table:
        listed = next(d for d in reports[row["arquivo"]]["databases"] if d["path"] == row["caminho"])
        assert (row["tamanho_bytes"], row["exclusao_a_partir_de"], row["tipo"]) == \
            (str(listed["size"]), listed["deleteFrom"] or "", listed["kind"]), row


def on_console(m, *args, locale="pt_BR.UTF-8"):
    """What a person at a console sees of `wine ARGS...`: its output on a
    terminal (Wine gives the program a console there), wrapped lines joined
    and the terminal's control sequences taken out."""
    master, slave = pty.openpty()
    proc = subprocess.Popen([m.build.wine, *map(str, args)], stdin=slave, stdout=slave, stderr=slave,
                            env=dict(m.prefix.env, LC_ALL=locale), cwd=m.tmp)
    os.close(slave)
    raw = b""
    try:
        while chunk := os.read(master, 65536):
            raw += chunk
    except OSError:  # the terminal closes with the program
        pass
    finally:
        os.close(master)
    assert proc.wait(timeout=120) == 0, raw
    text = re.sub(rb"\x1b\[(\d*)C", lambda g: b" " * int(g.group(1) or 1), raw)
    text = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", text)
    return text.replace(b"\r", b"").replace(b"\n", b"").decode("utf-8", "replace")


def test_fleet_console_line_shows_its_accents_on_a_console(fleet):
    seen = on_console(fleet.machine, fleet.fleet_exe, SHARE, "--html", rf"{OUT}\console.html", "--csv",
                      rf"{OUT}\console.csv")
    assert "Relat\u00f3rio ileg\u00edvel: 1; N\u00e3o p\u00f4de verificar: 0" in seen, seen
    assert "\u00c3" not in seen, seen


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
    assert "<script" not in page
    # What needs someone first, in the open, then the databases a run will
    # delete; the work under way and the clean machines in closed sections.
    attention, rest = page.split("<h2>Bancos de dados que", 1)
    databases, rest = rest.split("<details>", 1)
    assert attention.split("<tbody>", 1)[1].count("<tr>") == 1 and "QUEBRADO.json" in attention
    working, clean = rest.split("<details>", 1)
    assert "LOJA-02" in working and "CAIXA-02" in working and working.split("<tbody>", 1)[1].count("<tr>") == 2
    assert "Limpas: 4</summary>" in clean
    for name in ("loja-01", "LOJA-03", "LOJA-04", "CAIXA-01"):  # LOJA-01's newer report names it in lower case
        assert name in clean and name.upper() not in (attention + working).upper()
    assert "CAIXA-01" in databases and "LOJA-03" in databases and "LOJA-05" not in databases
    assert 'class="history"' in page and page.count("<polyline") >= 3

    shot = ROOT / "build" / "e2e" / "fleet-summary.png"
    shot.unlink(missing_ok=True)
    r = chromium("--hide-scrollbars", f"--screenshot={shot}", "--window-size=1600,900", url, tmp=fleet.machine.tmp)
    assert r.returncode == 0, r.stderr[-2000:]
    assert shot.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert shot.stat().st_size > 20_000  # a page with text and a chart, not a blank one


def test_fleet_page_of_a_hundred_thousand_machines_opens_and_leads_with_what_needs_someone(fleet, tmp_path):
    # Made by the native build: Wine takes minutes to open 100,000 files one
    # by one (bench/fleet_bench.sh measures the Windows build); the page is
    # the same bytes either way.
    program = ROOT / "build" / "host" / "fbsweep-fleet"
    if not program.is_file():
        pytest.skip(f"no {program} (build the host preset)")
    share = tmp_path / "share-100k"
    # A few thousand machines with a retired folder of three databases each.
    subprocess.run(["/usr/bin/python3", str(ROOT / "bench" / "fleet_share.py"), "honest", str(share), "100000", "3000"],
                   check=True)
    page_file, table = tmp_path / "fleet-100k.html", tmp_path / "fleet-100k.csv"
    try:
        r = subprocess.run([program, share, "--html", page_file, "--csv", table, "--now", "2026-12-15T12:00:00Z"],
                           capture_output=True, timeout=240)
    finally:
        shutil.rmtree(share, ignore_errors=True)
    assert r.returncode == 0, r.stderr
    assert r.stdout.decode().startswith("100000 arquivo(s), 100000 linha(s): Precisa de uma pessoa: 2000;"), r.stdout
    # No larger than the page of such a share was before it listed databases.
    assert page_file.stat().st_size < 4_050_000, page_file.stat().st_size
    dom = chromium("--dump-dom", page_file.resolve().as_uri(), tmp=fleet.machine.tmp)
    assert dom.returncode == 0, dom.stderr[-2000:]
    page = dom.stdout.decode("utf-8")
    attention, rest = page.split("<h2>Bancos de dados que", 1)
    databases, rest = rest.split("<details>", 1)
    # The 7,000 machines that need someone (a server, a failure, a cut-short
    # report, a clock ahead, a search that did not finish, no report for a
    # month) in the open; the 91,000 clean ones only named in a closed section.
    assert attention.split("<tbody>", 1)[1].count("<tr>") == 7000
    assert "Limpas: 91000</summary>" in rest and "CAIXA-000000" in rest and "CAIXA-000000" not in attention
    # Every database of those folders, a row each, soonest first.
    listed = table_rows(databases)
    assert len(listed) == 9000 and all(row[0].startswith("CAIXA-") for row in listed)
    days = [row[6][:10] for row in listed]
    assert days[:8100] == sorted(days[:8100])
    with open(table, encoding="utf-8-sig", newline="") as f:
        assert sum(1 for _ in csv.DictReader(f, delimiter=";")) == 100000
