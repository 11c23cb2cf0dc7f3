"""Firebird installations as the removal cases lay them out, from the fixture
programs: the uninstaller (a two-phase uninstaller that removes what its data
file lists), the service tool and the sleeper playing the servers. The
service tool and the uninstaller record their command lines in the machine's
report file (Machine.report_lines)."""
import re

from wine_machine import FIREBIRD_INSTANCES

FB25 = r"C:\Program Files\Firebird\Firebird_2_5"

# The console of the typical run on the registered Firebird 2.5 installation:
# its bin folder as located, the Program Files scan, then its uninstaller.
FB25_TYPICAL_RUN = ("C:\\Program Files\\Firebird\\Firebird_2_5\\bin\\\r\n"
                    "C:\\PROGRAM FILES\\FIREBIRD\\\r\n"
                    "C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_2_5\\\r\n"
                    "Executando C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_2_5\\unins000.exe\r\n")



def rt_retired_run(rt_win: str, stamp: str) -> str:
    """The console of a run that uninstalls the "_RT_" installation RT_WIN (its
    upper-cased C:\\ path, under the 32-bit Firebird folder), retires it with
    the stamp and then lists that Firebird folder."""
    return (f"{rt_win}\\\r\n"
            f"Executando {rt_win}\\unins000.exe\r\n"
            f"Excluindo Arquivos de {rt_win}_OLD{stamp}\r\n"
            f"Renomeando {rt_win}\\ para/ {rt_win}_OLD{stamp}\r\n"
            "Finalizando...\r\n"
            "C:\\PROGRAM FILES (X86)\\FIREBIRD\\\r\n")


def add_uninstaller(machine, uninstaller, folder: str, name: str, *entries: str):
    """Uninstaller NAME (unins000 ...) in the folder (a C:\\ path), with the
    entries of its data file: files to remove, `reg KEY|VALUE`, `hang`,
    `wait PATH`."""
    machine.copy(uninstaller, rf"{folder}\{name}.exe")
    machine.write(rf"{folder}\{name}.dat", "".join(f"{e}\r\n" for e in entries))


def start_fb25_servers(machine, names=("fbserver.exe", "fbguard.exe")):
    """Starts the servers of the Firebird 2.5 installation as services (they
    end when its service tool is told to stop); each runs when this returns."""
    machine.mkdir(r"C:\fbsweep-fixtures")
    return [machine.start(rf"{FB25}\bin\{exe}", "--service", ready=r"C:\fbsweep-fixtures\ready") for exe in names]


def assert_fb25_stopped_and_unregistered(machine, servers):
    """The Firebird 2.5 installation's service tool was told to stop, its
    servers no longer run and its DefaultInstance registration is gone."""
    lines = machine.report_lines()
    assert any(re.fullmatch(r'commandline="?C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_2_5\\bin\\instsvc\.exe"? +stop', line)
               for line in lines), f"the service tool was not told to stop: {lines}"
    assert [p for p in servers if p.running] == [], "server processes still run"
    assert machine.reg_value(FIREBIRD_INSTANCES, "DefaultInstance", view=64) is None, \
        "the registry value DefaultInstance is still there"
