"""Plays fbsweep.exe for the Ansible play's tests: each call takes the next
answer of its kind ("plan" for --plan, else "run") from the scenario file
named by FBSWEEP_FAKE_SCENARIO, prints its standard output and exits with its
code, and appends its arguments to the scenario's "calls" file."""
import json
import os
import sys

scenario_path = os.environ["FBSWEEP_FAKE_SCENARIO"]
with open(scenario_path) as f:
    scenario = json.load(f)
kind = "plan" if "--plan" in sys.argv[1:] else "run"
with open(scenario_path + ".calls", "a") as f:
    f.write(" ".join([kind] + sys.argv[1:]) + "\n")
answer = scenario[kind].pop(0)
with open(scenario_path, "w") as f:
    json.dump(scenario, f)
sys.stdout.write(answer.get("stdout", ""))
sys.stderr.write(answer.get("stderr", ""))
if answer["rc"] > 255:
    sys.stderr.write(f"windows-exit-code={answer['rc']}\n")
sys.exit(answer["rc"] if answer["rc"] <= 255 else 1)
