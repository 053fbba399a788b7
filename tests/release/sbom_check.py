#!/usr/bin/env python3
"""Checks the SBOM and the notices of an unpacked package against the
package itself and the build machine.

    sbom_check.py TREE

- Every file of TREE but the SBOM and SHA256SUMS is a component with its
  SHA-256, and the SBOM lists no file that is not there.
- Every binary (bin/*.dll, bin/*.exe) depends on at least one runtime
  package, and every package component names the version dpkg reports,
  a purl and its licences.
- THIRD-PARTY-NOTICES.txt names each package with that version under each
  binary that links it, and holds the package's copyright file.
"""
import hashlib
import json
import os
import subprocess
import sys

SBOM = "sbom.cdx.json"
NOTICES = "THIRD-PARTY-NOTICES.txt"


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    tree = argv[1]
    failures = []

    def fail(row, what, got, expected):
        failures.append(f"FAIL [{row}] {what}: got {got}, expected {expected}")

    with open(os.path.join(tree, SBOM), encoding="utf-8") as f:
        bom = json.load(f)
    with open(os.path.join(tree, NOTICES), encoding="utf-8") as f:
        notices = f.read()
    components = {c["bom-ref"]: c for c in bom.get("components", [])}
    files = {}
    for top, _, names in os.walk(tree):
        for name in names:
            rel = os.path.relpath(os.path.join(top, name), tree).replace(os.sep, "/")
            if rel not in (SBOM, "SHA256SUMS"):
                with open(os.path.join(top, name), "rb") as f:
                    files[rel] = hashlib.sha256(f.read()).hexdigest()
    listed = {c["name"]: c for c in components.values() if c["bom-ref"].startswith("file:")}
    for rel, digest in sorted(files.items()):
        c = listed.get(rel)
        hashes = {h["alg"]: h["content"] for h in (c or {}).get("hashes", [])}
        if c is None:
            fail(rel, "SBOM entry", "none", "a file component")
        elif hashes.get("SHA-256") != digest:
            fail(rel, "SHA-256 in the SBOM", hashes.get("SHA-256"), digest)
    for rel in sorted(set(listed) - set(files)):
        fail(rel, "file in the package", "none", "the file the SBOM lists")

    depends = {d["ref"]: d.get("dependsOn", []) for d in bom.get("dependencies", [])}
    binaries = sorted(r for r in files if r.startswith("bin/") and r.lower().endswith((".dll", ".exe")))
    if not binaries:
        fail(tree, "binaries", "none", "some in bin/")
    packages = set()
    for binary in binaries:
        debs = [r for r in depends.get(f"file:{binary}", []) if r.startswith("deb:")]
        # The ARM64 binaries link the build's own runtime (cmake/arm64/), no
        # package's; every other binary links mingw's static runtime.
        own_runtime = any(r.endswith("/libtramole_arm64_runtime.a") or r == "own:libtramole_arm64_runtime.a"
                          for r in depends.get(f"file:{binary}", []))
        if not debs and not own_runtime:
            fail(binary, "runtime packages it depends on", "none", "those it links statically")
        section = notices.split(f"== {binary}\n", 1)[-1].split("\n== ", 1)[0] if f"== {binary}\n" in notices else ""
        if not section:
            fail(binary, f"section in {NOTICES}", "none", "one")
        for ref in debs:
            c = components.get(ref)
            if c is None:
                fail(binary, "component of " + ref, "none", "one")
                continue
            packages.add(ref)
            if f"{c['name']} {c['version']} " not in section:
                fail(binary, f"{c['name']} {c['version']} in {NOTICES}", "not named", "named under the binary")
    for ref in sorted(packages):
        c = components[ref]
        name = c["name"]
        version = subprocess.run(["dpkg-query", "-W", "-f=${Version}", name], capture_output=True,
                                 text=True).stdout
        if c.get("version") != version:
            fail(name, "version", c.get("version"), f"{version} (dpkg-query)")
        if not c.get("purl", "").startswith(f"pkg:deb/debian/{name}@{version}"):
            fail(name, "purl", c.get("purl"), f"pkg:deb/debian/{name}@{version}...")
        if not c.get("licenses"):
            fail(name, "licences", "none", "those of its copyright file")
        with open(f"/usr/share/doc/{name}/copyright", encoding="utf-8") as f:
            text = f.read().rstrip("\n")
        if text not in notices:
            fail(name, f"copyright text in {NOTICES}", "missing", f"/usr/share/doc/{name}/copyright")
    for line in failures:
        print(line)
    if not failures:
        print(f"ok: {SBOM} lists {len(files)} files with their SHA-256 and {len(packages)} runtime packages; "
              f"{NOTICES} names them under each of {len(binaries)} binaries")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
