#!/usr/bin/env python3
"""Writes a zip of a directory tree that depends only on the files' bytes.

    zip_tree.py TREE OUT.zip EPOCH

Entries in byte order of their paths, directories first in each; every
entry dated EPOCH (seconds since 1970, UTC; SOURCE_DATE_EPOCH), files mode
0644, directories 0755, no extra fields, deflated at level 9.

The tree must hold only regular files and directories with UTF-8 names: a
symbolic link (to a file, a directory or nothing), a device, a pipe or a
name that is not UTF-8 is refused with its path, and no zip is written.
OUT.zip is written through OUT.zip.tmp, which is created anew: whatever
lies at that name, a link too, is removed first, never written through.
"""
import os
import stat
import sys
import time
import zipfile


class Refused(Exception):
    pass


def shown(raw):
    """A path for a message, with any byte that is not UTF-8 escaped."""
    return raw.decode("utf-8", "backslashreplace")


def collect(tree):
    """(zip name, absolute path or None for a directory) of every entry."""
    root = os.fsencode(tree)
    entries = []
    problems = []
    # Walk with bytes and never follow a link, so that every name is seen as
    # the file system holds it.
    for top, dirs, files in os.walk(root, followlinks=False):
        rel = os.path.relpath(top, root)
        rel = b"" if rel == b"." else rel.replace(os.sep.encode(), b"/") + b"/"
        for name in sorted(dirs + files):
            path = os.path.join(top, name)
            inner = rel + name
            try:
                text = inner.decode("utf-8")
            except UnicodeDecodeError:
                problems.append(f"{shown(inner)}: the name is not UTF-8")
                continue
            mode = os.lstat(path).st_mode
            if stat.S_ISLNK(mode):
                target = os.readlink(path)
                problems.append(f"{text}: a symbolic link (to {shown(target)}); "
                                "a package holds files, copy the target in")
            elif stat.S_ISDIR(mode):
                entries.append((text + "/", None))
            elif stat.S_ISREG(mode):
                entries.append((text, path))
            else:
                problems.append(f"{text}: not a regular file or directory (mode {mode:o})")
        # os.walk lists a link to a directory among dirs; it never enters it.
        dirs[:] = [d for d in dirs if not os.path.islink(os.path.join(top, d))]
    if problems:
        raise Refused("\n".join(f"zip_tree.py: refused {p}" for p in problems))
    entries.sort(key=lambda e: e[0].encode("utf-8"))
    return entries


def fresh(path):
    """A new file at PATH opened for writing; a link or file there is removed, not followed."""
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass
    except IsADirectoryError:
        raise Refused(f"zip_tree.py: {path} is a directory, expected room for the zip being written")
    flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_NOFOLLOW", 0)
    return os.fdopen(os.open(path, flags, 0o644), "wb")


def main(argv):
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    tree, out, epoch = argv[1], argv[2], int(argv[3])
    if not os.path.isdir(tree):
        sys.stderr.write(f"zip_tree.py: {tree} is not a directory\n")
        return 1
    # A zip can date nothing before 1980.
    stamp = time.gmtime(max(epoch, 315532800))[:6]
    tmp = out + ".tmp"
    try:
        entries = collect(tree)
        with fresh(tmp) as f, zipfile.ZipFile(f, "w") as z:
            for name, path in entries:
                info = zipfile.ZipInfo(name, date_time=stamp)
                info.create_system = 3
                if path is None:
                    info.external_attr = (0o40755 << 16) | 0x10
                    z.writestr(info, b"")
                else:
                    info.external_attr = 0o100644 << 16
                    info.compress_type = zipfile.ZIP_DEFLATED
                    fd = os.open(path, os.O_RDONLY | getattr(os, "O_NOFOLLOW", 0))
                    with os.fdopen(fd, "rb") as src:
                        z.writestr(info, src.read(), compresslevel=9)
    except (Refused, OSError) as e:
        sys.stderr.write(f"{e}\n")
        if os.path.lexists(tmp) and not os.path.islink(tmp):
            os.unlink(tmp)
        return 1
    os.replace(tmp, out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
