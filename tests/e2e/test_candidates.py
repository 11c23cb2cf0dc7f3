"""Which folders a run lists as candidates, in which order and spelling, on
machines where none of them holds an uninstaller: the run changes nothing."""
import pytest

from checks import assert_quiet, assert_text
from machine_state import changes
from wine_machine import FIREBIRD_INSTANCES

PF = "C:\\Program Files\\Firebird\\"
PF86 = "C:\\Program Files (x86)\\Firebird\\"


def server(folder, layout):
    """The marker files of a Firebird server: in bin\\ (2.5) or flat (3.0)."""
    if layout == "bin":
        return [folder + r"\bin\fbclient.dll", folder + r"\bin\fbserver.exe"]
    return [folder + r"\fbclient.dll", folder + r"\firebird.exe"]


CASES = [
    pytest.param(
        dict(dirs=[PF + "Firebird_2_5", PF86 + "Firebird_3_0"]),
        "C:\\PROGRAM FILES\\FIREBIRD\\\r\n"
        "C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_2_5\\\r\n"
        "C:\\PROGRAM FILES (X86)\\FIREBIRD\\\r\n"
        "C:\\PROGRAM FILES (X86)\\FIREBIRD\\FIREBIRD_3_0\\\r\n",
        id="both_program_files_roots_in_order"),
    pytest.param(
        dict(dirs=[PF + "Versão_3", PF + ".cache"], hidden=[PF + ".cache"], locale="de_DE.UTF-8"),
        "C:\\PROGRAM FILES\\FIREBIRD\\\r\n"
        "C:\\PROGRAM FILES\\FIREBIRD\\VERSÃO_3\\\r\n",
        id="accented_names_upper_cased_utf8_when_redirected_hidden_folders_skipped"),
    pytest.param(dict(), "", id="no_firebird_folder_nothing_printed"),
    pytest.param(
        dict(files=server(PF + "Firebird_2_5", "bin"), reg=(64, PF + "Firebird_2_5\\")),
        "C:\\Program Files\\Firebird\\Firebird_2_5\\bin\\\r\n"
        "C:\\PROGRAM FILES\\FIREBIRD\\\r\n"
        "C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_2_5\\\r\n",
        id="registered_64bit_server_bin_folder_first_as_located_then_the_scan"),
    pytest.param(
        dict(files=server(PF86 + "Firebird_3_0", "flat"), reg=(32, PF86 + "Firebird_3_0")),
        "C:\\Program Files (x86)\\Firebird\\Firebird_3_0\\\r\n"
        "C:\\PROGRAM FILES (X86)\\FIREBIRD\\\r\n",
        id="registered_32bit_server_found_in_32bit_view_listed_once_as_located"),
    pytest.param(
        dict(files=server(PF + "Firebird_2_5", "bin")),
        "C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_2_5\\bin\\\r\n"
        "C:\\PROGRAM FILES\\FIREBIRD\\\r\n"
        "C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_2_5\\\r\n",
        id="unregistered_server_found_by_the_program_files_scan"),
]


@pytest.mark.parametrize("setup, expected", CASES)
def test_candidates_listed_and_nothing_changed(machine, setup, expected):
    machine.mkdir(*setup.get("dirs", []))
    for f in setup.get("files", []):
        machine.write(f)
    for folder in setup.get("hidden", []):
        assert machine.wine("cmd", "/c", "attrib", "+h", folder).exit_code == 0
    if "reg" in setup:
        view, data = setup["reg"]
        machine.reg_add(FIREBIRD_INSTANCES, "DefaultInstance", data, view=view)
    before = machine.snapshot()

    result = machine.run(locale=setup.get("locale", "pt_BR.UTF-8"))

    assert result.exit_code == 0
    assert_text(result.stdout, expected)
    assert_quiet(result)
    assert not changes(before, machine.snapshot())
