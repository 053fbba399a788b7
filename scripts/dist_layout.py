#!/usr/bin/env python3
"""Checks a tree or the README against the one description of the kit's
layout, cmake/dist-layout.tsv.

    dist_layout.py check TREE        TREE holds every file of the layout and nothing else
    dist_layout.py readme README.md  the README's layout table says what the layout says
"""
import os
import re
import sys

LAYOUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cmake", "dist-layout.tsv")


def layout():
    """[(directory, [files], README text)] in the order of the file."""
    rows = []
    with open(LAYOUT, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            fields = line.split("\t")
            if len(fields) != 3 or not fields[0].endswith("/") or not fields[1].split():
                raise SystemExit(f"dist_layout.py: {LAYOUT}:{number}: got '{line}', "
                                 "expected DIRECTORY/<TAB>FILES<TAB>TEXT")
            rows.append((fields[0], fields[1].split(), fields[2]))
    return rows


def check(tree):
    failures = []
    present = set()
    for top, _, names in os.walk(tree):
        for name in names:
            present.add(os.path.relpath(os.path.join(top, name), tree).replace(os.sep, "/"))
    expected = set()
    for directory, files, _ in layout():
        if "LANGUAGE/" in directory:
            parent = os.path.join(tree, directory.split("LANGUAGE/")[0])
            languages = sorted(os.listdir(parent)) if os.path.isdir(parent) else []
            if not languages:
                failures.append(f"FAIL [{directory}] languages: got none in {parent}, expected at least one")
            dirs = [directory.replace("LANGUAGE/", lang + "/") for lang in languages]
        else:
            dirs = [directory]
        for d in dirs:
            for name in files:
                path = d + name
                expected.add(path)
                if path not in present or os.path.getsize(os.path.join(tree, path)) == 0:
                    failures.append(f"FAIL [{path}] file: got {'an empty one' if path in present else 'none'}, "
                                    "expected it, as the layout lists it")
    for path in sorted(present - expected):
        failures.append(f"FAIL [{path}] file: got it, expected only what cmake/dist-layout.tsv lists")
    return failures, len(expected)


def readme(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    # The table whose header is "| path | what |".
    try:
        start = lines.index("| path | what |") + 2
    except ValueError:
        return [f"FAIL [{path}] layout table: got none, expected one headed '| path | what |'"], 0
    table = []
    for line in lines[start:]:
        m = re.match(r"^\| `([^`]*)` \| (.*) \|$", line)
        if not m:
            break
        table.append(m.groups())
    expected = [(d, text) for d, _, text in layout()]
    failures = []
    for i in range(max(len(table), len(expected))):
        got = table[i] if i < len(table) else ("(no row)", "")
        want = expected[i] if i < len(expected) else ("(no row)", "")
        if got != want:
            failures.append(f"FAIL [README row {i + 1}] got | `{got[0]}` | {got[1]} |, "
                            f"expected | `{want[0]}` | {want[1]} | (cmake/dist-layout.tsv)")
    return failures, len(expected)


def main(argv):
    if len(argv) != 3 or argv[1] not in ("check", "readme"):
        sys.stderr.write(__doc__)
        return 2
    failures, count = (check if argv[1] == "check" else readme)(argv[2])
    for line in failures:
        print(line)
    if not failures:
        print(f"ok: {argv[2]} matches cmake/dist-layout.tsv ({count} {'files' if argv[1] == 'check' else 'rows'})")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
