#!/usr/bin/env python3
"""Cases of kit_links.py: each builds a small zip laid out like the package
and names the faults the check must report (none for a sound layout).

    kit_links_test.py
"""
import io
import os
import stat
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kit_links  # noqa: E402

DOC = "share/doc/tramolew/"
SOUND = {
    DOC + "README.md": "[contract](host-api.md#cross-toolchains) ![x](pic.svg) "
                       "[header](../../../include/tramolew.h) [web](https://example.com/x) "
                       "[dir](../../tramolew/lang/)\n\n[ref]: CHANGELOG.md\n",
    DOC + "host-api.md": "# Host API\n\n### Cross toolchains\n\nSee [top](#host-api).\n",
    DOC + "CHANGELOG.md": "# Changelog\n",
    DOC + "pic.svg": "<svg/>",
    "share/tramolew/lang/de/TRAMOLED.QDF": "",
    "include/tramolew.h": "/* see share/doc/tramolew/host-api.md in the kit */\n",
}

# name | files changed from SOUND (None removes) | text each fault must contain
CASES = [
    ("sound layout", {}, []),
    ("missing image", {DOC + "pic.svg": None}, ["link 'pic.svg': got no 'share/doc/tramolew/pic.svg'"]),
    ("developers' README with docs/ images",
     {DOC + "README.md": "![plot](docs/bench-typical.svg)\n"},
     ["link 'docs/bench-typical.svg': got no 'share/doc/tramolew/docs/bench-typical.svg'"]),
    ("link out of the package", {DOC + "CHANGELOG.md": "[up](../../../../etc/passwd)\n"},
     ["got a path that leaves the package"]),
    ("absolute path", {DOC + "CHANGELOG.md": "[root](/etc/passwd)\n"}, ["got an absolute path"]),
    ("unknown heading", {DOC + "host-api.md": "# Host API\n"},
     ["got no heading for '#cross-toolchains' in share/doc/tramolew/host-api.md"]),
    ("reference definition", {DOC + "CHANGELOG.md": None}, ["link 'CHANGELOG.md': got no"]),
    ("html image", {DOC + "CHANGELOG.md": '<img src="gone.png">\n'}, ["link 'gone.png': got no"]),
    ("code is not a link", {DOC + "CHANGELOG.md": "```\n[x](gone.md)\n```\n`[y](gone.md)`\n"}, []),
    ("header names a path not shipped", {"include/tramolew.h": "/* see docs/host-api.md */\n"},
     ["include/tramolew.h: names 'docs/host-api.md'"]),
    ("symbolic link", {"bin/link.dll": ("symlink", "TRAMOLEW.dll")}, ["bin/link.dll: got a symbolic link"]),
]


def build(files):
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w") as z:
        for name, content in sorted(files.items()):
            if content is None:
                continue
            info = zipfile.ZipInfo(name)
            if isinstance(content, tuple):
                info.external_attr = (stat.S_IFLNK | 0o777) << 16
                content = content[1]
            else:
                info.external_attr = (stat.S_IFREG | 0o644) << 16
            z.writestr(info, content)
    return data.getvalue()


def main():
    failed = False
    with tempfile.TemporaryDirectory() as work:
        for name, changes, expected in CASES:
            path = os.path.join(work, "case.zip")
            with open(path, "wb") as f:
                f.write(build({**SOUND, **changes}))
            _, faults = kit_links.check(path)
            for want in expected:
                if not any(want in fault for fault in faults):
                    print(f"FAIL [{name}] got {faults or 'no fault'}, expected one containing '{want}'")
                    failed = True
            if len(faults) != len(expected):
                print(f"FAIL [{name}] got {len(faults)} faults {faults}, expected {len(expected)}")
                failed = True
    if not failed:
        print(f"ok: kit_links.py reports what each of the {len(CASES)} cases expects")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
