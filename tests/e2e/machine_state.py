"""What a test compares before and after a run: the Program Files trees
(snapshot) or the whole machine (state), and what changed between two.

Both are sorted lists of lines, one per entry, so that a difference reads as
the entries removed, added or changed."""
from __future__ import annotations

import dataclasses
import hashlib
import os
import re
from pathlib import Path


@dataclasses.dataclass(repr=False)
class Changes:
    """What differs between two snapshots or states: lines only in the first
    (removed) and lines only in the second (added)."""
    removed: list
    added: list

    def __bool__(self):
        return bool(self.removed or self.added)

    def except_removed(self, pattern: str) -> "Changes":
        """The changes left once entries whose line matches the regular
        expression `pattern` (anchored at the start) may disappear."""
        rx = re.compile(pattern)
        return Changes([r for r in self.removed if not rx.match(r)], self.added)

    def __str__(self):
        lines = [f"- {r}" for r in self.removed] + [f"+ {a}" for a in self.added]
        more = f"\n  ... and {len(lines) - 40} more" if len(lines) > 40 else ""
        return "\n  ".join(["changes:"] + lines[:40]) + more

    __repr__ = __str__


def changes(before: list, after: list) -> Changes:
    b, a = set(before), set(after)
    return Changes(sorted(b - a), sorted(a - b))


Snapshot = list


def program_files(drive_c: Path) -> Snapshot:
    """Every entry under both Program Files roots, relative to C:\\; files
    with their size and modification time. A folder's own time moves with
    its entries, so only its presence is recorded."""
    lines = []
    for top in ("Program Files", "Program Files (x86)"):
        for root, dirs, files in os.walk(drive_c / top):
            rel_root = os.path.relpath(root, drive_c)
            for d in dirs:
                p = os.path.join(root, d)
                lines.append(f"{rel_root}/{d} {'l' if os.path.islink(p) else 'd'}")
            for name in files:
                p = os.path.join(root, name)
                if os.path.islink(p):
                    lines.append(f"{rel_root}/{name} l")
                    continue
                st = os.stat(p)
                lines.append(f"{rel_root}/{name} f {st.st_size} {st.st_mtime_ns}")
    return sorted(lines)


@dataclasses.dataclass
class State:
    """The whole machine as one sorted list of lines, in sections."""
    lines: list

    def changes(self, later: "State") -> Changes:
        return changes(self.lines, later.lines)


def prefix_files(prefix: Path, cache: dict) -> list:
    """Every file of the prefix with its size, modification time and content
    digest, every folder and link. The registry files are left to the
    registry exports (wineserver writes them when it likes).

    A digest is reused from `cache` when the file's inode, size, modification
    time and change time are all unchanged: no write can leave the change
    time as it was, so an unchanged change time means unchanged content."""
    lines = []
    fresh = {}
    for root, dirs, files in os.walk(prefix, followlinks=False):
        rel_root = os.path.relpath(root, prefix)
        for d in dirs:
            p = os.path.join(root, d)
            rel = os.path.normpath(os.path.join(rel_root, d))
            lines.append(f"{rel} link {os.readlink(p)}" if os.path.islink(p) else f"{rel} dir")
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
    cache.clear()
    cache.update(fresh)
    return sorted(lines)


def prefix_processes(prefix: Path) -> list:
    """The prefix's own processes (its Wine processes carry its WINEPREFIX),
    by PID and command line; ended ones left out."""
    want = f"WINEPREFIX={prefix}".encode()
    lines = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        # Processes come and go while the list is read: a vanished one is skipped.
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                if want not in f.read().split(b"\0"):
                    continue
            with open(f"/proc/{entry}/status") as f:
                if re.search(r"^State:.*Z", f.read(), re.M):
                    continue
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                cmd = f.read().replace(b"\0", b" ").decode("utf-8", "replace")
        except OSError:
            continue
        # Windows programs and Wine's own, not the harness's helpers (which
        # share its environment).
        if re.search(r"\.exe|wine", cmd.lower()):
            lines.append(f"{entry} {cmd}")
    return sorted(lines)


def whole_machine(machine) -> State:
    """Files of the whole prefix, both registry views of HKLM, HKCU, processes.

    The exports run in the tool's locale: Wine brings the user's regional
    settings in line with LC_ALL whenever a program starts, which is none of
    the tool's doing."""
    prefix = machine.prefix
    lines = [f"file {line}" for line in prefix_files(prefix.path, prefix.digest_cache)]
    exports = [("HKLM", "/reg:64", "HKLM64"), ("HKLM", "/reg:32", "HKLM32"), ("HKCU", None, "HKCU")]
    for hive, view, section in exports:
        target = r"C:\fbsweep-export.reg"
        args = ["reg", "export", hive, target] + ([view] if view else []) + ["/y"]
        machine.wine(*args, locale="pt_BR.UTF-8")
        host = prefix.host(target)
        text = host.read_bytes().decode("utf-16") if host.exists() else "(no export)"
        host.unlink(missing_ok=True)
        lines += _registry_lines(section, text)
    lines += [f"process {p}" for p in prefix_processes(prefix.path)]
    return State(lines)


def _registry_lines(section: str, text: str) -> list:
    """A .reg export as one line per value, each prefixed with its key, so a
    difference names the key and value that changed."""
    lines = []
    key = ""
    for raw in text.replace("\r\n", "\n").replace("\\\n  ", "").split("\n"):
        if raw.startswith("["):
            key = raw
            lines.append(f"{section} {key}")
        elif raw and not raw.startswith("Windows Registry Editor"):
            lines.append(f"{section} {key} {raw}")
    return lines


def tree(folder: Path) -> list:
    """Every entry of one folder with its content and time: equal lists mean
    the folder was left exactly as it was."""
    lines = []
    for p in sorted(Path(folder).rglob("*")):
        st = p.lstat()
        content = hashlib.md5(p.read_bytes()).hexdigest() if p.is_file() and not p.is_symlink() else ""
        lines.append(f"{p.relative_to(folder).as_posix()} {st.st_mode:o} {st.st_size} {st.st_mtime_ns} {content}")
    return lines
