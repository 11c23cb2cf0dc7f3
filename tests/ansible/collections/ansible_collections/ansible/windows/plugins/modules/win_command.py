#!/usr/bin/python
"""A stand-in for ansible.windows.win_command on a Linux controller.

It takes the module's options and gives back its result as the real one
does on Windows: no check mode (under --check a task without
`check_mode: false` is skipped), `cmd`, `rc`, `stdout`, `stderr`, `start`,
`end`, `delta`, always `changed`, and a failure "non-zero return code" for
any code but 0 (which `failed_when` may overrule). The Windows program the
command line names is played by a host program: FBSWEEP_STANDIN_PROGRAMS
maps Windows paths (any letter case) to host command lines (JSON). A Linux
exit code has 8 bits: a host program gives a Windows one such as 1618 as the
last line of its standard error, "windows-exit-code=N"."""
import datetime
import json
import os
import subprocess

from ansible.module_utils.basic import AnsibleModule


def split_windows_command_line(line):
    """The arguments as a Windows C runtime splits them (quotes group, and
    are dropped); enough for the command lines of the recipes."""
    args, current, quoted, started = [], [], False, False
    for c in line:
        if c == '"':
            quoted = not quoted
            started = True
        elif c in " \t" and not quoted:
            if started:
                args.append("".join(current))
            current, started = [], False
        else:
            current.append(c)
            started = True
    if started:
        args.append("".join(current))
    return args


def main():
    module = AnsibleModule(
        argument_spec=dict(
            _raw_params=dict(type="str"), cmd=dict(type="str"), argv=dict(type="list", elements="str"),
            chdir=dict(type="path"), creates=dict(type="path"), removes=dict(type="path"),
            stdin=dict(type="str"), output_encoding_override=dict(type="str")),
        required_one_of=[("_raw_params", "argv", "cmd")],
        mutually_exclusive=[("_raw_params", "argv", "cmd")],
        supports_check_mode=False)
    p = module.params
    line = p["cmd"] or (p["_raw_params"] or "").strip() or " ".join(f'"{a}"' for a in p["argv"])
    args = split_windows_command_line(line)
    programs = {k.lower(): v for k, v in json.loads(os.environ.get("FBSWEEP_STANDIN_PROGRAMS", "{}")).items()}
    result = dict(cmd=line, rc=0, changed=False)
    host = programs.get(args[0].lower()) if args else None
    if host is None:
        # As Windows answers for a program that is not there.
        module.fail_json(msg=f"Failed to run: '{line}': The system cannot find the file specified.",
                         **dict(result, rc=2))
    start = datetime.datetime.utcnow()
    done = subprocess.run(host + args[1:], input=(p["stdin"] or "").encode(), capture_output=True)
    end = datetime.datetime.utcnow()
    rc, stderr = done.returncode, done.stderr.decode("utf-8", "replace")
    head, _, last = stderr.rstrip("\n").rpartition("\n")
    if last.startswith("windows-exit-code="):
        rc, stderr = int(last.split("=", 1)[1]), head + "\n" if head else ""
    result.update(changed=True, rc=rc, stdout=done.stdout.decode("utf-8", "replace"), stderr=stderr,
                  start=start.strftime("%Y-%m-%d %H:%M:%S.%f"), end=end.strftime("%Y-%m-%d %H:%M:%S.%f"),
                  delta=str(end - start))
    if rc != 0:
        module.fail_json(msg="non-zero return code", **result)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
