"""A folder that holds a fbsweep.hold is left entirely alone by a run: its
files, its uninstaller and its running server stay, and the preview and
the report list it as held. Under Wine every file is owned by the run's
own account, so the hold always counts here; a hold another account made
is shown on the fake (tests/unit)."""
import json

from checks import report_disagreements, stamp_of
from installations import add_uninstaller
from machine_state import tree
from wine_machine import Machine

LIFE = "--sleep=600000"  # outlives the invocations on a slow machine
FIREBIRD = r"C:\Program Files\Firebird"


def test_a_held_installation_and_retired_folder_are_untouched_and_listed(machine: Machine, fixture_exe):
    rt = rf"{FIREBIRD}\Firebird_RT_30"
    old = rf"{FIREBIRD}\Firebird_25_OLD{stamp_of(-90)}_093000"
    machine.mkdir(r"C:\fbsweep-fixtures")
    add_uninstaller(machine, fixture_exe("uninstaller.exe"), rt, "unins000", "fbclient.dll")
    machine.write(rf"{rt}\fbclient.dll", "cliente")
    machine.copy(fixture_exe("sleeper.exe"), rf"{rt}\firebird.exe")
    machine.write(rf"{rt}\data\LOJA.FDB", "banco da loja")
    machine.write(rf"{rt}\FBSWEEP.HOLD", "")
    machine.write(rf"{old}\data\VENDAS.FDB", "vendas")
    machine.write(rf"{old}\fbsweep.hold", "")
    server = machine.start(rf"{rt}\firebird.exe", "--service", LIFE, ready=r"C:\fbsweep-fixtures\held")
    before = {folder: tree(machine.host(folder)) for folder in (rt, old)}

    preview = machine.run("--plan", "--json")
    run = machine.run("--json")

    assert preview.exit_code == 4, preview.stderr[-1500:]  # the held server remains for a person
    assert report_disagreements(preview.out, preview.stderr, "plan", 4) == []
    assert "[PLANEJADO] Executar" not in preview.stderr
    assert "[PLANEJADO] Excluir" not in preview.stderr
    assert run.exit_code == 0, run.stderr[-1500:]
    for folder in (rt, old):
        assert tree(machine.host(folder)) == before[folder], f"{folder} changed"
    assert server.running, "the held folder's server was ended"
    for doc in (json.loads(preview.stdout), json.loads(run.stdout)):
        held = sorted((r["path"].lower(), r["holdFile"].lower()) for r in doc["remains"] if r["kind"] == "heldFolder")
        assert ((rt + "\\").lower(), rf"{rt}\fbsweep.hold".lower()) in held, held
        assert ((old + "\\").lower(), rf"{old}\fbsweep.hold".lower()) in held, held
        assert doc["processesEnded"] == []
        assert all(d["deleteFrom"] is None for d in doc["databases"]), doc["databases"]
        assert [r for r in doc["remains"] if r["kind"] == "ignoredHold"] == []
    # A plain run's console: the run's own lines, the hold said on standard error.
    plain = machine.run()
    assert plain.exit_code == 0
    assert "mantida por" not in plain.stdout
    assert "mantida por" in plain.stderr
    assert server.running
