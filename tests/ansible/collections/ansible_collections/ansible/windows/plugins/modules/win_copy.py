#!/usr/bin/python
"""A stand-in for ansible.windows.win_copy on a Linux controller: copies a
controller file to a Windows path that FBSWEEP_STANDIN_FILES maps (JSON,
Windows path to host path). Like the real one it supports check mode and
leaves an identical file alone (changed false)."""
import filecmp
import json
import os
import shutil

from ansible.module_utils.basic import AnsibleModule


def main():
    module = AnsibleModule(argument_spec=dict(src=dict(type="path", required=True),
                                              dest=dict(type="str", required=True)),
                           supports_check_mode=True)
    files = {k.lower(): v for k, v in json.loads(os.environ.get("FBSWEEP_STANDIN_FILES", "{}")).items()}
    src, dest = module.params["src"], files.get(module.params["dest"].lower())
    if dest is None:
        module.fail_json(msg=f"no host path for {module.params['dest']}")
    if not os.path.isfile(src):
        module.fail_json(msg=f"Cannot copy src file: '{src}' as it does not exist")
    same = os.path.isfile(dest) and filecmp.cmp(src, dest, shallow=False)
    if not same and not module.check_mode:
        os.makedirs(os.path.dirname(dest), exist_ok=True)
        shutil.copyfile(src, dest)
    module.exit_json(changed=not same, dest=module.params["dest"], src=src)


if __name__ == "__main__":
    main()
