#!/usr/bin/python3
"""Runs commands in turn, round after round, and prints each one's median
CPU time (user + system), user and system time and peak memory (the largest
resident set) over the rounds. Taking turns puts every command through the
same changes of a shared machine's speed, so their ratio holds where their
single times do not.

  side_by_side.py ROUNDS NAME=COMMAND [NAME=COMMAND ...]

COMMAND is split as a shell would split it (no shell runs it); its output is
thrown away.
"""
import os
import shlex
import statistics
import subprocess
import sys


def run(argv):
    process = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"side_by_side: {argv[0]} failed")
    return usage.ru_utime, usage.ru_stime, usage.ru_maxrss


def main(rounds, commands):
    named = [(name, shlex.split(command)) for name, command in (c.split("=", 1) for c in commands)]
    seen = {name: [] for name, _ in named}
    for _ in range(rounds):
        for name, argv in named:
            seen[name].append(run(argv))
    first = None
    for name, runs in seen.items():
        user = statistics.median(r[0] for r in runs)
        system = statistics.median(r[1] for r in runs)
        cpu = statistics.median(r[0] + r[1] for r in runs)
        peak = statistics.median(r[2] for r in runs) / 1024
        first = first or cpu
        print(f"{name:>24}: CPU {cpu:5.2f} s (user {user:5.2f} s, sys {system:5.2f} s), peak {peak:6.1f} MiB, "
              f"{cpu / first:4.2f}x the first")


if __name__ == "__main__":
    main(int(sys.argv[1]), sys.argv[2:])
