#!/usr/bin/python3
"""Every relative link and anchor in README.md and docs/ leads somewhere.

The pages are parsed with markdown-it-py (Debian's python3-markdown-it) and
their headings given ids by mdit-py-plugins' anchors plugin, whose slugs
follow the ones GitHub makes; nothing here reads Markdown by hand. A link to
another page must name a file or folder of the repository, and a "#part" must
be a heading of the page it points to. A link whose whole text is a name in
code (`RunSequence`) and that points to a source file must find that name in
the file, so a table from behaviour to code cannot go stale silently. Links
to other sites are not fetched:
the check runs without a network, and they are listed at the end instead.

Usage: check_links.py [ROOT]   (ROOT defaults to the repository)
Exit code 0 when every link resolves, 1 otherwise.
"""
import re
import sys
from pathlib import Path
from urllib.parse import unquote, urlsplit

from markdown_it import MarkdownIt
from mdit_py_plugins.anchors import anchors_plugin


def parser():
    md = MarkdownIt("commonmark").enable("table")
    # Every heading level gets an id, as on GitHub, not only the first two.
    anchors_plugin(md, min_level=1, max_level=6)
    return md


def pages(root):
    found = [root / "README.md"] if (root / "README.md").is_file() else []
    docs = root / "docs"
    if docs.is_dir():
        found += sorted(docs.rglob("*.md"))
    return found


def walk(tokens, line=None):
    """Yields (token, line) for every token, children included; a child takes
    the line of the block it sits in."""
    for token in tokens:
        at = token.map[0] + 1 if token.map else line
        yield token, at
        if token.children:
            yield from walk(token.children, at)


class Page:
    def __init__(self, path, md):
        self.path = path
        self.tokens = md.parse(path.read_text(encoding="utf-8"))
        self.anchors = {t.attrs["id"] for t, _ in walk(self.tokens) if t.type == "heading_open" and "id" in t.attrs}

    def links(self):
        """Yields (target, line, name): name is the code the link's whole text
        is, when it is an identifier, else None."""
        for token, line in walk(self.tokens):
            if token.type == "inline" and token.children:
                kids = token.children
                for i, kid in enumerate(kids):
                    if kid.type == "link_open":
                        name = None
                        if (i + 2 < len(kids) and kids[i + 1].type == "code_inline"
                                and kids[i + 2].type == "link_close" and IDENTIFIER.fullmatch(kids[i + 1].content)):
                            name = kids[i + 1].content
                        yield kid.attrs.get("href", ""), line, name
                    elif kid.type == "image":
                        yield kid.attrs.get("src", ""), line, None


IDENTIFIER = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")


def check(root):
    """Returns (broken, external, count): broken as "page:line: target: why"."""
    root = root.resolve()
    md = parser()
    loaded = {}

    def page(path):
        if path not in loaded:
            loaded[path] = Page(path, md)
        return loaded[path]

    broken, external, count = [], set(), 0
    for path in pages(root):
        for target, line, name in page(path).links():
            count += 1
            where = f"{path.relative_to(root)}:{line}: {target}"
            parts = urlsplit(target)
            if parts.scheme or parts.netloc:
                external.add(target)
                continue
            if not target:
                broken.append(f"{where}: empty link")
                continue
            if parts.path.startswith("/"):
                broken.append(f"{where}: starts at the root; give it relative to the page")
                continue
            dest = (path.parent / unquote(parts.path)).resolve() if parts.path else path
            if not dest.is_relative_to(root):
                broken.append(f"{where}: leads out of the repository")
                continue
            if not dest.exists():
                broken.append(f"{where}: no such file or folder")
                continue
            if name and dest.is_file() and dest.suffix != ".md":
                if not re.search(r"\b" + re.escape(name) + r"\b", dest.read_text(encoding="utf-8", errors="replace")):
                    broken.append(f"{where}: {dest.relative_to(root)} does not hold the name {name}")
                continue
            if parts.fragment:
                if dest.suffix != ".md" or not dest.is_file():
                    broken.append(f"{where}: an anchor into something that is not a Markdown page")
                elif unquote(parts.fragment) not in page(dest).anchors:
                    broken.append(f"{where}: no heading with this anchor in {dest.relative_to(root)}")
    return broken, sorted(external), count


def main(argv):
    root = Path(argv[1]) if len(argv) > 1 else Path(__file__).resolve().parents[2]
    broken, external, count = check(root)
    for line in broken:
        print(line)
    for target in external:
        print(f"not fetched: {target}")
    print(f"links: {count} checked in {len(pages(root.resolve()))} pages, {len(broken)} broken")
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
