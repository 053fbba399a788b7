#!/usr/bin/env python3
"""Writes THIRD-PARTY-NOTICES.txt and the CycloneDX 1.5 SBOM of a package
tree from what the linker actually put into its binaries.

    third_party.py TREE PDB_DIR BUILD_DIR[:BUILD_DIR...] VERSION BUILD_ID [LICENSE_FILE COMPANY COPYRIGHT]

TREE is the staged package: every .dll and .exe in TREE/bin is one of our
binaries, and PDB_DIR holds the PDB each one names. The link facts are the
PDB's module list (llvm-pdbutil): one module per object the linker pulled
in, with the archive it came from. An object of BUILD_DIR is ours; any
other is looked up with dpkg -S, and its package's version and
/usr/share/doc/PKG/copyright give its licence. An object that is neither is
an error: nothing is left out in silence.

Writes TREE/THIRD-PARTY-NOTICES.txt (per binary, each statically linked
component; then each package's licence text) and TREE/sbom.cdx.json (every
file of TREE but the SBOM itself and SHA256SUMS with its SHA-256, our
components, each runtime package with name, version and licences, and which
binary links which). Without LICENSE_FILE the build is unbranded and both
say so. Nothing in them depends on the time or the checkout's path.
"""
import collections
import hashlib
import json
import os
import re
import subprocess
import sys
import textwrap
import uuid

SELF = os.path.basename(__file__)
PDBUTIL = ("llvm-pdbutil-14", "llvm-pdbutil")
DEP5 = "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0"
NOTICES = "THIRD-PARTY-NOTICES.txt"
SBOM = "sbom.cdx.json"
# Build paths as the PDB records them: the build tree is mapped to this root
# (the linker's -pdbsourcepath), or a relative path is made absolute below "/".
BUILD_ROOT = "/tramolew-build/"


class Bad(Exception):
    pass


def warn(text):
    sys.stderr.write(f"{SELF}: warning: {text}\n")


def run(argv):
    result = subprocess.run(argv, capture_output=True, text=True)
    if result.returncode != 0:
        raise Bad(f"{' '.join(argv)}: got exit code {result.returncode} ({result.stderr.strip()}), expected 0")
    return result.stdout


def pdbutil():
    for name in PDBUTIL:
        for directory in os.environ.get("PATH", "").split(os.pathsep):
            if os.access(os.path.join(directory, name), os.X_OK):
                return name
    raise Bad(f"got none of {', '.join(PDBUTIL)}, expected llvm-pdbutil (Debian llvm-14)")


def pdb_name(binary):
    """The PDB file name a PE names in its CodeView debug entry."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import pe_file  # noqa: E402 (a sibling script)
    with open(binary, "rb") as f:
        view = pe_file.Pe(f.read(), binary).codeview()
    if view is None:
        raise Bad(f"{binary}: got no CodeView entry, expected one naming its PDB")
    return view[2]


def modules(tool, pdb):
    """(module name, object path) of every module in a PDB's DBI stream."""
    out = run([tool, "dump", "--modules", pdb])
    found = []
    name = None
    for line in out.splitlines():
        m = re.match(r"\s*Mod \d+ \| `(.*)`:", line)
        if m:
            name = m.group(1)
            continue
        m = re.match(r"\s*Obj: `(.*)`:", line)
        if m and name is not None:
            found.append((name, m.group(1)))
            name = None
    if not found:
        raise Bad(f"{pdb}: got no modules from {tool}, expected the linked objects")
    return found


def own_path(obj, build, build_files):
    """The build-tree path of OBJ when it is one of ours, else None.

    The PDB records a build object by its path relative to the directory of
    the link, below BUILD_ROOT; a path leaving that directory (../datafile/)
    is folded to the root ("/datafile/"). So a recorded path is ours when a
    file of the build tree ends with it and it is not a file of this machine."""
    if obj.startswith(BUILD_ROOT):
        rel = obj[len(BUILD_ROOT):]
    elif not os.path.exists(obj):
        rel = obj.lstrip("/")
    else:
        return None
    matches = [f for f in build_files if f == rel or f.endswith("/" + rel)]
    if not matches:
        raise Bad(f"{obj}: got no file of the build tree {build} ending in {rel}, expected the object it names")
    return min(matches, key=lambda f: (len(f), f))


def build_tree_files(build):
    found = []
    for top, dirs, names in os.walk(build):
        dirs[:] = sorted(d for d in dirs if os.path.join(top, d) != os.path.join(build, "package"))
        found += [os.path.relpath(os.path.join(top, n), build).replace(os.sep, "/") for n in names]
    return sorted(found)


def owners(paths):
    """{path: Debian package} for every path; a path no package owns is an error."""
    found = {}
    for path in paths:
        for candidate in (path, os.path.realpath(path)):
            result = subprocess.run(["dpkg", "-S", candidate], capture_output=True, text=True)
            for line in result.stdout.splitlines():
                if line.startswith("diversion by"):
                    continue
                package, _, owned = line.partition(": ")
                if owned == candidate:
                    found[path] = package.split(",")[0].strip().split(":")[0]
                    break
            if path in found:
                break
        if path not in found:
            raise Bad(f"{path}: got no Debian package owning it (dpkg -S), expected one: "
                      "a linked object of unknown origin cannot be listed")
    return found


def package_facts(package):
    version, arch = run(["dpkg-query", "-W", "-f=${Version}\t${Architecture}", package]).split("\t")
    copyright_path = f"/usr/share/doc/{package}/copyright"
    try:
        with open(copyright_path, encoding="utf-8") as f:
            text = f.read()
    except OSError as e:
        raise Bad(f"{package}: got no copyright file ({e}), expected {copyright_path}")
    if text.startswith("Format:") and DEP5 in text.splitlines()[0]:
        licences = sorted({m.strip() for m in re.findall(r"^License:[ \t]*(.+)$", text, re.M)})
    else:
        licences = []
        warn(f"{copyright_path} is not machine-readable (DEP-5): the SBOM names its licence "
             f"by that file, whose text {NOTICES} holds")
    return {"version": version, "arch": arch, "copyright": copyright_path, "text": text, "licences": licences}


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def tree_files(tree):
    files = []
    for top, dirs, names in os.walk(tree):
        dirs.sort()
        for name in names:
            rel = os.path.relpath(os.path.join(top, name), tree).replace(os.sep, "/")
            if rel not in (SBOM, "SHA256SUMS"):
                files.append(rel)
    return sorted(files, key=lambda r: r.encode("utf-8"))


def member(name):
    """A module name without the archive-name prefix mingw's build gives its objects."""
    return re.sub(r"^lib64_lib[A-Za-z0-9_]+_a-", "", name)


def main(argv):
    if len(argv) not in (6, 9):
        sys.stderr.write(__doc__)
        return 2
    tree, pdb_dir, build, version, build_id = argv[1:6]
    licence_file, company, copyright_line = (argv[6:9] + [None] * 3)[:3]
    tool = pdbutil()
    # Several build trees, joined by ':', when a package ships binaries of
    # more than one build (the ARM64 package carries the x64 qdf.exe).
    build_files = sorted(set().union(*(build_tree_files(b) for b in build.split(os.pathsep))))

    binaries = sorted(f"bin/{f}" for f in os.listdir(os.path.join(tree, "bin")) if f.lower().endswith((".dll", ".exe")))
    if not binaries:
        raise Bad(f"{tree}/bin: got no binaries, expected some")
    # binary -> {package or None (ours)} -> {archive or object path} -> [members]
    links = {}
    system_paths = set()
    for binary in binaries:
        pdb = os.path.join(pdb_dir, pdb_name(os.path.join(tree, binary)))
        by_path = collections.defaultdict(list)
        for name, obj in modules(tool, pdb):
            if obj == "":
                if name != "* Linker *":
                    raise Bad(f"{pdb}: module '{name}' names no object, expected only the linker's own so")
                continue
            rel = own_path(obj, build, build_files)
            key = ("", rel) if rel else ("?", obj)
            if not rel:
                system_paths.add(obj)
            if name not in (obj, os.path.basename(obj)):
                by_path[key].append(member(name))
            else:
                by_path[key]
        links[binary] = by_path
    owner = owners(sorted(system_paths))
    packages = {p: package_facts(p) for p in sorted(set(owner.values()))}

    # THIRD-PARTY-NOTICES.txt
    branded = licence_file is not None
    lines = [f"Third-party software in TRAMOLEW {version} (build {build_id})", ""]
    if not branded:
        lines += ["This is an unbranded development build: it carries no vendor's identity",
                  "or licence and is not for distribution.", ""]
    lines += ["Each binary of this package links the components below statically. The",
              "list is the binary's own link record: the module list of its PDB (the",
              "objects the linker took in), each object mapped to the Debian package",
              "that installed it on the build machine. The licence texts follow.", ""]
    for binary in binaries:
        lines += [f"== {binary}", ""]
        grouped = collections.defaultdict(list)
        for (kind, path), members in links[binary].items():
            grouped[owner.get(path) if kind == "?" else None].append((path, sorted(set(members))))
        for package in sorted(p for p in grouped if p):
            facts = packages[package]
            if facts["licences"]:
                named = "licences its copyright file names: " + ", ".join(facts["licences"])
            else:
                named = "licence as its copyright file states (text below)"
            lines += textwrap.wrap(f"{package} {facts['version']} ({facts['arch']}); {named}", 78,
                                   subsequent_indent="    ")
            for path, members in sorted(grouped[package]):
                lines += textwrap.wrap(f"{path}" + (f": {' '.join(members)}" if members else ""), 78,
                                       initial_indent="  ", subsequent_indent="      ", break_on_hyphens=False)
            lines.append("")
        ours = sorted(p for p, _ in grouped.get(None, []))
        lines += textwrap.wrap(f"Our own code: {' '.join(ours)}", 78, subsequent_indent="    ") + [""]
    lines += ["== Licence texts", ""]
    seen = {}
    for package, facts in packages.items():
        lines.append(f"--- {package} {facts['version']} ({facts['copyright']})")
        digest = hashlib.sha256(facts["text"].encode()).hexdigest()
        if digest in seen:
            lines += [f"The same text as that of {seen[digest]} above.", ""]
            continue
        seen[digest] = package
        lines += [facts["text"].rstrip("\n"), ""]
    with open(os.path.join(tree, NOTICES), "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines))

    # sbom.cdx.json
    def prop(name, value):
        return {"name": f"tramolew:{name}", "value": value}

    own_licences = []
    if branded:
        with open(licence_file, encoding="utf-8") as f:
            own_licences = [{"license": {"name": f"{company} licence (LICENSE.txt)",
                                         "text": {"contentType": "text/plain", "content": f.read()}}}]
    product = {"type": "application", "bom-ref": "tramolew", "name": "tramolew", "version": version,
               "properties": [prop("build-id", build_id),
                              prop("branding", "vendor" if branded else "unbranded development build")]}
    if branded:
        product.update({"supplier": {"name": company}, "copyright": copyright_line, "licenses": own_licences})
    components = []
    dependencies = []
    own_parts = set()
    for rel in tree_files(tree):
        component = {"type": "file", "bom-ref": f"file:{rel}", "name": rel,
                     "hashes": [{"alg": "SHA-256", "content": sha256(os.path.join(tree, rel))}]}
        if rel in binaries:
            component["type"] = "library" if rel.lower().endswith(".dll") else "application"
            component["version"] = version
            component["properties"] = [prop("build-id", build_id)]
            if own_licences:
                component["licenses"] = own_licences
            depends = set()
            for (kind, path) in links[rel]:
                if kind == "?":
                    depends.add(f"deb:{owner[path]}")
                else:
                    own_parts.add(path)
                    depends.add(f"own:{path}")
            dependencies.append({"ref": f"file:{rel}", "dependsOn": sorted(depends)})
        components.append(component)
    for path in sorted(own_parts):
        part = {"type": "library", "bom-ref": f"own:{path}", "name": os.path.basename(path), "version": version,
                "properties": [prop("build-path", path)]}
        if own_licences:
            part["licenses"] = own_licences
        components.append(part)
    for package, facts in packages.items():
        used = sorted({p for b in binaries for (k, p) in links[b] if k == "?" and owner[p] == package})
        if facts["licences"]:
            licences = [{"license": {"name": name}} for name in facts["licences"]]
        else:
            licences = [{"license": {"name": f"as stated in {facts['copyright']} (text in {NOTICES})"}}]
        components.append({
            "type": "library", "bom-ref": f"deb:{package}", "name": package, "version": facts["version"],
            "purl": f"pkg:deb/debian/{package}@{facts['version']}?arch={facts['arch']}",
            "licenses": licences,
            "properties": [prop("linked-object", p) for p in used]})
    dependencies.append({"ref": "tramolew", "dependsOn": sorted(f"file:{b}" for b in binaries)})
    bom = {"bomFormat": "CycloneDX", "specVersion": "1.5", "version": 1,
           "metadata": {"component": product}, "components": components,
           "dependencies": sorted(dependencies, key=lambda d: d["ref"])}
    text = json.dumps(bom, indent=1, sort_keys=True, ensure_ascii=False) + "\n"
    # A serial number that names this content and nothing else.
    bom["serialNumber"] = "urn:uuid:" + str(uuid.uuid5(uuid.NAMESPACE_URL, hashlib.sha256(text.encode()).hexdigest()))
    with open(os.path.join(tree, SBOM), "w", encoding="utf-8", newline="\n") as f:
        f.write(json.dumps(bom, indent=1, sort_keys=True, ensure_ascii=False) + "\n")
    print(f"{NOTICES}: {len(packages)} packages in {len(binaries)} binaries; "
          f"{SBOM}: {len(components)} components")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except Bad as e:
        sys.stderr.write(f"{SELF}: {e}\n")
        sys.exit(1)
