"""The Ansible recipe (deploy/ansible/fbsweep.yml) played by Debian's
ansible-core on this machine, against stand-ins for ansible.windows'
win_command and win_copy (collections/ here, which shadow the real
collection) and a scripted fbsweep.exe (fake_fbsweep.py)."""
from __future__ import annotations

import json
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[1]
PLAY = ROOT / "deploy" / "ansible" / "fbsweep.yml"
EXE = r"C:\Program Files\fbsweep\fbsweep.exe"

CHANGED = json.dumps({"changed": True, "remains": []})
NOTHING = json.dumps({"changed": False, "remains": []})
REMAINS = json.dumps({"changed": False, "remains": [{"server": True}]})

pytestmark = pytest.mark.skipif(shutil.which("ansible-playbook") is None,
                                reason="no ansible-playbook (scripts/setup.sh installs Debian's ansible)")


# The machine's name as cmd.exe /c echo %COMPUTERNAME% gives it on the host.
MACHINE_NAME = [sys.executable, "-c", "print('CAIXA-01 ')"]


def play(tmp_path: Path, plan: list, run: list, *extra: str):
    """Plays the recipe on localhost with these answers of the tool; gives
    (exit code of ansible-playbook, {task name: result}, calls of the tool,
    whether the staged exe was written)."""
    scenario = tmp_path / "scenario.json"
    scenario.write_text(json.dumps({"plan": plan, "run": run}))
    staged = tmp_path / "staged" / "fbsweep.exe"
    source = tmp_path / "fbsweep.exe"
    source.write_bytes(b"MZ fbsweep")
    env = dict(os.environ,
               ANSIBLE_COLLECTIONS_PATH=str(HERE / "collections"),
               ANSIBLE_STDOUT_CALLBACK="json", ANSIBLE_LOCALHOST_WARNING="false",
               ANSIBLE_INVENTORY_UNPARSED_WARNING="false", ANSIBLE_NOCOLOR="1",
               ANSIBLE_LOCAL_TEMP=str(tmp_path / "ansible-local"),
               ANSIBLE_REMOTE_TEMP=str(tmp_path / "ansible-remote"),
               FBSWEEP_FAKE_SCENARIO=str(scenario),
               FBSWEEP_STANDIN_PROGRAMS=json.dumps({EXE: [sys.executable, str(HERE / "fake_fbsweep.py")],
                                                    "cmd.exe": MACHINE_NAME}),
               FBSWEEP_STANDIN_FILES=json.dumps({EXE: str(staged)}))
    done = subprocess.run(
        ["ansible-playbook", "-i", "localhost,", "-c", "local", str(PLAY),
         "-e", "fbsweep_hosts=localhost", "-e", f"fbsweep_source={source}", "-e", "fbsweep_retry_delay=0",
         "-e", "fbsweep_plan_retry_delay=0",
         "-e", f"ansible_python_interpreter={sys.executable}",
         # runas to SYSTEM exists on Windows hosts only; here the play's
         # tasks run as the test's own user.
         "-e", "ansible_become=false", *extra],
        env=env, capture_output=True, text=True, timeout=240, stdin=subprocess.DEVNULL)
    try:
        report = json.loads(done.stdout)
    except ValueError:
        pytest.fail(f"ansible-playbook gave no JSON (exit {done.returncode}):\n{done.stdout}\n{done.stderr}")
    tasks = {t["task"]["name"]: t["hosts"]["localhost"] for p in report["plays"] for t in p["tasks"]}
    calls_file = Path(str(scenario) + ".calls")
    calls = calls_file.read_text().splitlines() if calls_file.exists() else []
    return done.returncode, tasks, calls, staged.exists()


def test_a_host_with_work_is_cleaned_and_checked(tmp_path):
    rc, tasks, calls, staged = play(tmp_path, plan=[{"rc": 3, "stdout": CHANGED}, {"rc": 0, "stdout": NOTHING}],
                                    run=[{"rc": 0, "stdout": CHANGED}])
    assert rc == 0, tasks
    assert staged
    assert calls == ["plan --plan --json", f"run --json --log C:\\Windows\\Logs\\Software\\fbsweep.log",
                     "plan --plan --json"]
    assert tasks["Remove Firebird servers"]["changed"] is True
    assert tasks["Preview the Firebird removal"]["changed"] is False
    # The stand-in keeps win_command's return fields.
    for field in ("cmd", "rc", "stdout", "stderr", "stdout_lines", "start", "end", "delta"):
        assert field in tasks["Remove Firebird servers"], field


def test_check_mode_previews_and_changes_nothing(tmp_path):
    # win_command has no check mode: the preview runs anyway (it changes
    # nothing) and shows the host as changed; the removal and the final
    # check are left out, and the exe is not staged.
    rc, tasks, calls, staged = play(tmp_path, [{"rc": 3, "stdout": CHANGED}], [], "--check")
    assert rc == 0, tasks
    assert calls == ["plan --plan --json"]
    assert not staged
    assert tasks["Preview the Firebird removal"]["changed"] is True
    assert tasks["Remove Firebird servers"].get("skipped") is True
    assert tasks["Check that no Firebird server remains"].get("skipped") is True


@pytest.mark.parametrize("case, plan, run, failing_task, code", [
    ("the run exits 1 without a report", [{"rc": 3, "stdout": CHANGED}],
     [{"rc": 1, "stderr": "falhou"}], "Remove Firebird servers", 1),
    ("the preview exits 1 without a report", [{"rc": 1, "stderr": "falhou"}], [],
     "Preview the Firebird removal", 1),
    ("a server remains that the tool does not remove", [{"rc": 4, "stdout": REMAINS}, {"rc": 4, "stdout": REMAINS}],
     [], "Check that no Firebird server remains", 4),
    ("another run holds the machine every time", [{"rc": 3, "stdout": CHANGED}], [{"rc": 1618}] * 6,
     "Remove Firebird servers", 1618),
    ("a preview meets another run every time", [{"rc": 1618}] * 4, [], "Preview the Firebird removal", 1618),
])
def test_a_failing_host_fails_with_the_tools_code(tmp_path, case, plan, run, failing_task, code):
    rc, tasks, calls, _ = play(tmp_path, plan, run)
    assert rc != 0, case
    failed = [name for name, result in tasks.items() if result.get("failed")]
    assert failed == [failing_task], (case, tasks)
    result = tasks[failing_task]
    assert result["rc"] == code, (case, result)
    # The tool's code, never a templating error about its output.
    assert "from_json" not in json.dumps(result) and "template" not in result.get("msg", "").lower(), result


def test_a_busy_host_is_tried_again(tmp_path):
    rc, tasks, calls, _ = play(tmp_path, plan=[{"rc": 3, "stdout": CHANGED}, {"rc": 0, "stdout": NOTHING}],
                               run=[{"rc": 1618}, {"rc": 0, "stdout": CHANGED}])
    assert rc == 0, tasks
    assert [c.split()[0] for c in calls] == ["plan", "run", "run", "plan"]
    assert tasks["Remove Firebird servers"]["attempts"] == 2


def test_a_preview_that_meets_another_run_is_asked_again(tmp_path):
    # The preview and the final check retry 1618 as the removal does,
    # rather than failing the host at once.
    rc, tasks, calls, _ = play(tmp_path, plan=[{"rc": 1618}, {"rc": 3, "stdout": CHANGED}, {"rc": 1618},
                                               {"rc": 0, "stdout": NOTHING}],
                               run=[{"rc": 0, "stdout": CHANGED}])
    assert rc == 0, tasks
    assert [c.split()[0] for c in calls] == ["plan", "plan", "run", "plan", "plan"]
    assert tasks["Preview the Firebird removal"]["attempts"] == 2
    assert tasks["Check that no Firebird server remains"]["attempts"] == 2


def test_the_share_gets_each_report_under_its_own_name_and_the_run_waits_for_the_program(tmp_path):
    # A preview's report never replaces the run's: <name>.plan.json beside
    # <name>.json, named by the machine's own name.
    rc, tasks, calls, _ = play(tmp_path, [{"rc": 3, "stdout": CHANGED}, {"rc": 0, "stdout": NOTHING}],
                               [{"rc": 0, "stdout": CHANGED}],
                               "-e", json.dumps({"fbsweep_share": r"\\logs01\fbsweep$", "fbsweep_busy_if": "pdv.exe"}))
    assert rc == 0, tasks
    assert calls == [r"plan --plan --json --report \\logs01\fbsweep$\CAIXA-01.plan.json",
                     r"run --json --log C:\Windows\Logs\Software\fbsweep.log --busy-if pdv.exe "
                     r"--report \\logs01\fbsweep$\CAIXA-01.json",
                     r"plan --plan --json --report \\logs01\fbsweep$\CAIXA-01.plan.json"]
