#!/usr/bin/env python3
"""A small symbol resolver that follows the debuggers' lookup rules, and the
checks of the release's symbol store.

    symbol_path.py check STORE BIN_DIR     every binary of BIN_DIR resolves through srv*STORE
    symbol_path.py keys FILE...            prints NAME/KEY PDBNAME/KEY of each PE
    symbol_path.py cases STORE BIN_DIR     the lookup rules, on stores laid out from STORE

The rules (those of dbghelp's symbol path, as WinDbg uses it):
- The path is a list of elements separated by ';', tried in order.
- srv*A*B... (or symsrv*symsrv.dll*A*B...) names symbol stores, tried in
  order; cache*A makes A a store tried before the elements after it. An
  http(s) store is not reachable here and is skipped with a warning.
- In a store, a file is NAME/KEY/NAME; a store with index2.txt at its root
  is two-tier: NA/NAME/KEY/NAME (the first two characters of the name).
  A KEY directory may hold file.ptr instead, whose "PATH:" line names the
  file. Names compare without regard to case, as on Windows.
- A plain directory D is searched as D/symbols/EXT/NAME, D/EXT/NAME and
  D/NAME, EXT being the extension of the image the PDB belongs to.
- A binary's KEY is its TimeDateStamp as eight upper-case hex digits and
  its SizeOfImage in lower-case hex; a PDB's is its GUID (upper-case hex,
  fields as printed) and its age in upper-case hex. A PDB found is used only
  when its own GUID and age are those the binary names; an image only when
  its TimeDateStamp and SizeOfImage are those asked for.
"""
import os
import shutil
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pdb_match  # noqa: E402 (the CodeView and PDB readers of the PDB check)


def warn(text):
    sys.stderr.write(f"symbol_path.py: warning: {text}\n")


def image_facts(path):
    """(TimeDateStamp, SizeOfImage) of a PE file."""
    with open(path, "rb") as f:
        data = f.read()
    pe = pdb_match.u32(data, 0x3C, "e_lfanew")
    if data[:2] != b"MZ" or data[pe:pe + 4] != b"PE\0\0":
        raise pdb_match.Bad(f"{path}: got no PE headers, expected a PE file")
    return pdb_match.u32(data, pe + 8, "TimeDateStamp"), pdb_match.u32(data, pe + 24 + 56, "SizeOfImage")


def image_key(path):
    stamp, size = image_facts(path)
    return f"{stamp:08X}{size:x}"


def pdb_key(guid, age):
    a, b, c = struct.unpack_from("<IHH", guid, 0)
    return f"{a:08X}{b:04X}{c:04X}{guid[8:].hex().upper()}{age:X}"


def children(directory, name):
    """Every DIRECTORY/NAME that matches NAME without regard to case (on a
    case-sensitive file system there may be several)."""
    try:
        entries = os.listdir(directory)
    except OSError:
        return []
    return [os.path.join(directory, e) for e in sorted(entries) if e.lower() == name.lower()]


def walk(directories, *names):
    for name in names:
        directories = [found for d in directories for found in children(d, name)]
    return directories


def parse(symbol_path):
    """[(kind, directory)]: kind 'store' or 'dir', in the order they are tried."""
    places = []
    for element in filter(None, (e.strip() for e in symbol_path.split(";"))):
        parts = element.split("*")
        head = parts[0].lower()
        if head in ("srv", "symsrv", "cache"):
            stores = parts[1:]
            if head == "symsrv":
                stores = stores[1:]  # the server DLL's name
            for store in stores:
                if store.lower().startswith(("http://", "https://")):
                    warn(f"{store}: an HTTP store is not reachable here, skipped")
                elif store:
                    places.append(("store", store))
        else:
            places.append(("dir", element))
    return places


def from_store(store, name, key):
    """The files a store holds for NAME and KEY, in the order they are tried."""
    roots = walk([store], name[:2]) if children(store, "index2.txt") else [store]
    found = []
    for where in walk(roots, name, key):
        files = children(where, name)
        found += files
        for pointer in [] if files else children(where, "file.ptr"):
            with open(pointer, encoding="utf-8") as f:
                text = f.read().strip()
            if text.startswith("PATH:") and os.path.isfile(text[5:]):
                found.append(text[5:])
            else:
                warn(f"{pointer}: got '{text}', expected PATH: of an existing file")
    return found


def resolve_pdb(symbol_path, pdb_name, guid, age, image_ext):
    key = pdb_key(guid, age)
    for kind, place in parse(symbol_path):
        if kind == "store":
            candidates = from_store(place, pdb_name, key)
        else:
            candidates = (walk([place], "symbols", image_ext, pdb_name) + walk([place], image_ext, pdb_name) +
                          walk([place], pdb_name))
        for found in candidates:
            pdb_guid, pdb_age, dbi_age = pdb_match.pdb_identity(found)
            if (pdb_guid, pdb_age, dbi_age) == (guid, age, age):
                return found
            warn(f"{found}: got key {pdb_key(pdb_guid, pdb_age)}, expected {key}: not used")
    return None


def resolve_image(symbol_path, name, stamp, size):
    key = f"{stamp:08X}{size:x}"
    ext = name.rsplit(".", 1)[-1].lower()
    for kind, place in parse(symbol_path):
        if kind == "store":
            candidates = from_store(place, name, key)
        else:
            candidates = walk([place], "symbols", ext, name) + walk([place], ext, name) + walk([place], name)
        for found in candidates:
            if image_facts(found) == (stamp, size):
                return found
            warn(f"{found}: got key {image_key(found)}, expected {key}: not used")
    return None


def check(symbol_path, bin_dir, row, failures):
    """Resolves every binary of BIN_DIR and its PDB through SYMBOL_PATH."""
    binaries = sorted(f for f in os.listdir(bin_dir) if f.lower().endswith((".dll", ".exe")))
    if not binaries:
        failures.append(f"FAIL [{row}] binaries: got none in {bin_dir}, expected some")
    for name in binaries:
        path = os.path.join(bin_dir, name)
        guid, age, pdb_name = pdb_match.codeview(path)
        pdb_name = pdb_name.replace("\\", "/").rsplit("/", 1)[-1]
        found = resolve_pdb(symbol_path, pdb_name, guid, age, name.rsplit(".", 1)[-1].lower())
        if found is None:
            failures.append(f"FAIL [{row} {name}] PDB: got none for {pdb_name} key {pdb_key(guid, age)}, "
                            f"expected one through {symbol_path}")
        stamp, size = image_facts(path)
        if stamp == 0:
            failures.append(f"FAIL [{row} {name}] TimeDateStamp: got 0, expected one derived from the content")
        image = resolve_image(symbol_path, name, stamp, size)
        if image is None:
            failures.append(f"FAIL [{row} {name}] image: got none for key {image_key(path)}, "
                            f"expected one through {symbol_path}")
    return binaries


def cases(store, bin_dir):
    """The lookup rules on stores and directories laid out from STORE."""
    failures = []
    with tempfile.TemporaryDirectory() as work:
        def lay(name, build):
            root = os.path.join(work, name)
            os.makedirs(root)
            build(root)
            return root

        entries = []  # (file name, key, path in STORE)
        for name in sorted(os.listdir(store)):
            for key in sorted(os.listdir(os.path.join(store, name))):
                entries.append((name, key, os.path.join(store, name, key, name)))

        def two_tier(root):
            open(os.path.join(root, "index2.txt"), "w").close()
            for name, key, path in entries:
                os.makedirs(os.path.join(root, name[:2], name, key))
                shutil.copyfile(path, os.path.join(root, name[:2], name, key, name))

        def pointers(root):
            for name, key, path in entries:
                os.makedirs(os.path.join(root, name, key))
                with open(os.path.join(root, name, key, "file.ptr"), "w", encoding="utf-8") as f:
                    f.write(f"PATH:{os.path.abspath(path)}")

        def other_case(root):
            for name, key, path in entries:
                os.makedirs(os.path.join(root, name.lower(), key.lower()))
                shutil.copyfile(path, os.path.join(root, name.lower(), key.lower(), name.upper()))

        def plain(root):
            for name, key, path in entries:
                ext = "pdb" if not name.lower().endswith(".pdb") else None
                target = os.path.join(root, "symbols", "dll") if name.lower().endswith(".pdb") else root
                os.makedirs(target, exist_ok=True)
                if ext:
                    shutil.copyfile(path, os.path.join(root, name))
                else:
                    # A PDB under symbols/dll serves a DLL; those of programs lie at the top.
                    for image in os.listdir(bin_dir):
                        if os.path.splitext(image)[0].lower() == os.path.splitext(name)[0].lower():
                            ext_dir = image.rsplit(".", 1)[-1].lower()
                            os.makedirs(os.path.join(root, "symbols", ext_dir), exist_ok=True)
                            shutil.copyfile(path, os.path.join(root, "symbols", ext_dir, name))

        def wrong_keys(root):
            # Every PDB filed under age + 1 and every image under another size.
            for name, key, path in entries:
                bumped = key[:-1] + f"{(int(key[-1], 16) + 1) % 16:X}" if name.lower().endswith(".pdb") \
                    else key + "0"
                os.makedirs(os.path.join(root, name, bumped))
                shutil.copyfile(path, os.path.join(root, name, bumped, name))

        def swapped(root):
            # Each binary's name holding another binary's PDB and image: keys that do not match.
            names = sorted({n for n, _, _ in entries if n.lower().endswith(".pdb")})
            for name, key, path in entries:
                if name.lower().endswith(".pdb"):
                    other = names[(names.index(name) + 1) % len(names)]
                    shutil.copyfile(path, os.path.join(root, other))

        empty = lay("empty", lambda root: None)
        # name, symbol path, whether every binary must resolve
        table = [
            ("srv*STORE", f"srv*{store}", True),
            ("two-tier store (index2.txt)", f"srv*{lay('two-tier', two_tier)}", True),
            ("file.ptr in the key directories", f"srv*{lay('pointers', pointers)}", True),
            ("names in another case", f"srv*{lay('case', other_case)}", True),
            ("plain directory, symbols/EXT", lay("plain", plain), True),
            ("cache*EMPTY before srv*STORE", f"cache*{empty};srv*{store}", True),
            ("srv*EMPTY*STORE (a chain of stores)", f"srv*{empty}*{store}", True),
            ("HTTP store skipped, then the store", f"srv*https://symbols.invalid/;srv*{store}", True),
            ("keys one off", f"srv*{lay('wrong', wrong_keys)}", False),
            ("another binary's PDB in a plain directory", lay("swapped", swapped), False),
            ("empty store", f"srv*{empty}", False),
        ]
        for row, symbol_path, resolves in table:
            found = []
            binaries = check(symbol_path, bin_dir, row, found)
            if resolves:
                failures += found
            else:
                # Each binary must fail both lookups: a PDB or image with another key is never used.
                expected = 2 * len(binaries)
                misses = [f for f in found if "PDB: got none" in f or "image: got none" in f]
                if len(misses) != expected:
                    failures.append(f"FAIL [{row}] lookups that found nothing: got {len(misses)}, "
                                    f"expected {expected}")
        print(f"{len(table)} symbol paths tried")
    return failures


def check_store(store, bin_dir):
    """Every file in STORE lies under its own key, and every binary resolves."""
    failures = []
    for name in sorted(os.listdir(store)):
        for key in sorted(os.listdir(os.path.join(store, name))):
            path = os.path.join(store, name, key, name)
            if not os.path.isfile(path):
                failures.append(f"FAIL [{name}/{key}] file: got none, expected {name} in it")
                continue
            if name.lower().endswith(".pdb"):
                guid, age, dbi_age = pdb_match.pdb_identity(path)
                own = pdb_key(guid, age)
                if dbi_age != age:
                    failures.append(f"FAIL [{name}/{key}] DBI age: got {dbi_age}, expected {age}")
            else:
                own = image_key(path)
            if own != key:
                failures.append(f"FAIL [{name}/{key}] key: got the file's own {own}, expected {key}")
    check(f"srv*{store}", bin_dir, "srv*STORE", failures)
    return failures


def main(argv):
    if len(argv) >= 3 and argv[1] == "keys":
        for path in argv[2:]:
            guid, age, pdb_name = pdb_match.codeview(path)
            pdb_name = pdb_name.replace("\\", "/").rsplit("/", 1)[-1]
            print(f"{os.path.basename(path)}/{image_key(path)} {pdb_name}/{pdb_key(guid, age)}")
        return 0
    if len(argv) != 4 or argv[1] not in ("check", "cases"):
        sys.stderr.write(__doc__)
        return 2
    store, bin_dir = argv[2], argv[3]
    failures = check_store(store, bin_dir) if argv[1] == "check" else cases(store, bin_dir)
    for line in failures:
        print(line)
    if not failures:
        print(f"ok: {argv[1]}: every binary of {bin_dir} and its PDB resolve as they must")
    return 1 if failures else 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except (pdb_match.Bad, OSError) as e:
        print(f"FAIL [{sys.argv[1] if len(sys.argv) > 1 else '?'}] {e}")
        sys.exit(1)
