"""Servers the run does not remove, and the detection/remediation loop.

An empty Firebird folder under Program Files (a candidate with nothing to
do) beside two servers the run's own search never finds: a second instance
in C:\\Firebird30, registered as an auto-start service and running from its
folder (a copy of the sleeper plays the service's server process), and a
point-of-sale server started at logon from the machine's Run key, running
from C:\\PDV\\Firebird\\bin.

Detection (--plan), remediation (a run), detection again, as a fleet engine
would: both detections exit 4 and name both servers, the remediation ends
neither of them, and no round asks for the remediation."""
import json
import shutil
import types

import pytest

from checks import report_disagreements
from wine_machine import Machine

EMPTY = r"C:\Program Files\Firebird"
SECOND = r"C:\Firebird30"
SERVICE = "FirebirdServerSegunda"
SERVICE_COMMAND = rf'"{SECOND}\firebird.exe" -s Segunda'
PDV = r"C:\PDV\Firebird"
RUN_KEY = r"HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Run"
RUN_VALUE = "FirebirdPDV"
RUN_COMMAND = rf'"{PDV}\bin\fbguard.exe" -a'
LIFE = "--sleep=600000"  # outlives the three invocations on a slow machine


@pytest.fixture(scope="module")
def loop(prefix, fixture_exe, tmp_path_factory):
    m = Machine(prefix, tmp_path_factory.mktemp("servers_that_stay"))
    m.reset()
    try:
        m.mkdir(EMPTY, r"C:\fbsweep-fixtures")
        m.copy(fixture_exe("sleeper.exe"), rf"{SECOND}\firebird.exe")
        m.write(rf"{SECOND}\data\FILIAL.FDB", "banco da filial")
        m.sc_create(SERVICE, SERVICE_COMMAND, start="auto")
        m.copy(fixture_exe("sleeper.exe"), rf"{PDV}\bin\fbguard.exe")
        m.reg_add(RUN_KEY, RUN_VALUE, RUN_COMMAND, view=64)
        o = types.SimpleNamespace()
        o.second = m.start(rf"{SECOND}\firebird.exe", LIFE, ready=r"C:\fbsweep-fixtures\second")
        o.pdv = m.start(rf"{PDV}\bin\fbguard.exe", LIFE, ready=r"C:\fbsweep-fixtures\pdv")

        o.detect1 = m.run("--plan", "--json")
        o.remediate = m.run("--json")
        o.running_after_remediation = [o.second.running, o.pdv.running]
        o.detect2 = m.run("--plan")
        o.detect2_json = m.run("--plan", "--json")
        o.running_at_end = [o.second.running, o.pdv.running]
        yield o
    finally:
        m.cleanup()
        for folder in (SECOND, r"C:\PDV"):
            shutil.rmtree(m.host(folder), ignore_errors=True)


def answer(result) -> list:
    return [(item["kind"], item["server"]) for item in json.loads(result.stdout)["remains"]]


def test_detection_exits_4_and_names_both_servers_before_and_after_the_remediation(loop):
    for r in (loop.detect1, loop.detect2_json):
        assert r.exit_code == 4, r.stderr[-1500:]
        assert report_disagreements(r.out, r.stderr, "plan", 4) == []
        doc = json.loads(r.stdout)
        assert doc["remainsSearch"] == "complete" and doc["remainsFailures"] == []
        assert doc["processesEnded"] == [], "a detection plans to end a server it does not remove"
        assert answer(r) == [("service", True), ("startupEntry", True), ("runningServer", True),
                             ("runningServer", True)]
        startup = [i for i in doc["remains"] if i["kind"] == "startupEntry"][0]
        assert startup["command"] == RUN_COMMAND and startup["name"] == RUN_VALUE
        running = sorted((i["image"].lower(), i["outsideRunFolders"]) for i in doc["remains"]
                         if i["kind"] == "runningServer")
        assert running == [("fbguard.exe", True), ("firebird.exe", True)]


def test_detection_lines_say_the_servers_stay(loop):
    lines = loop.detect2.stdout.replace("\r", "").splitlines()
    assert loop.detect2.exit_code == 4
    assert "[PLANEJADO] Nenhuma alteração prevista." in lines
    assert not [line for line in lines if line.startswith("[PLANEJADO] Finalizar processo")]
    assert f"[PLANEJADO] Permanece a entrada de inicialização Run \"{RUN_VALUE}\" (registro de 64 bits): " \
           f"{RUN_COMMAND}" in lines
    kept = [line for line in lines if line.startswith("[PLANEJADO] Permanece em execução o servidor ")]
    assert len(kept) == 2, lines
    for line, folder in zip(sorted(kept), (rf"{PDV}\bin", SECOND)):
        assert f" de {folder}\\" in line and line.endswith(
            ", fora das pastas que a execução remove: não é finalizado"), line


def test_the_remediation_leaves_both_servers_running_and_says_so(loop):
    r = loop.remediate
    assert r.exit_code == 0, r.stderr[-1500:]
    assert report_disagreements(r.out, r.stderr, "run", 0) == []
    doc = json.loads(r.stdout)
    assert doc["processesEnded"] == []
    assert sorted(p["path"].lower() for p in doc["processesKept"]) == sorted(
        [rf"{PDV}\bin\fbguard.exe".lower(), rf"{SECOND}\firebird.exe".lower()])
    assert loop.running_after_remediation == [True, True]
    assert loop.running_at_end == [True, True], "a server the run does not remove was ended"
