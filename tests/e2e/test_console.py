"""Where the console lines go when there is no console, or when writing
them fails."""
from checks import stamp_of
from machine_state import changes

FIREBIRD = r"C:\Program Files\Firebird"
PURGED = f"Firebird_25_OLD{stamp_of(-90)}_093000"
FRESH = f"Firebird_25_OLD{stamp_of(0)}_093000"


def retired_folders(machine):
    for name in (PURGED, FRESH):
        machine.write(rf"{FIREBIRD}\{name}\data\BANCO.FDB", "y")


def test_no_console_and_nothing_redirected_drops_lines_and_does_the_job(machine, fixture_exe):
    # A launcher that passes DETACHED_PROCESS and redirects nothing leaves the
    # tool with no standard output or error.
    retired_folders(machine)
    result_file = machine.host(r"C:\fbsweep-detached.txt")
    before = machine.snapshot()

    launcher = machine.wine(fixture_exe("detached_launcher.exe"), r"C:\fbsweep-detached.txt",
                            machine.prefix.windows(machine.build.exe), locale="pt_BR.UTF-8")

    reported = result_file.read_text().replace("\r", "").replace("\n", "") if result_file.exists() else "no result file"
    assert reported == "exitcode=0", "the detached run did not end with exit code 0"
    assert launcher.out == b"" and launcher.err == b"", \
        f"the detached run wrote to the launcher's output: {launcher.out[:300]!r} {launcher.err[:300]!r}"
    left = changes(before, machine.snapshot()).except_removed(rf"Program Files/Firebird/{PURGED}[ /]")
    assert not left, left
    assert not machine.host(rf"{FIREBIRD}\{PURGED}").exists(), "the 90-day-old retired folder is still there"


def test_standard_output_on_a_full_disk_ends_the_run_at_its_first_line_with_exit_1(machine):
    # An output that exists and fails still ends the run, with the message on
    # standard error.
    retired_folders(machine)
    before = machine.snapshot()

    result = machine.run(stdout="/dev/full")

    assert result.exit_code == 1
    assert result.err.endswith(b"\r\n"), f"no message on standard error: {result.err[:300]!r}"
    assert not changes(before, machine.snapshot())
