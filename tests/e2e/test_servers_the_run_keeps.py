"""A run ends a server only when its program lies in a folder the run
uninstalls, retires or purges. Three machines as shops have them:

- a Firebird unpacked from its zip kit into Program Files\\Firebird\\Firebird_3_0
  (no uninstaller) and running: detection, remediation, detection answer
  4, 4 and 4, and the server is never ended;
- a Firebird 2.5 registered outside Program Files, its server running from
  its bin folder: the run uninstalls it from the root the registry names
  (where its uninstaller lies), ends its server, and the next preview is 0;
- a registered server in a folder whose path holds _OLD and an old date:
  the purge keeps the folder, its database and its running server."""
import json
import shutil

from checks import report_disagreements
from installations import add_uninstaller
from wine_machine import FIREBIRD_INSTANCES, Machine

LIFE = "--sleep=600000"  # outlives the invocations on a slow machine


def kept_pids(doc) -> list:
    return sorted(p["pid"] for p in doc["processesKept"])


def test_a_zip_kit_server_is_never_ended_and_the_loop_settles_on_4(machine: Machine, fixture_exe):
    zip_kit = r"C:\Program Files\Firebird\Firebird_3_0"
    machine.mkdir(r"C:\fbsweep-fixtures")
    machine.copy(fixture_exe("sleeper.exe"), rf"{zip_kit}\firebird.exe")
    machine.write(rf"{zip_kit}\fbclient.dll", "cliente")
    machine.copy(fixture_exe("instsvc.exe"), rf"{zip_kit}\instsvc.exe")
    machine.write(rf"{zip_kit}\data\LOJA.FDB", "banco da loja")
    server = machine.start(rf"{zip_kit}\firebird.exe", "--service", LIFE, ready=r"C:\fbsweep-fixtures\zip")

    detect1 = machine.run("--plan", "--json")
    remediate = machine.run("--json")
    detect2 = machine.run("--plan", "--json")

    for r in (detect1, detect2):
        assert r.exit_code == 4, r.stderr[-1500:]
        assert report_disagreements(r.out, r.stderr, "plan", 4) == []
        assert json.loads(r.stdout)["processesEnded"] == [], "a detection plans to end the zip kit's server"
    assert remediate.exit_code == 0, remediate.stderr[-1500:]
    doc = json.loads(remediate.stdout)
    assert doc["processesEnded"] == []
    assert [(p["path"].lower(), p["reason"]) for p in doc["processesKept"]] == [
        (rf"{zip_kit}\firebird.exe".lower(), "folderNotRemoved")]
    assert not any("instsvc" in line.lower() for line in machine.report_lines()), \
        "the service tool of a folder the run leaves was started"
    assert server.running, "the zip kit's server was ended"


def test_a_25_registered_outside_program_files_is_uninstalled_and_the_next_preview_is_0(machine, fixture_exe):
    root = r"C:\Fb25"
    try:
        uninstall_the_registered_25(machine, fixture_exe, root)
    finally:
        shutil.rmtree(machine.host(root), ignore_errors=True)


def uninstall_the_registered_25(machine: Machine, fixture_exe, root: str):
    machine.mkdir(r"C:\fbsweep-fixtures")
    for exe in ("fbserver.exe", "fbguard.exe"):
        machine.copy(fixture_exe("sleeper.exe"), rf"{root}\bin\{exe}")
    machine.write(rf"{root}\bin\fbclient.dll", "cliente")
    machine.copy(fixture_exe("instsvc.exe"), rf"{root}\bin\instsvc.exe")
    add_uninstaller(machine, fixture_exe("uninstaller.exe"), root, "unins000", r"bin\fbserver.exe",
                    r"bin\fbguard.exe", r"bin\fbclient.dll", r"bin\instsvc.exe",
                    f"reg {FIREBIRD_INSTANCES}|DefaultInstance")
    machine.reg_add(FIREBIRD_INSTANCES, "DefaultInstance", root + "\\", view=64)
    servers = [machine.start(rf"{root}\bin\{exe}", "--service", LIFE, ready=r"C:\fbsweep-fixtures\ready")
               for exe in ("fbserver.exe", "fbguard.exe")]

    plan = machine.run("--plan", "--json")
    assert plan.exit_code == 3, plan.stderr[-1500:]
    assert "[PLANEJADO] Incluída a pasta C:\\Fb25\\, que o registro indica acima da pasta bin\\ localizada: " \
           "nela está o desinstalador" in plan.stderr
    run = machine.run("--json")
    assert run.exit_code == 0, run.stderr[-1500:]
    assert run.stderr.replace("\r", "").splitlines()[:3] == [
        "C:\\Fb25\\bin\\", "C:\\Fb25\\", "Executando C:\\Fb25\\unins000.exe"], run.stderr[-1500:]
    doc = json.loads(run.stdout)
    assert [c["path"] for c in doc["candidates"] if c["registryRoot"]] == [root + "\\"]
    assert all(server.wait_gone(10) for server in servers), "the registered 2.5's servers still run"
    after = machine.run("--plan")
    assert after.exit_code == 0, after.stdout + after.stderr


def test_a_live_server_in_a_folder_named_old_keeps_its_folder_and_database(machine: Machine, fixture_exe):
    old = r"C:\Backup_OLD010124\Firebird"
    machine.mkdir(r"C:\fbsweep-fixtures")
    machine.copy(fixture_exe("sleeper.exe"), rf"{old}\firebird.exe")
    machine.write(rf"{old}\fbclient.dll", "cliente")
    machine.write(rf"{old}\data\LOJA.FDB", "banco da loja")
    machine.reg_add(FIREBIRD_INSTANCES, "DefaultInstance", old + "\\", view=64)
    server = machine.start(rf"{old}\firebird.exe", LIFE, ready=r"C:\fbsweep-fixtures\old")
    try:
        plan = machine.run("--plan", "--json")
        assert plan.exit_code == 4, plan.stderr[-1500:]
        kinds = [item["kind"] for item in json.loads(plan.stdout)["remains"]]
        assert "liveOldFolder" in kinds, kinds
        run = machine.run("--json")
        assert run.exit_code == 0, run.stderr[-1500:]
        assert "Excluindo Dir OLD:" not in run.stderr
        assert machine.host(rf"{old}\data\LOJA.FDB").read_text() == "banco da loja"
        assert server.running, "the live server in the _OLD folder was ended"
        assert kept_pids(json.loads(run.stdout)) != []
    finally:
        shutil.rmtree(machine.host(r"C:\Backup_OLD010124"), ignore_errors=True)
