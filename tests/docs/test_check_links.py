"""The link check finds what a reader would find broken, and only that."""
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))
from check_links import check  # noqa: E402


def repo(tmp_path, readme):
    (tmp_path / "docs").mkdir()
    (tmp_path / "docs" / "guide.md").write_text(
        "# Guide\n\n## The preview (`--plan`)\n\n## Exit codes\n\n## Exit codes\n\n### Não é um título\n",
        encoding="utf-8")
    (tmp_path / "docs" / "shot.png").write_bytes(b"\x89PNG")
    (tmp_path / "README.md").write_text(readme, encoding="utf-8")
    return tmp_path


@pytest.mark.parametrize("link", [
    "docs/guide.md",
    "docs/",
    "docs/guide.md#guide",
    "docs/guide.md#the-preview---plan",   # code and punctuation as GitHub drops them
    "docs/guide.md#exit-codes-1",          # the second heading of one name
    "docs/guide.md#não-é-um-título",       # accents stay, as on GitHub
    "#top",
    "https://example.invalid/never-fetched",
])
def test_a_link_that_resolves_passes(tmp_path, link):
    broken, _, count = check(repo(tmp_path, f"# Top\n\nSee [it]({link}).\n"))
    assert (broken, count) == ([], 1)


@pytest.mark.parametrize("readme, why, line", [
    ("[x](docs/missing.md)", "no such file", 3),
    ("![shot](docs/missing.png)", "no such file", 3),
    ("[x](docs/guide.md#no-such-part)", "no heading with this anchor", 3),
    ("[x](#exit-codes)", "no heading with this anchor", 3),        # the part is on another page
    ("[x](docs/guide.md#exit-codes-2)", "no heading with this anchor", 3),
    ("[x](docs/shot.png#part)", "not a Markdown page", 3),
    ("[x](../outside.md)", "out of the repository", 3),
    ("[x](/docs/guide.md)", "starts at the root", 3),
    ("| a |\n|---|\n| [x](docs/gone.md) |", "no such file", 5),  # inside a table
])
def test_a_broken_link_is_named_with_its_line(tmp_path, readme, why, line):
    broken, _, _ = check(repo(tmp_path, "# Top\n\n" + readme + "\n"))
    assert len(broken) == 1 and why in broken[0] and broken[0].startswith(f"README.md:{line}:")


def test_pages_under_docs_are_checked_too(tmp_path):
    root = repo(tmp_path, "# Top\n")
    (root / "docs" / "other.md").write_text("[back](../README.md#nothing)\n", encoding="utf-8")
    broken, _, _ = check(root)
    assert broken == ["docs/other.md:1: ../README.md#nothing: no heading with this anchor in README.md"]


@pytest.mark.parametrize("name, broken_count", [
    ("RunSequence", 0),         # the file holds it
    ("RunSequenceGone", 1),     # renamed away: the table went stale
    ("Run", 1),                 # only part of a longer name does not count
])
def test_a_name_linked_to_a_source_file_must_be_in_it(tmp_path, name, broken_count):
    root = repo(tmp_path, f"# Top\n\n| code |\n|---|\n| [`{name}`](src/Run.cpp) |\n")
    (root / "src").mkdir()
    (root / "src" / "Run.cpp").write_text("void RunSequence() {}\n", encoding="utf-8")
    broken, _, _ = check(root)
    assert len(broken) == broken_count
    assert all("does not hold the name" in b for b in broken)
