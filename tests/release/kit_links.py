#!/usr/bin/env python3
"""Checks that nothing in the release package points at something outside it.

    kit_links.py PACKAGE.zip

- Every relative link and image of every Markdown file in the zip (inline,
  reference definitions, and HTML src/href) names a file or directory of the
  zip, without climbing out of it; a '#fragment' names a heading of its
  target (GitHub's anchors). Links with a scheme (https:, mailto:) are left
  alone; code blocks and code spans are not links.
- Every path a public header of include/ names (a word with a '/' and a file
  extension) is a file of the zip.
- No entry of the zip is a symbolic link.

Prints one FAIL line per fault and exits 1, or prints a summary and exits 0.
"""
import posixpath
import re
import stat
import sys
import unicodedata
import urllib.parse
import zipfile

FENCE = re.compile(r"^(```|~~~).*?^\1[^\n]*$", re.M | re.S)
CODE_SPAN = re.compile(r"(`+)(?:(?!\1).)+?\1", re.S)
INLINE = re.compile(r"!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(\s*<?([^)\s>]*)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE = re.compile(r"^ {0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s+.*)?$", re.M)
HTML = re.compile(r"<(?:img|a|source)\b[^>]*?\b(?:src|href)\s*=\s*\"([^\"]*)\"", re.I)
HEADING = re.compile(r"^ {0,3}#{1,6}\s+(.*?)\s*#*\s*$", re.M)
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")
HEADER_PATH = re.compile(r"(?<![\w./-])((?:[\w.-]+/)+[\w.-]+\.(?:md|h|QDF|dll|exe|lib|def|a|cmake|txt))\b")


def anchor(heading):
    """GitHub's anchor of a heading's text."""
    text = re.sub(r"`|\*\*|__|\*|_(?=\W)|(?<=\W)_", "", heading)
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)
    text = "".join(c for c in text.lower() if c in "-_ " or unicodedata.category(c)[0] in "LN")
    return text.replace(" ", "-")


def anchors(markdown):
    seen = {}
    result = set()
    for match in HEADING.finditer(FENCE.sub("", markdown)):
        base = anchor(match.group(1))
        count = seen.get(base, 0)
        seen[base] = count + 1
        result.add(base if count == 0 else f"{base}-{count}")
    return result


def links(markdown):
    """(line number, target) of every link and image outside code."""
    blanked = FENCE.sub(lambda m: "\n" * m.group(0).count("\n"), markdown)
    blanked = CODE_SPAN.sub(lambda m: " " * len(m.group(0)), blanked)
    for pattern in (INLINE, REFERENCE, HTML):
        for match in pattern.finditer(blanked):
            yield blanked.count("\n", 0, match.start()) + 1, match.group(1)


def check(zip_path):
    faults = []
    with zipfile.ZipFile(zip_path) as z:
        infos = z.infolist()
        files = {i.filename for i in infos if not i.is_dir()}
        dirs = {i.filename.rstrip("/") for i in infos if i.is_dir()}
        for name in files:
            parts = name.split("/")
            dirs.update("/".join(parts[:n]) for n in range(1, len(parts)))
        for info in infos:
            if stat.S_ISLNK(info.external_attr >> 16):
                faults.append(f"{info.filename}: got a symbolic link, expected a plain file")
        texts = {}

        def text(name):
            if name not in texts:
                texts[name] = z.read(name).decode("utf-8", "replace")
            return texts[name]

        checked = 0
        for name in sorted(files):
            if name.endswith(".md"):
                for line, target in links(text(name)):
                    checked += 1
                    fault = resolve(name, target, files, dirs, text)
                    if fault:
                        faults.append(f"{name}:{line}: link '{target}': {fault}")
            elif name.startswith("include/") and name.endswith(".h"):
                for path in sorted(set(HEADER_PATH.findall(text(name)))):
                    checked += 1
                    if path not in files:
                        faults.append(f"{name}: names '{path}': got no such file in the package, expected one")
    return checked, faults


def resolve(source, target, files, dirs, text):
    """None when TARGET of SOURCE resolves inside the zip, else what is wrong."""
    if not target or SCHEME.match(target):
        return None
    path, _, fragment = target.partition("#")
    path = urllib.parse.unquote(path)
    if path.startswith("/"):
        return "got an absolute path, expected one relative to the file"
    if path:
        joined = posixpath.normpath(posixpath.join(posixpath.dirname(source), path))
        if joined == ".." or joined.startswith("../"):
            return "got a path that leaves the package, expected one inside it"
        if joined not in files and joined not in dirs:
            return f"got no '{joined}' in the package, expected the file it names"
    else:
        joined = source
    if fragment and joined.endswith(".md") and joined in files:
        if urllib.parse.unquote(fragment).lower() not in anchors(text(joined)):
            return f"got no heading for '#{fragment}' in {joined}, expected one"
    return None


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    checked, faults = check(sys.argv[1])
    for fault in faults:
        print(f"FAIL {fault}")
    if faults:
        return 1
    print(f"ok: {checked} links and header paths of {sys.argv[1]} resolve inside it; no symbolic links")
    return 0


if __name__ == "__main__":
    sys.exit(main())
