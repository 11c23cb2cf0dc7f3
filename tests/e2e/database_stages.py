"""The three stages of a retired folder's databases on one machine, as a
shop lives them: the run that retires a "_RT_" installation and keeps its
databases, a preview 61 days later that says which the run would delete,
and the run that deletes them. Each stage leaves its --report document; the
fleet tests read the same three through the session fixture
`database_reports`."""
import time

from checks import find_retired, stamp_of
from installations import add_uninstaller

PF86_FIREBIRD = r"C:\Program Files (x86)\Firebird"
RT = rf"{PF86_FIREBIRD}\Firebird_RT_30"
RT_UPPER = "FIREBIRD_RT_30"
REPORTS = r"C:\fbsweep-logs\databases"
STAGES = ("retire", "preview", "purge")


def database_bytes(size: int = 16384) -> bytes:
    """A Firebird 3 database file: its header page (type 1, 8 KiB pages, ODS
    12 with Firebird's flag), then pages of other bytes."""
    page = bytearray(size)
    page[0] = 1
    page[16:18] = (8192).to_bytes(2, "little")
    page[18:20] = (0x800C).to_bytes(2, "little")
    for i in range(1024, size):
        page[i] = i % 251
    return bytes(page)


def prepare(machine, fixture_exe):
    """A "_RT_" installation whose uninstaller takes its client library and
    leaves its data: a database named as one, one told only by its header, a
    backup, and the server's log (no data)."""
    machine.write(rf"{RT}\fbclient.dll")
    add_uninstaller(machine, fixture_exe("uninstaller.exe"), RT, "unins000", "fbclient.dll")
    machine.write(rf"{RT}\data\LOJA.FDB", database_bytes())
    machine.write(rf"{RT}\data\CAIXA.DAT", database_bytes(8192))
    machine.write(rf"{RT}\data\backup\LOJA.FBK", "backup do banco")
    machine.write(rf"{RT}\firebird.log", "log do servidor\r\n")


def run_stages(machine, fixture_exe) -> dict:
    """Runs the three stages on a clean machine; for each its Result, its
    report's bytes, and the retired folder's two names (as retired, and with
    its stamp moved 61 days back)."""
    prepare(machine, fixture_exe)
    stages = {}
    started = time.time()
    result = machine.run("--report", rf"{REPORTS}\retire.json")
    retired, stamp = find_retired(machine.host(PF86_FIREBIRD), RT_UPPER, started, time.time())
    stages["retire"] = (result, machine.host(rf"{REPORTS}\retire.json").read_bytes())
    # 61 days later, as the purge tests make an old folder: the same folder
    # under the stamp a retire 61 days ago would have given it.
    older = retired.with_name(f"{RT_UPPER}_OLD{stamp_of(-61)}{stamp[6:]}")
    retired.rename(older)
    result = machine.run("--plan", "--report", rf"{REPORTS}\preview.json")
    stages["preview"] = (result, machine.host(rf"{REPORTS}\preview.json").read_bytes())
    result = machine.run("--report", rf"{REPORTS}\purge.json")
    stages["purge"] = (result, machine.host(rf"{REPORTS}\purge.json").read_bytes())
    stages["names"] = (retired.name, older.name)
    return stages
