#!/usr/bin/env python3
"""tramole-host under Wine, as a support engineer meets it: where it is
installed (look-alike and non-Latin folders), what it reads from companions
(crafted and patched PE headers, hostile import names, 1,100 and 16,385
imports, a sparse 4 GiB file, machines of other architectures), and the
support tools (doctor --all, the report bundle, nearest printers, build ids,
list in the data file's code page). One table of named cases; each row sets
up what it needs in the shared prefix and checks every observed value against
what it set up.

  hostio_test.py --wine WINE64 --prefix PREFIX --wine-sh WINE_SH --host EXE
                 --library DLL --qdf QDF_EXE --companions DIR
"""
import argparse
import fcntl
import hashlib
import json
import os
import pty
import re
import select
import struct
import subprocess
import sys
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import doctor_test  # noqa: E402  (the Wine runner and the registry helpers)
from doctor_test import Wine, check, printer_reg, step_of  # noqa: E402

ROOT = "C:\\tramole hostio\\"
HOST_DIR = ROOT + "host\\"
DRIVERS = ROOT + "drivers\\"
DECOY = "DECOY"
ESC = "\x1b"

# ---- a PE32+ DLL the loader takes, laid out from named offsets

PE_AT = 0x40
OPTIONAL_AT = PE_AT + 24
OPTIONAL_SIZE = 0xF0
IMPORT_DIRECTORY_AT = OPTIONAL_AT + 112 + 8
LOAD_CONFIG_DIRECTORY_AT = OPTIONAL_AT + 112 + 8 * 10
SECTION_TABLE_AT = OPTIONAL_AT + OPTIONAL_SIZE
RAW_AT = 0x400
SECTION_RVA = 0x1000
DLL_FLAG = 0x2000


def align(value, to):
    return (value + to - 1) // to * to


def pe64_dll(imports, machine=0x8664, dll=True, hybrid=False):
    """An image whose one section holds the import table: `imports` is a list of
    (DLL name as bytes, function name); each descriptor gets its own IAT, so
    the loader resolves every one. `hybrid` adds a load configuration whose
    ARM64EC metadata pointer is set."""
    body = bytearray()

    def put(data, alignment=2):
        while len(body) % alignment:
            body.append(0)
        at = len(body)
        body.extend(data)
        return SECTION_RVA + at

    descriptors_size = (len(imports) + 1) * 20
    put(bytes(descriptors_size))
    hints, names, iats = {}, {}, []
    for dll_name, function in imports:
        if function not in hints:
            hint = put(b"\0\0" + function.encode() + b"\0")
            hints[function] = put(struct.pack("<QQ", hint, 0), 8)  # lookup table, shared
        if dll_name not in names:
            names[dll_name] = put(dll_name + b"\0")
        iats.append(put(bytes(16), 8))
    for i, (dll_name, function) in enumerate(imports):
        struct.pack_into("<IIIII", body, i * 20, hints[function], 0, 0, names[dll_name], iats[i])
    # Each IAT starts as a copy of its lookup table, as linkers write it.
    for i, (dll_name, function) in enumerate(imports):
        lookup = hints[function] - SECTION_RVA
        iat = iats[i] - SECTION_RVA
        body[iat:iat + 16] = body[lookup:lookup + 16]
    load_config = 0
    if hybrid:
        config = bytearray(0x140)
        struct.pack_into("<I", config, 0, 0x140)
        struct.pack_into("<Q", config, 0xC8, 0x180001000)
        load_config = put(bytes(config), 16)
    raw_size = align(len(body), 0x200)
    image_size = SECTION_RVA + align(len(body), 0x1000)

    head = bytearray(RAW_AT)
    head[0:2] = b"MZ"
    struct.pack_into("<I", head, 0x3C, PE_AT)
    head[PE_AT:PE_AT + 4] = b"PE\0\0"
    struct.pack_into("<HHIIIHH", head, PE_AT + 4, machine, 1, 0, 0, 0, OPTIONAL_SIZE,
                     0x0022 | (DLL_FLAG if dll else 0))
    o = OPTIONAL_AT
    struct.pack_into("<H", head, o, 0x20B)
    struct.pack_into("<Q", head, o + 24, 0x180000000)       # image base
    struct.pack_into("<II", head, o + 32, 0x1000, 0x200)    # section, file alignment
    struct.pack_into("<HH", head, o + 40, 6, 0)             # OS version
    struct.pack_into("<HH", head, o + 48, 6, 0)             # subsystem version
    struct.pack_into("<II", head, o + 56, image_size, RAW_AT)
    struct.pack_into("<H", head, o + 68, 2)                 # GUI
    struct.pack_into("<QQQQ", head, o + 72, 0x100000, 0x1000, 0x100000, 0x1000)
    struct.pack_into("<I", head, o + 108, 16)
    if imports:
        struct.pack_into("<II", head, IMPORT_DIRECTORY_AT, SECTION_RVA, descriptors_size)
    if load_config:
        struct.pack_into("<II", head, LOAD_CONFIG_DIRECTORY_AT, load_config, 0x140)
    s = SECTION_TABLE_AT
    head[s:s + 8] = b".idata\0\0"
    struct.pack_into("<IIII", head, s + 8, len(body), SECTION_RVA, raw_size, RAW_AT)
    struct.pack_into("<I", head, s + 36, 0xC0000040)        # initialised data, read, write
    return bytes(head) + bytes(body) + bytes(raw_size - len(body))


def patched(path, offset_of, value_fmt, value):
    """The bytes of the PE file at `path` with one header field set."""
    data = bytearray(open(path, "rb").read())
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    struct.pack_into(value_fmt, data, pe + offset_of, value)
    return bytes(data)


def with_characteristics_cleared(path, flag):
    data = bytearray(open(path, "rb").read())
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    value = struct.unpack_from("<H", data, pe + 22)[0]
    struct.pack_into("<H", data, pe + 22, value & ~flag)
    return bytes(data)


def replaced_import(path, old, new):
    data = open(path, "rb").read()
    assert len(old) == len(new) and old + b"\0" in data, (old, new)
    return data.replace(old + b"\0", new + b"\0")


# ---- the cases

class Row:
    """One doctor run: the printer set up, the step expected to fail (None: all
    pass), its error, words of the verdict and of the failed step's detail, and
    the fields the JSON must carry (step -> {key: value})."""

    def __init__(self, name, printer, companion, failed_step, error=None, verdict=(), detail=(), fields=None,
                 exit_code=None, forbidden=(), text_checks=None, sparse=None):
        self.name, self.printer, self.companion = name, printer, companion
        self.failed_step, self.error, self.verdict, self.detail = failed_step, error, verdict, detail
        self.fields = fields or {}
        self.exit_code = exit_code if exit_code is not None else (0 if failed_step is None else 3)
        self.forbidden, self.text_checks, self.sparse = forbidden, text_checks, sparse


def text_safe(value):
    """What the text report shows of a JSON value: control characters as \\xNN
    (bytes that are not UTF-8 read \\xNN in the JSON already)."""
    if isinstance(value, str):
        return re.sub(r"[\x00-\x1f\x7f]", lambda m: "\\x%02x" % ord(m.group(0)), value)
    if isinstance(value, list):
        return [text_safe(v) for v in value]
    if isinstance(value, dict):
        return {k: text_safe(v) for k, v in value.items()}
    return value


def run_row(wine, row, host):
    code, text = wine.run(host, "doctor", row.printer)
    json_code, json_text = wine.run(host, "doctor", "--json", row.printer)
    print(f"---- {row.name}\n{text}", flush=True)
    exits = (0, 3) if isinstance(row.failed_step, tuple) else (row.exit_code,)
    check(code in exits, row.name, "exit code", code, exits)
    check(json_code == code, row.name, "exit code with --json", json_code, code)
    check(ESC not in text and ESC not in json_text, row.name, "raw escape character in the output", "present", "none")
    check(DECOY not in text + json_text, row.name, "decoy", "loaded", "never loaded")
    check(len([l for l in text.split("\n") if l.startswith("failed step:")]) == 1, row.name,
          "lines starting 'failed step:'", text.count("\nfailed step:"), 1)
    for word in row.forbidden:
        check(word not in text, row.name, "text", text, f"no {word!r}")
    try:
        report = json.loads(json_text)
    except ValueError as e:
        check(False, row.name, "--json", f"{e}: {json_text[:300]!r}", "one JSON object")
        return None
    # A tuple: the loader decides between these, the file step does not.
    allowed = row.failed_step if isinstance(row.failed_step, tuple) else (row.failed_step,)
    check(report.get("failed_step") in allowed, row.name, "failed_step", report.get("failed_step"), allowed)
    for word in row.verdict:
        check(word in report["verdict"], row.name, "verdict", report["verdict"], f"words {word!r}")
    parsed = doctor_test.parse_text(text)
    as_text = text_safe(doctor_test.json_as_text(report))
    check(parsed == as_text, row.name, "text report against --json", parsed, as_text)
    if row.failed_step and not isinstance(row.failed_step, tuple):
        failed = step_of(report, row.failed_step) or {}
        check(failed.get("error") == row.error, row.name, f"error of {row.failed_step}", failed.get("error"),
              row.error)
        for word in row.detail:
            check(word in (failed.get("detail") or ""), row.name, f"detail of {row.failed_step}",
                  failed.get("detail"), f"words {word!r}")
    for step_name, fields in row.fields.items():
        step = step_of(report, step_name) or {}
        for key, value in fields.items():
            got = step.get(key)
            ok = value(got) if callable(value) else got == value
            check(ok, row.name, f"{step_name}.{key}", got, value if not callable(value) else "as described")
    if row.text_checks:
        row.text_checks(text)
    return report


def run_on_console(wine, *argv):
    """Runs a program with a terminal for its standard streams, so that Wine
    gives it a console: WriteConsoleW and the console's code page are real.
    Returns the exit code and what the terminal showed, without its cursor
    controls. The terminal is wide, so that no line wraps."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 500, 0, 0))
    process = subprocess.Popen(wine.command("run", *argv), stdin=slave, stdout=slave, stderr=slave,
                               start_new_session=True)
    os.close(slave)
    shown = bytearray()
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 1)
        if not ready:
            if process.poll() is not None:
                break
            continue
        try:
            data = os.read(master, 65536)
        except OSError:  # the terminal's last writer is gone
            break
        if not data:
            break
        shown += data
    os.close(master)
    if process.poll() is None:
        process.kill()
    code = process.wait()
    text = re.sub(r"\x1b(\[[0-9;?]*[A-Za-z]|\][^\x07]*\x07)", "", shown.decode("utf-8", "replace"))
    return code, text.replace("\r", "")


def main():
    parser = argparse.ArgumentParser()
    for option in ("wine", "prefix", "wine-sh", "host", "library", "qdf", "companions", "locales", "console-cp"):
        parser.add_argument("--" + option, required=True)
    args = parser.parse_args()
    wine = Wine(args)
    comp = args.companions
    full = os.path.join(comp, "full", "TRAMOLEU.DLL")
    needs_helper = os.path.join(comp, "needs-helper", "TRAMOLEU.DLL")

    # Hosts in look-alike and non-Latin folders, each with its own texts.
    def texts(name, words):
        source = ROOT + "sources\\" + name + ".txt"
        lines = "".join(f"ERMSG_{i:02d} = {words} {i}\n" for i in range(16)) + f"ERMSG_XX = {words} fallback\n"
        wine.put(source, data=lines.encode())
        return source

    installs = [("C:\\\u0108afe\\", "Circumflex library text"), ("C:\\Cafe\\", DECOY + " library text"),
                ("C:\\\u0414\u043c\u0438\u0442\u0440\u0438\u0439\\", "Cyrillic folder text"),
                ("C:\\\u6570\u636e\\", "Chinese folder text"), (HOST_DIR, "Hostio text")]
    for i, (directory, words) in enumerate(installs):
        wine.put(directory + "tramole-host.exe", source=args.host)
        wine.put(directory + "TRAMOLEW.dll", source=args.library)
        code, out = wine.run(args.qdf, "build", texts(f"install{i}", words), "-o", directory + "TRAMOLED.QDF",
                             "--codepage", "1252")
        if not check(code == 0, "setup", f"qdf build for {directory}", out, "exit 0"):
            return 1
    host = HOST_DIR + "tramole-host.exe"

    # Printers: each with a driver directory holding what the row names.
    hostile_esc = b"\x1b[2J\x1b[H\xffx.dll"        # clears a screen; not UTF-8
    hostile_line = b"\nfailed step:"               # forges a report line
    assert len(hostile_esc) == len(hostile_line) == len(b"VENDORHLP.dll")
    many = [(b"KERNEL32.dll", "GetLastError")] * 1099 + [(b"MISSING1100.dll", "Answer")]
    past_limit = [(b"KERNEL32.dll", "GetLastError")] * 16385 + [(b"MISSINGLAST.dll", "Answer")]
    setups = {
        "Hostio Look Alike Driver Dir": ("\u0108omp", {"source": full}),
        "Hostio Hostile Escape": ("hostile esc", {"data": replaced_import(needs_helper, b"VENDORHLP.dll", hostile_esc)}),
        "Hostio Hostile Newline": ("hostile nl", {"data": replaced_import(needs_helper, b"VENDORHLP.dll",
                                                                           hostile_line)}),
        "Hostio Spaced Helper": ("spaced", {"data": replaced_import(needs_helper, b"VENDORHLP.dll", b"VENDOR HL.dll")}),
        "Hostio 1100 Imports": ("many imports", {"data": pe64_dll(many)}),
        "Hostio Import Walk Limit": ("walk limit", {"data": pe64_dll(past_limit)}),
        "Hostio Sparse 4 GiB": ("sparse", None),
        "Hostio Program Flag": ("program", {"data": with_characteristics_cleared(full, DLL_FLAG)}),
        "Hostio ARM64 Companion": ("arm64", {"data": patched(full, 4, "<H", 0xAA64)}),
        "Hostio ARM64X Companion": ("arm64x", {"data": pe64_dll([(b"KERNEL32.dll", "GetLastError")], machine=0xAA64,
                                                                 hybrid=True)}),
        "Hostio ARM64EC Companion": ("arm64ec", {"data": pe64_dll([(b"KERNEL32.dll", "GetLastError")],
                                                                   hybrid=True)}),
        "Hostio All One": ("all one", {"source": full}),
        "Hostio All Two": ("all two", None),
        "Hostio All Three": ("all three", {"source": os.path.join(comp, "no-fix", "TRAMOLEU.DLL")}),
        # A name code page 1252 cannot hold, and the look-alike a best-fit
        # conversion would turn it into.
        "Hostio \u0108 Printer": ("c circumflex", {"source": full}),
        "Hostio C Printer": ("c plain", {"source": full}),
    }
    reg = ""
    for printer, (folder, what) in setups.items():
        directory = DRIVERS + folder + "\\"
        reg += printer_reg(printer, printer + " Driver", directory + "HOSTIO.DLL")
        if what is None:
            os.makedirs(wine.unix(directory), exist_ok=True)
        else:
            wine.put(directory + "TRAMOLEU.DLL", **what)
    wine.put(DRIVERS + "Comp\\TRAMOLEU.DLL", source=os.path.join(comp, "decoy", "TRAMOLEU.DLL"))
    wine.regedit(reg)
    # A companion of 4 GiB and 256 bytes, sparse: the real DLL, then a hole.
    sparse = wine.unix(DRIVERS + "sparse\\TRAMOLEU.DLL")
    with open(full, "rb") as src, open(sparse, "wb") as dst:
        dst.write(src.read())
        dst.truncate((1 << 32) + 256)

    def names_missing(*names):
        return lambda got: isinstance(got, list) and all(any(n in g for g in got) for n in names)

    def text_shows(*pieces):
        def run(text):
            for p in pieces:
                check(p in text, "text report", "escaped name", text[-600:], p)
        return run

    rows = [
        Row("driver directory with a look-alike", "Hostio Look Alike Driver Dir", None, None,
            fields={"companion-path": {"path": DRIVERS + "\u0108omp\\TRAMOLEU.DLL"}}),
        Row("import name with escape codes", "Hostio Hostile Escape", None, "companion-load", 126,
            detail=["not found"],
            fields={"companion-load": {"missing_dlls": names_missing("\x1b[2J\x1b[H\\xffx.dll")}},
            text_checks=text_shows("\\x1b[2J\\x1b[H\\xffx.dll not found")),
        Row("import name with a newline forging a report line", "Hostio Hostile Newline", None, "companion-load",
            126, fields={"companion-load": {"missing_dlls": names_missing("\nfailed step:")}},
            text_checks=text_shows("\\x0afailed step: not found")),
        Row("import name with a space: the remedy quotes it whole", "Hostio Spaced Helper", None, "companion-load",
            126, verdict=['install the missing "VENDOR HL.dll"'],
            fields={"companion-load": {"missing_dlls": ["VENDOR HL.dll"]}}),
        Row("1,100 imports, the last one missing", "Hostio 1100 Imports", None, "companion-load", 126,
            verdict=['install the missing "MISSING1100.dll"'],
            fields={"companion-load": {"missing_dlls": ["MISSING1100.dll"]}},
            forbidden=["every DLL it imports is found"]),
        Row("import walk cut at its limit", "Hostio Import Walk Limit", None, "companion-load", 126,
            detail=["imports not fully read: the walk stopped after 16384 import descriptors"],
            forbidden=["every DLL it imports is found"]),
        Row("sparse companion of 4 GiB and 256 bytes", "Hostio Sparse 4 GiB", None, None,
            fields={"companion-file": {"size": (1 << 32) + 256, "machine": "x64", "dll": True}}),
        Row("companion without the DLL flag: a warning", "Hostio Program Flag", None, None,
            fields={"companion-file": {"dll": False, "warnings": names_missing("marked as a program")}}),
        Row("ARM64 companion in an x64 process", "Hostio ARM64 Companion", None, "companion-file", 193,
            verdict=["the companion is ARM64 and this process is x64: the host needs the ARM64 TRAMOLEW.dll"],
            fields={"companion-file": {"machine": "ARM64", "machine_field": "ARM64 (AA64)"}}),
        Row("ARM64X companion: its x64 face loads here", "Hostio ARM64X Companion", None,
            ("companion-load", "entry-points"), fields={"companion-file": {"machine": "ARM64X (hybrid)", "ok": True}}),
        Row("ARM64EC companion: x64 field with hybrid metadata", "Hostio ARM64EC Companion", None,
            ("companion-load", "entry-points"), fields={"companion-file": {"machine": "ARM64EC (hybrid)", "ok": True}}),
        Row("printer name misspelt: nearest printers", "Hostio All Onee", None, "printer", 1801,
            verdict=['the printers nearest to that name: "Hostio All One"'],
            fields={"printer": {"nearest_printers": lambda got: isinstance(got, list) and got[:1] == ["Hostio All One"]}}),
    ]
    for row in rows:
        run_row(wine, row, host)
    os.unlink(sparse)

    # ---- installed in look-alike and non-Latin folders
    for directory, words in installs:
        if words.startswith(DECOY):
            continue
        exe = directory + "tramole-host.exe"
        name = f"host in {directory}"
        code, out = wine.run(exe, "list")
        print(f"---- {name}\n{out}", flush=True)
        check(code == 0, name, "list exit code", code, 0)
        check(f'"{words} 0"' in out and DECOY not in out, name, "texts", out, f"the texts of {directory}")
        check(f"library:   {directory}TRAMOLEW.dll" in out, name, "library path", out, directory + "TRAMOLEW.dll")
        code, out = wine.run(exe, "doctor", "--json", "Hostio All One")
        report = json.loads(out)
        library = step_of(report, "library") or {}
        data = step_of(report, "datafile") or {}
        check(library.get("path") == directory + "TRAMOLEW.dll", name, "doctor library path", library.get("path"),
              directory + "TRAMOLEW.dll")
        check(data.get("path") == directory + "TRAMOLED.QDF" and data.get("texts_loaded") == 17, name,
              "doctor data file", (data.get("path"), data.get("texts_loaded")), (directory + "TRAMOLED.QDF", 17))
    # --library by a path in another script
    code, out = wine.run(host, "--library", "C:\\\u6570\u636e\\TRAMOLEW.dll", "list")
    check(code == 0 and '"Chinese folder text 0"' in out, "--library in another script", "texts", out,
          "the texts beside that library")

    # ---- the data file's code page against the system's
    code, out = wine.run(host, "list")
    check("code page: 1252 (Western European) (recorded by the data file)" in out and "warning:" not in out,
          "list: recorded code page 1252 on a 1252 system", "output", out, "recorded, no warning")
    russian = ROOT + "ru\\"
    wine.put(russian + "TRAMOLEW.dll", source=args.library)
    source = ROOT + "sources\\ru.txt"
    wine.put(source, data="".join(f"ERMSG_{i:02d} = \u041d\u0435 \u0443\u0434\u0430\u043b\u043e\u0441\u044c {i}\n"
                                  for i in range(16)).encode() + "ERMSG_XX = \u041e\u0448\u0438\u0431\u043a\u0430\n".encode())
    code, out = wine.run(args.qdf, "build", source, "-o", russian + "TRAMOLED.QDF", "--codepage", "1251")
    check(code == 0, "setup", "qdf build --codepage 1251", out, "exit 0")
    code, out = wine.run(host, "--library", russian + "TRAMOLEW.dll", "doctor", "--json", "Hostio All One")
    report = json.loads(out)
    data = step_of(report, "datafile") or {}
    row = "data file of code page 1251 on a 1252 system"
    check(data.get("ok") is False and "built for code page 1251 (Cyrillic)" in (data.get("detail") or "")
          and "1252 (Western European)" in data.get("detail", ""), row, "datafile step", data,
          "failed, naming both code pages")
    check(data.get("codepage") == "1251" and data.get("ansi_codepage") == 1252, row, "code page fields",
          (data.get("codepage"), data.get("ansi_codepage")), ("1251", 1252))
    code, out = wine.run(host, "--library", russian + "TRAMOLEW.dll", "list")
    check("warning: the data file was built for code page 1251" in out, row, "list warning", out, "the mismatch")

    # On a console, list decodes each text in the data file's code page and
    # writes it with WriteConsoleW: the Cyrillic letters themselves, not the
    # 1252 characters of their bytes. The terminal draws padding with cursor
    # moves, so the comparison leaves spaces out.
    code, shown = run_on_console(wine, host, "--library", russian + "TRAMOLEW.dll", "list")
    row = "list on a console: 1251 texts on a 1252 system"
    bare = re.sub(r"\s", "", shown)
    expected = '"\u041d\u0435\u0443\u0434\u0430\u043b\u043e\u0441\u044c0"'
    check(code == 0 and expected in bare, row, "text of code 0", shown[-600:], expected)
    garbled = "\u041d\u0435 \u0443\u0434".encode("cp1251").decode("cp1252")
    check(garbled not in shown, row, "bytes shown as 1252", shown[-600:], "no " + garbled)
    # The console's output code page is the console's, shared with the
    # programs after the host: it must be as the host found it. The probe
    # first shows that a change one program makes is seen by the next.
    console_cp = "C:\\tramole-console\\console_cp.exe"
    wine.put(console_cp, source=args.console_cp)
    batch = [f'"{console_cp}"', f'"{console_cp}" set 850', f'"{console_cp}"', f'"{host}" list', f'"{console_cp}"',
             f'"{host}" --library "{russian}TRAMOLEW.dll" list', f'"{console_cp}"']
    wine.put("C:\\tramole-console\\steps.bat", data=("@echo off\r\n" + "\r\n".join(batch) + "\r\n").encode())
    code, shown = run_on_console(wine, "cmd", "/c", "C:\\tramole-console\\steps.bat")
    pages = re.findall(r"console\s*output\s*code\s*page\s*(\d+)", shown)
    check(pages[1:] == ["850", "850", "850"], "console code page put back", "code pages seen", pages,
          "[start, 850 after the probe set it, 850 after list, 850 after list of a 1251 file]")

    # A Japanese process (ANSI code page 932) lists a 932 data file: the
    # bytes of each text come out as the library returns them, a 0x5C trail
    # byte (the second byte of \u4e88) never doubled into an escape.
    japanese = ROOT + "ja\\"
    wine.put(japanese + "TRAMOLEW.dll", source=args.library)
    text_932 = "\u4e88\u671f\u3057\u306a\u3044\u30a8\u30e9\u30fc"
    source = ROOT + "sources\\ja.txt"
    wine.put(source, data="".join(f"ERMSG_{i:02d} = {text_932} {i}\n" for i in range(16)).encode() +
             f"ERMSG_XX = {text_932}\n".encode())
    code, out = wine.run(args.qdf, "build", source, "-o", japanese + "TRAMOLED.QDF", "--codepage", "932")
    check(code == 0, "setup", "qdf build --codepage 932", out, "exit 0")
    env = dict(os.environ, LC_ALL="ja_JP.UTF-8", LOCPATH=args.locales)
    done = subprocess.run(wine.command("run", host, "--library", japanese + "TRAMOLEW.dll", "list"),
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120, env=env)
    row = "list: code page 932 texts in a 932 process"
    expected = b'"' + (text_932 + " 0").encode("cp932") + b'"'
    check(done.returncode == 0 and expected in done.stdout and b"warning" not in done.stdout, row, "raw bytes",
          done.stdout[-400:], expected)
    check(b"code page: 932 (Japanese) (recorded by the data file); system ANSI code page 932" in done.stdout, row,
          "code pages", done.stdout[:400], "932 recorded and in use")

    # ---- the support tools
    code, out = wine.run(host, "doctor", "--all", "--json")
    report = json.loads(out)
    reports = {r["printer"]: r for r in report.get("printers", [])}
    expected = {"Hostio All One": None, "Hostio All Two": "companion-file", "Hostio All Three": "entry-points",
                "Hostio \u0108 Printer": "printer"}
    for printer, failed in expected.items():
        got = reports.get(printer, {}).get("failed_step", "missing")
        check(got == failed, "--all", f"failed_step of {printer}", got, failed)
    check(code == 3, "--all", "exit code (some printers fail)", code, 3)
    check("outside the ANSI code page 1252" in reports.get("Hostio \u0108 Printer", {}).get("verdict", ""), "--all",
          "printer whose name 1252 cannot hold", reports.get("Hostio \u0108 Printer"), "refused, named")
    code, out = wine.run(host, "doctor", "Hostio \u0108 Printer")
    check(code == 3 and "cannot hold" in out and "Hostio C Printer" not in out and "every step passed" not in out,
          "printer name outside the ANSI code page", "output", out, "refused, never the look-alike")
    code, text = wine.run(host, "doctor", "--all")
    m = re.search(r"^(\d+) printers: (\d+) passed, (\d+) failed$", text, re.M)
    check(m is not None and int(m.group(1)) == len(reports) and text.count("tramole-host doctor: printer") ==
          len(reports), "--all", "summary against the reports", m and m.group(0), f"{len(reports)} printers")

    bundle_win = ROOT + "bundle.json"
    code, out = wine.run(host, "report", "-o", bundle_win)
    print(f"---- report\n{out}", flush=True)
    check(code in (0, 3), "report", "exit code", code, "0 or 3")
    try:
        bundle = json.load(open(wine.unix(bundle_win), encoding="utf-8"))
    except (OSError, ValueError) as e:
        check(False, "report", "bundle", str(e), "one JSON object")
        bundle = {}
    dll_sha = hashlib.sha256(open(args.library, "rb").read()).hexdigest()
    library = bundle.get("library", {})
    check(library.get("sha256") == dll_sha and library.get("path") == HOST_DIR + "TRAMOLEW.dll", "report",
          "library", (library.get("path"), library.get("sha256")), (HOST_DIR + "TRAMOLEW.dll", dll_sha))
    check(library.get("size") == os.path.getsize(args.library) and library.get("machine") == "x64", "report",
          "library size and machine", (library.get("size"), library.get("machine")),
          (os.path.getsize(args.library), "x64"))
    build_id = library.get("build_id", "")
    check(re.fullmatch(r"[0-9a-f]{12}(-dirty)?|unknown \(no BuildId in the version resource\)", build_id)
          is not None, "report", "library build id", build_id, "12 hex digits or the named warning")
    data_file = bundle.get("data_file", {})
    qdf_sha = hashlib.sha256(open(wine.unix(HOST_DIR + "TRAMOLED.QDF"), "rb").read()).hexdigest()
    check(data_file.get("file", {}).get("sha256") == qdf_sha and data_file.get("codepage") == 1252, "report",
          "data file", (data_file.get("file", {}).get("sha256"), data_file.get("codepage")), (qdf_sha, 1252))
    check(isinstance(data_file.get("check"), dict) and "status" in data_file["check"], "report", "qdf check",
          str(data_file.get("check"))[:200], "qdf check's JSON")
    system = bundle.get("system", {})
    check(system.get("ansi_codepage") == 1252 and isinstance(system.get("oem_codepage"), int)
          and system.get("user_locale") and re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", system.get("time", "")),
          "report", "system", system, "code pages, locale, time")
    printers = {p["name"]: p for p in bundle.get("printers", [])}
    one = printers.get("Hostio All One", {})
    check(one.get("driver") == "Hostio All One Driver" and (one.get("doctor") or {}).get("failed_step") is None
          and (one.get("doctor") or {}).get("verdict", "").startswith("every step passed"), "report",
          "printer with driver and doctor report", one, "driver and a passing report")
    check(bundle.get("tool", {}).get("version") and bundle.get("tool", {}).get("file", {}).get("sha256") ==
          hashlib.sha256(open(args.host, "rb").read()).hexdigest(), "report", "tool", bundle.get("tool"),
          "version and the host's own hash")

    code, out = wine.run(host, "--version")
    check(code == 0 and len(re.findall(r"^  build id: ([0-9a-f]{12}(-dirty)?|unknown \(no BuildId in the version "
                                       r"resource\))$", out, re.M)) == 2, "--version", "build ids", out,
          "one line for the host, one for the library")
    code, out = wine.run(host, "report")
    check(code == 1 and "needs -o FILE.json" in out, "report without -o", "output", out, "exit 1, -o named")
    wine.put(ROOT + "arm64lib\\TRAMOLEW.dll", data=patched(args.library, 4, "<H", 0xAA64))
    code, out = wine.run(host, "--library", ROOT + "arm64lib\\TRAMOLEW.dll", "doctor", "Hostio All One")
    check(code == 3 and "TRAMOLEW.dll is ARM64 and this process is x64" in out, "ARM64 TRAMOLEW.dll in an x64 "
          "process", "output", out, "the mismatch named")

    print(f"hostio: {doctor_test.passes} passed, {len(doctor_test.failures)} failed")
    return 0 if not doctor_test.failures and doctor_test.passes else 1


if __name__ == "__main__":
    sys.exit(main())
