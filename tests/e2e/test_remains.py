"""Is Firebird gone? A standard installation under Program Files, registered
as the default instance, beside a second instance in a folder of its own
(C:\\Firebird30): registered as an instance, as an auto-start service and
with an "Apps & features" entry. Client libraries sit in both system folders.

The run removes the standard installation and leaves the second one as it
is; the preview after it exits 4 and names the service, the entry and the
instance, until the second instance is removed by hand: then the preview
exits 0 (client libraries alone are no server). The invocations run once,
in order, as an operator would; the tests check what each of them said."""
import json
import shutil
import types

import pytest

from checks import report_disagreements
from installations import add_uninstaller
from wine_machine import FIREBIRD_INSTANCES, Machine

STANDARD = r"C:\Program Files\Firebird\Firebird_3_0"
SECOND = r"C:\Firebird30"
SERVICE = "FirebirdServerSegunda"
SERVICE_COMMAND = rf'"{SECOND}\firebird.exe" -s Segunda'
ENTRY_NAME = "FBDBServer_Segunda_is1"
ENTRY = rf"HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\{ENTRY_NAME}"
ENTRY_VALUES = {
    "DisplayName": "Firebird 3.0.11.33703 Segunda (Win32)",
    "DisplayVersion": "3.0.11.33703",
    "InstallLocation": SECOND + "\\",
    "UninstallString": rf'"{SECOND}\unins000.exe"',
}
# In the 64-bit programs' System32 and the 32-bit programs' SysWOW64, as a
# 64-bit Windows (and a 64-bit Wine prefix) lays them out: where they are
# written (the prefix's folders are lower case on the host) and how the
# report names them (below %SystemRoot%, C:\windows in Wine).
CLIENT_LIBRARY_FILES = [r"C:\windows\system32\fbclient.dll", r"C:\windows\syswow64\gds32.dll"]
CLIENT_LIBRARIES = [r"C:\windows\System32\fbclient.dll", r"C:\windows\SysWOW64\gds32.dll"]


def service_registered(m: Machine) -> bool:
    return m.reg_value(rf"HKLM\System\CurrentControlSet\Services\{SERVICE}", "ImagePath") is not None


@pytest.fixture(scope="module")
def remains(prefix, fixture_exe, tmp_path_factory):
    m = Machine(prefix, tmp_path_factory.mktemp("remains"))
    m.reset()
    try:
        m.write(rf"{STANDARD}\fbclient.dll")
        m.copy(fixture_exe("sleeper.exe"), rf"{STANDARD}\firebird.exe")
        m.copy(fixture_exe("instsvc.exe"), rf"{STANDARD}\instsvc.exe")
        add_uninstaller(m, fixture_exe("uninstaller.exe"), STANDARD, "unins000", "fbclient.dll", "firebird.exe",
                        "instsvc.exe", f"reg {FIREBIRD_INSTANCES}|DefaultInstance")
        m.reg_add(FIREBIRD_INSTANCES, "DefaultInstance", STANDARD + "\\", view=64)

        m.write(rf"{SECOND}\fbclient.dll")
        m.copy(fixture_exe("sleeper.exe"), rf"{SECOND}\firebird.exe")
        m.write(rf"{SECOND}\data\FILIAL.FDB", "banco da filial")
        m.reg_add(FIREBIRD_INSTANCES, "Segunda", SECOND + "\\", view=64)
        m.sc_create(SERVICE, SERVICE_COMMAND, start="auto")
        for name, data in ENTRY_VALUES.items():
            m.reg_add(ENTRY, name, data, view=32)
        for library in CLIENT_LIBRARY_FILES:
            m.write(library, "biblioteca cliente")

        o = types.SimpleNamespace(machine=m)
        o.plan_before = m.run("--plan", "--json")
        o.run = m.run("--json")
        o.standard_left = m.host(STANDARD).exists()
        o.default_instance_left = m.reg_value(FIREBIRD_INSTANCES, "DefaultInstance", view=64)
        o.second_files_left = all(m.host(rf"{SECOND}\{f}").is_file()
                                  for f in ("firebird.exe", "fbclient.dll", r"data\FILIAL.FDB"))
        o.service_left = service_registered(m)
        o.entry_left = m.reg_value(ENTRY, "DisplayName", view=32)
        o.instance_left = m.reg_value(FIREBIRD_INSTANCES, "Segunda", view=64)
        o.plan_after = m.run("--plan")
        o.plan_after_json = m.run("--plan", "--json")

        # A person removes the second instance.
        m.sc_delete(SERVICE)
        m.reg_delete(ENTRY, view=32)
        m.reg_delete(FIREBIRD_INSTANCES, "Segunda", view=64)
        shutil.rmtree(m.host(SECOND))
        o.plan_clean = m.run("--plan", "--json")
        yield o
    finally:
        for library in CLIENT_LIBRARY_FILES:
            m.host(library).unlink(missing_ok=True)
        shutil.rmtree(m.host(SECOND), ignore_errors=True)
        m.reg_delete(ENTRY, view=32)
        m.cleanup()


def lines_of(text: str) -> list:
    return text.replace("\r", "").splitlines()


def remains_of(result) -> list:
    return json.loads(result.stdout)["remains"]


def test_run_removes_the_standard_installation_and_leaves_the_second_as_it_was(remains):
    assert remains.run.exit_code == 0
    assert not remains.standard_left, "the standard installation is still there"
    assert remains.default_instance_left is None, "its DefaultInstance registration is still there"
    assert remains.second_files_left, "files of the second instance were touched"
    assert remains.service_left, "the second instance's service is no longer registered"
    assert remains.entry_left == ENTRY_VALUES["DisplayName"]
    assert remains.instance_left == SECOND + "\\"
    # A run's console lines say nothing of what remains; its report does.
    assert not [line for line in lines_of(remains.run.stderr) if "Permanece" in line]
    assert report_disagreements(remains.run.out, remains.run.stderr, "run", 0) == []
    assert json.loads(remains.run.stdout)["serverRemains"] is True


def test_plan_before_the_run_has_work_to_do_and_exits_3(remains):
    assert remains.plan_before.exit_code == 3
    assert report_disagreements(remains.plan_before.out, remains.plan_before.stderr, "plan", 3) == []


def test_plan_after_the_run_names_the_service_entry_and_instance_and_exits_4(remains):
    r = remains.plan_after
    assert r.exit_code == 4, r.stdout[-1200:]
    lines = lines_of(r.stdout)
    summary = lines.index("[PLANEJADO] Nenhuma alteração prevista.")
    assert lines[summary + 1:] == [
        # Wine's sc registers a service without a display name.
        f"[PLANEJADO] Permanece o serviço {SERVICE}, início automático, parado: {SERVICE_COMMAND}",
        f'[PLANEJADO] Permanece a entrada de desinstalação "{ENTRY_VALUES["DisplayName"]}" versão '
        f'{ENTRY_VALUES["DisplayVersion"]} (registro de 32 bits, {ENTRY_NAME}), pasta {SECOND}\\, '
        f'desinstalador {ENTRY_VALUES["UninstallString"]}',
        f"[PLANEJADO] Permanece a instância registrada Segunda (registro de 64 bits): {SECOND}\\ (a pasta existe)",
        r"[PLANEJADO] Permanece a biblioteca cliente C:\windows\System32\fbclient.dll (não é um servidor)",
        r"[PLANEJADO] Permanece a biblioteca cliente C:\windows\SysWOW64\gds32.dll (não é um servidor)",
    ]


def test_plan_json_after_the_run_validates_and_lists_each_kind(remains):
    r = remains.plan_after_json
    assert r.exit_code == 4
    assert report_disagreements(r.out, r.stderr, "plan", 4) == []
    doc = json.loads(r.stdout)
    assert doc["serverRemains"] is True and doc["changed"] is False
    assert remains_of(r) == [
        {"kind": "service", "name": SERVICE, "displayName": "", "binaryPath": SERVICE_COMMAND,
         "startType": "auto", "state": "stopped", "server": True},
        {"kind": "uninstallEntry", "registryView": "32", "key": ENTRY_NAME,
         "displayName": ENTRY_VALUES["DisplayName"], "version": ENTRY_VALUES["DisplayVersion"],
         "installLocation": ENTRY_VALUES["InstallLocation"], "uninstallString": ENTRY_VALUES["UninstallString"],
         "serverProgram": rf"{SECOND}\firebird.exe", "server": True},
        {"kind": "instance", "registryView": "64", "name": "Segunda", "folder": SECOND + "\\", "folderExists": True,
         "serverProgram": rf"{SECOND}\firebird.exe", "server": True},
        {"kind": "clientLibrary", "path": CLIENT_LIBRARIES[0], "server": False},
        {"kind": "clientLibrary", "path": CLIENT_LIBRARIES[1], "server": False},
    ]


def test_plan_exits_0_once_the_second_instance_is_removed_by_hand(remains):
    r = remains.plan_clean
    assert r.exit_code == 0, r.stderr[-1200:]
    assert report_disagreements(r.out, r.stderr, "plan", 0) == []
    # Client libraries are reported, and are no server.
    assert remains_of(r) == [{"kind": "clientLibrary", "path": p, "server": False} for p in CLIENT_LIBRARIES]
    assert json.loads(r.stdout)["serverRemains"] is False


def test_a_run_value_written_as_reg_expand_sz_names_its_running_server(prefix, fixture_exe, tmp_path):
    """Windows writes startup paths as REG_EXPAND_SZ with %SystemDrive%: the
    value is read expanded, so its server counts as the server it is."""
    m = Machine(prefix, tmp_path)
    m.reset()
    folder = r"C:\PDV\Firebird\bin"
    run_key = r"HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Run"
    try:
        m.mkdir(r"C:\fbsweep-fixtures")
        m.copy(fixture_exe("sleeper.exe"), rf"{folder}\fbguard.exe")
        m.reg_add(run_key, "FirebirdPDV", r"%SystemDrive%\PDV\Firebird\bin\fbguard.exe -a", view=64,
                  type="REG_EXPAND_SZ")
        server = m.start(rf"{folder}\fbguard.exe", "--sleep=600000", ready=r"C:\fbsweep-fixtures\pdv")
        r = m.run("--plan", "--json")
        still_running = server.running
    finally:
        m.cleanup()
        shutil.rmtree(m.host(r"C:\PDV"), ignore_errors=True)
    assert r.exit_code == 4, r.stderr[-1500:]
    assert report_disagreements(r.out, r.stderr, "plan", 4) == []
    doc = json.loads(r.stdout)
    assert doc["remainsSearch"] == "complete"
    startup = [i for i in doc["remains"] if i["kind"] == "startupEntry"]
    assert [(i["command"], i["serverProgram"].lower(), i["server"]) for i in startup] == [
        (rf"{folder}\fbguard.exe -a", rf"{folder}\fbguard.exe".lower(), True)]
    assert still_running
