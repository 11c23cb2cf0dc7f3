#!/usr/bin/env python3
"""Prints the state of a whole Wine prefix, one line per entry, sorted: every
file with its size, modification time and content digest, every folder and
link. The registry files are left to the registry exports (wineserver writes
them when it likes); their contents are compared through `reg export`.

A digest is reused from the cache file when the file's inode, size,
modification time and change time are all unchanged: no write can leave the
change time as it was, so an unchanged change time means unchanged content.

usage: prefix_state.py PREFIX CACHE_FILE
"""
import hashlib
import json
import os
import sys

prefix, cache_path = sys.argv[1], sys.argv[2]
try:
    with open(cache_path) as f:
        cache = json.load(f)
except (OSError, ValueError):
    cache = {}

lines = []
fresh = {}
for root, dirs, files in os.walk(prefix, followlinks=False):
    rel_root = os.path.relpath(root, prefix)
    for d in dirs:
        p = os.path.join(root, d)
        rel = os.path.normpath(os.path.join(rel_root, d))
        if os.path.islink(p):
            lines.append(f"{rel} link {os.readlink(p)}")
        else:
            lines.append(f"{rel} dir")
    for name in files:
        p = os.path.join(root, name)
        rel = os.path.normpath(os.path.join(rel_root, name))
        if rel in ("system.reg", "user.reg", "userdef.reg"):
            continue
        st = os.lstat(p)
        if os.path.islink(p):
            lines.append(f"{rel} link {os.readlink(p)}")
            continue
        key = f"{rel}|{st.st_ino}|{st.st_size}|{st.st_mtime_ns}|{st.st_ctime_ns}"
        digest = cache.get(key)
        if digest is None:
            h = hashlib.md5()
            with open(p, "rb") as f:
                for block in iter(lambda: f.read(1 << 20), b""):
                    h.update(block)
            digest = h.hexdigest()
        fresh[key] = digest
        lines.append(f"{rel} file {st.st_size} {st.st_mtime_ns} {digest}")

with open(cache_path, "w") as f:
    json.dump(fresh, f)
print("\n".join(sorted(lines)))
