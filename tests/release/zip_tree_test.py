#!/usr/bin/env python3
"""Cases of scripts/zip_tree.py: what it refuses, and that it never writes
through a link.

    zip_tree_test.py

Each case lays out a small tree, runs zip_tree.py on it and checks the exit
code, the message and what was left at OUT.zip and OUT.zip.tmp.
"""
import hashlib
import os
import subprocess
import sys
import tempfile
import zipfile

ZIP_TREE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "zip_tree.py")


def plain(tree):
    os.makedirs(os.path.join(tree, "bin"))
    with open(os.path.join(tree, "bin", "a.txt"), "wb") as f:
        f.write(b"a\n")


def file_link(tree, outside):
    plain(tree)
    os.symlink(outside, os.path.join(tree, "bin", "secret"))


def directory_link(tree, outside):
    plain(tree)
    os.symlink(os.path.dirname(outside), os.path.join(tree, "linked"))


def dangling_link(tree, outside):
    plain(tree)
    os.symlink(os.path.join(tree, "nothing-here"), os.path.join(tree, "bin", "gone"))


def not_utf8(tree, outside):
    plain(tree)
    with open(os.path.join(os.fsencode(tree), b"bin", b"caf\xe9.txt"), "wb") as f:
        f.write(b"x")


def pipe(tree, outside):
    plain(tree)
    os.mkfifo(os.path.join(tree, "bin", "fifo"))


# name, tree builder, exit code, text the message must hold
REFUSED = [
    ("file link", file_link, "bin/secret: a symbolic link"),
    ("directory link", directory_link, "linked: a symbolic link"),
    ("dangling link", dangling_link, "bin/gone: a symbolic link"),
    ("name not UTF-8", not_utf8, "bin/caf\\xe9.txt: the name is not UTF-8"),
    ("named pipe", pipe, "bin/fifo: not a regular file or directory"),
]


def run(tree, out, epoch="1700000000"):
    return subprocess.run([sys.executable, ZIP_TREE, tree, out, epoch], capture_output=True, text=True)


def main():
    failures = []

    def check(ok, row, what, got, expected):
        if not ok:
            failures.append(f"FAIL [{row}] {what}: got {got}, expected {expected}")

    with tempfile.TemporaryDirectory() as work:
        outside = os.path.join(work, "outside.txt")
        with open(outside, "wb") as f:
            f.write(b"bytes from outside the tree\n")

        for row, build, message in REFUSED:
            case = os.path.join(work, row.replace(" ", "-"))
            tree, out = os.path.join(case, "tree"), os.path.join(case, "out.zip")
            os.makedirs(tree)
            build(tree, outside)
            result = run(tree, out)
            check(result.returncode == 1, row, "exit code", result.returncode, 1)
            check(message in result.stderr, row, "message", repr(result.stderr), f"one holding '{message}'")
            check(not os.path.lexists(out), row, "OUT.zip", "a file", "none")
            check(not os.path.lexists(out + ".tmp"), row, "OUT.zip.tmp", "a file left over", "none")

        # A link at OUT.zip.tmp: the link goes, its target stays as it was.
        row = "link at OUT.zip.tmp"
        case = os.path.join(work, "tmp-link")
        tree, out = os.path.join(case, "tree"), os.path.join(case, "out.zip")
        os.makedirs(tree)
        plain(tree)
        before = hashlib.sha256(open(outside, "rb").read()).hexdigest()
        os.symlink(outside, out + ".tmp")
        result = run(tree, out)
        check(result.returncode == 0, row, "exit code", f"{result.returncode} ({result.stderr.strip()})", 0)
        after = hashlib.sha256(open(outside, "rb").read()).hexdigest()
        check(after == before, row, "link target's SHA-256", after, before)
        check(os.path.isfile(out) and not os.path.islink(out), row, "OUT.zip", "no regular file", "a regular file")
        check(not os.path.lexists(out + ".tmp"), row, "OUT.zip.tmp", "still there", "gone")

        # The same tree zipped twice, with other file times, gives the same
        # bytes, and holds its entries in byte order with fixed modes.
        row = "same tree twice"
        first = open(out, "rb").read()
        os.utime(os.path.join(tree, "bin", "a.txt"), (1, 1))
        again = os.path.join(case, "again.zip")
        run(tree, again)
        second = open(again, "rb").read()
        check(first == second, row, "bytes", "a different zip", "the same")
        with zipfile.ZipFile(out) as z:
            names = [(i.filename, i.external_attr >> 16) for i in z.infolist()]
        expected = [("bin/", 0o40755), ("bin/a.txt", 0o100644)]
        check(names == expected, row, "entries", names, expected)

    for line in failures:
        print(line)
    if not failures:
        print(f"ok: zip_tree.py, {len(REFUSED) + 2} cases")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
