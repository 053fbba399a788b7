#!/usr/bin/env python3
"""tramole-host doctor under Wine: one named case per fault a support engineer
meets, each set up with a real printer in the prefix's registry and a real
companion (or none) in its driver directory.

For every doctor case: the exit code, the failed step of each chain
(forwarding and messages) and its error code, the named missing DLL where
there is one, key words of the verdict, that --json parses and that it says
what the text report says, and every call the doctor saw the DLL make against
what the case set up (the printer it opened, the companion it loaded, the data
file it opened); where the forwarding passes, the probe in place of the entry
point must have fired. Then `call` after a 99, after a crash and a hang,
`--library`, stand-ins for TRAMOLEW.dll (an older build on the ANSI calls,
one with texts of its own), and the paths the library refuses (a decoy
companion where only a search or a cut path would find it must never be
loaded).

  doctor_test.py --wine WINE64 --prefix PREFIX --wine-sh WINE_SH --host EXE
                 --library DLL --qdf QDF_EXE --companions DIR --standins DIR
"""
import argparse
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

ROOT = "C:\\tramole doctor\\"
HOST_DIR = ROOT + "host\\"
OTHER_DIR = ROOT + "other library\\"
OLD_DIR = ROOT + "old build\\"          # the ANSI stand-in, no data file
BUILTIN_DIR = ROOT + "builtin texts\\"  # the stand-in with texts of its own, beside a full data file
NO_DATA_DIR = ROOT + "no data file\\"
DAMAGED_DIR = ROOT + "damaged data file\\"
TWO_TEXTS_DIR = ROOT + "two texts\\"
CYRILLIC = "\u0414\u043c\u0438\u0442\u0440\u0438\u0439"
DRIVERS = ROOT + "drivers\\"
DECOY_TEXT = "DECOY COMPANION LOADED"
FORWARD_EXPORTS = ["DALVIRE_SettingExport", "DALVIRE_SettingImport", "DALVIRE_PersonalInfoImport",
                   "DALVIRE_DefaultSetting", "DALVIRE_FixSetting"]

failures = []
passes = 0


def check(ok, row, what, got, expected):
    global passes
    if ok:
        passes += 1
    else:
        failures.append(f"FAIL [{row}] {what}: got {got!r}, expected {expected!r}")
        print(failures[-1], flush=True)
    return ok


def pe32_dll():
    """A minimal but well-formed 32-bit (i386) DLL image without sections."""
    dos = bytearray(0x40)
    dos[0:2] = b"MZ"
    struct.pack_into("<I", dos, 0x3C, 0x40)
    file_header = struct.pack("<HHIIIHH", 0x014C, 0, 0, 0, 0, 0xE0, 0x2102)
    optional = bytearray(0xE0)
    struct.pack_into("<H", optional, 0, 0x10B)              # PE32
    struct.pack_into("<I", optional, 28, 0x10000000)        # image base
    struct.pack_into("<II", optional, 32, 0x1000, 0x200)    # section, file alignment
    struct.pack_into("<H", optional, 40, 4)                 # OS version
    struct.pack_into("<H", optional, 48, 4)                 # subsystem version
    struct.pack_into("<II", optional, 56, 0x1000, 0x200)    # image, headers size
    struct.pack_into("<H", optional, 68, 2)                 # GUI subsystem
    struct.pack_into("<I", optional, 92, 16)                # data directories
    image = bytes(dos) + b"PE\0\0" + file_header + bytes(optional)
    return image + bytes(0x200 - len(image))


class Wine:
    def __init__(self, args):
        self.args = args
        self.drive_c = os.path.join(args.prefix, "drive_c")

    def unix(self, win_path):
        assert win_path[:3].upper() == "C:\\", win_path
        return os.path.join(self.drive_c, *win_path[3:].split("\\"))

    def put(self, win_path, source=None, data=None):
        path = self.unix(win_path)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if source:
            shutil.copyfile(source, path)
        else:
            with open(path, "wb") as f:
                f.write(data)

    def command(self, *argv):
        return ["bash", self.args.wine_sh, "--wine", self.args.wine, self.args.prefix, *argv]

    def run(self, program, *argv, separate=False):
        done = subprocess.run(self.command("run", program, *argv), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE if separate else subprocess.STDOUT, timeout=120)
        out = done.stdout.decode("utf-8", "replace").replace("\r", "")
        if separate:
            return done.returncode, out, done.stderr.decode("utf-8", "replace").replace("\r", "")
        return done.returncode, out

    def regedit(self, text):
        # The Unicode form of a .reg file, so that names in any script arrive whole.
        with tempfile.NamedTemporaryFile("w", suffix=".reg", delete=False, encoding="utf-16") as f:
            f.write("Windows Registry Editor Version 5.00\r\n\r\n" + text.replace("\n", "\r\n"))
        try:
            subprocess.run(self.command("regedit", f.name), check=True, timeout=120)
        finally:
            os.unlink(f.name)


def reg_string(value):
    return '"' + value.replace("\\", "\\\\").replace('"', '\\"') + '"'


def printer_reg(printer, driver, driver_value, register_driver=True):
    """Registry text for a printer using `driver`; driver_value None leaves the
    driver without a Driver value."""
    text = ""
    if register_driver:
        text += ("[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Environments\\"
                 f"Windows x64\\Drivers\\Version-3\\{driver}]\n\"Version\"=dword:00000003\n")
        if driver_value is not None:
            text += f"\"Driver\"={reg_string(driver_value)}\n"
        text += "\n"
    text += (f"[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers\\{printer}]\n"
             f"\"Name\"={reg_string(printer)}\n\"Printer Driver\"={reg_string(driver)}\n"
             "\"Port\"=\"FILE:\"\n\"Print Processor\"=\"winprint\"\n\"Datatype\"=\"RAW\"\n\n")
    return text


# ---- the report, as text and as JSON

STEP_ORDER = []  # from --help: the one step table
STEP_LINE = re.compile(r"^([a-z-]+): (passed|FAILED)(?:, error (\d+))?$")


def parse_text(output):
    """The steps, verdict and failed step of a text report."""
    steps, verdict, failed = [], None, None
    for line in output.split("\n"):
        m = STEP_LINE.match(line)
        if m:
            steps.append({"step": m.group(1), "ok": m.group(2) == "passed",
                          "error": int(m.group(3)) if m.group(3) else None, "detail": None, "fields": {}})
        elif line.startswith("  ") and steps:
            if steps[-1]["detail"] is None:
                steps[-1]["detail"] = line[2:]
            else:
                key, _, value = line[2:].partition(": ")
                steps[-1]["fields"][key] = value
        elif line.startswith("verdict: "):
            verdict = line[len("verdict: "):]
        elif line.startswith("failed step: "):
            failed = line[len("failed step: "):]
    return {"steps": steps, "verdict": verdict, "failed_step": None if failed == "none" else failed}


def field_text(value):
    if isinstance(value, bool):
        return "yes" if value else "no"
    if isinstance(value, list):
        return ", ".join(value) if value else "(none)"
    return str(value)


def json_as_text(report):
    steps = []
    for s in report["steps"]:
        fields = {k: field_text(v) for k, v in s.items() if k not in ("step", "ok", "error", "detail")}
        steps.append({"step": s["step"], "ok": s["ok"], "error": s["error"], "detail": s["detail"],
                      "fields": fields})
    return {"steps": steps, "verdict": report["verdict"], "failed_step": report["failed_step"]}


def step_of(report, name):
    for s in report["steps"]:
        if s["step"] == name:
            return s
    return None


# ---- the cases

class Case:
    """One doctor run. `messages` is the messages chain's failed step;
    `loads` the path the DLL must have passed to LoadLibrary (None: it must
    not get that far); `timeout` goes to --timeout; `reads_data` False for a
    DLL that must be seen opening no data file. An `error` tuple lists the
    codes a system may give."""
    def __init__(self, row, printer, failed_step, error, verdict, missing_dll=None, export=None,
                 detail=None, exit_code=3, library=None, messages=None, loads=None, timeout=None,
                 reads_data=True):
        self.row, self.printer, self.failed_step, self.error = row, printer, failed_step, error
        self.verdict, self.missing_dll, self.export, self.detail = verdict, missing_dll, export, detail
        self.exit_code, self.library, self.messages, self.loads = exit_code, library, messages, loads
        self.timeout, self.reads_data = timeout, reads_data


def library_dir(case):
    return (case.library or HOST_DIR + "TRAMOLEW.dll").rsplit("\\", 1)[0] + "\\"


def check_observed(case, report):
    """Every call the doctor saw, against what the case set up."""
    row = case.row
    observed = report.get("observed", [])
    names = [s["step"] for s in report["steps"]]
    if "datafile" in names:
        data = library_dir(case) + "TRAMOLED.QDF"
        opened = [o for o in observed if o["during"] == "load" and o["call"].startswith("CreateFile")]
        if case.reads_data:
            check(any(o["arg"] == data for o in opened), row, "data file the DLL opened",
                  [o["arg"] for o in opened], data)
        else:
            check(not opened, row, "files the DLL opened", [o["arg"] for o in opened], "none")
    if "printer" in names and "datafile" in names:
        opens = [o for o in observed if o["call"].startswith("OpenPrinter")]
        check(opens and opens[0]["arg"] == case.printer, row, "printer the DLL opened",
              [o["arg"] for o in opens], case.printer)
        printer = step_of(report, "printer")
        if opens and printer["error"]:
            check(opens[0]["error"] == printer["error"], row, "error of OpenPrinter", opens[0]["error"],
                  printer["error"])
    loads = [o for o in observed if o["call"].startswith("LoadLibrary") and "TRAMOLEU" in o["arg"].upper()]
    if case.loads is None:
        check(not loads, row, "companion loads", [o["arg"] for o in loads], "none")
    else:
        check(loads and loads[0]["arg"] == case.loads, row, "companion the DLL loaded",
              [o["arg"] for o in loads], case.loads)
    entries = step_of(report, "entry-points")
    if report["failed_step"] is None:
        # The forwarding passed only if the probe stood in for every entry
        # point it found, with the host's pointer and value.
        wanted = [case.export] if case.export else FORWARD_EXPORTS
        probed = (entries or {}).get("probed", [])
        check(all(e in probed for e in wanted), row, "probe fired for", probed, wanted)
        found = [o for o in observed if o["call"] == "GetProcAddress" and o["arg"] in wanted]
        check(len(found) >= len(wanted), row, "entry points looked up", [o["arg"] for o in found], wanted)


def run_doctor(wine, case):
    host = HOST_DIR + "tramole-host.exe"
    options = ["--library", case.library] if case.library else []
    if case.timeout:
        options += ["--timeout", str(case.timeout)]
    tail = [case.printer] + ([case.export] if case.export else [])
    code, text = wine.run(host, *options, "doctor", *tail)
    json_code, json_text = wine.run(host, *options, "doctor", "--json", *tail)
    row = case.row
    print(f"---- {row}\n{text}", flush=True)
    check(code == case.exit_code, row, "exit code", code, case.exit_code)
    check(json_code == case.exit_code, row, "exit code with --json", json_code, case.exit_code)
    check(DECOY_TEXT not in text + json_text, row, "decoy companion", "loaded", "never loaded")
    try:
        report = json.loads(json_text)
    except ValueError as e:
        check(False, row, "--json output", f"{e}: {json_text[:300]}", "one JSON object")
        return
    chains = report.get("chains", {})
    check(chains.get("messages", []) + chains.get("forwarding", []) == STEP_ORDER, row, "chains", chains,
          STEP_ORDER)
    check(report.get("printer") == case.printer, row, "printer in the JSON", report.get("printer"), case.printer)
    check(report.get("failed_step") == case.failed_step, row, "failed_step", report.get("failed_step"),
          case.failed_step)
    check(report.get("messages_failed_step") == case.messages, row, "messages_failed_step",
          report.get("messages_failed_step"), case.messages)
    check(("messages failed step: " + (case.messages or "none")) in text, row, "messages failed step in the text",
          text[-400:], case.messages or "none")
    parsed = parse_text(text)
    as_text = json_as_text(report)
    check(parsed["failed_step"] == case.failed_step, row, "failed step in the text", parsed["failed_step"],
          case.failed_step)
    check(parsed == as_text, row, "text report against --json", parsed, as_text)
    names = [s["step"] for s in report["steps"]]
    expected_order = STEP_ORDER
    # Steps run in their order; only the data file step is left out, when
    # the library cannot be loaded.
    check([n for n in expected_order if n in names] == names and names[:1] == ["library"], row,
          "steps in order", names, expected_order)
    for word in case.verdict:
        check(word in report["verdict"], row, "verdict", report["verdict"], f"words {word!r}")
    check_observed(case, report)
    forwarding = report.get("chains", {}).get("forwarding", [])
    if case.failed_step is None:
        check(names[-len(forwarding):] == forwarding and
              all(s["ok"] for s in report["steps"] if s["step"] in forwarding), row, "forwarding steps",
              names, "all of them, passed")
        if case.messages is None:
            check(names == expected_order and all(s["ok"] for s in report["steps"]), row, "steps",
                  names, "all eight, passed")
        return
    failed = step_of(report, case.failed_step)
    # Every step before the failed one is there, passed: a hang or an exit
    # loses none of them.
    if case.failed_step in forwarding:
        before = forwarding[:forwarding.index(case.failed_step)]
        check([s["step"] for s in report["steps"] if s["step"] in before and s["ok"]] == before, row,
              "steps before the failed one", names, before)
    if not check(failed is not None, row, "failed step in the list", names, case.failed_step):
        return
    errors = case.error if isinstance(case.error, tuple) else (case.error,)
    check(failed["error"] in errors, row, f"error of {case.failed_step}", failed["error"], case.error)
    if case.detail:
        check(case.detail in failed["detail"], row, f"detail of {case.failed_step}", failed["detail"],
              case.detail)
    if case.missing_dll:
        load = step_of(report, "companion-load") or {}
        check(case.missing_dll in load.get("missing_dlls", []), row, "missing DLLs",
              load.get("missing_dlls"), case.missing_dll)
        check(f"{case.missing_dll} not found" in text, row, "text names the missing DLL", text,
              f"{case.missing_dll} not found")


def set_up(wine, args):
    """The host beside the library and a data file; another library with other
    texts; every printer, driver and companion of the cases."""
    comp = args.companions
    src = tempfile.mkdtemp()
    try:
        for name, texts in (("host", "Host text"), ("other", "Other library text")):
            source = os.path.join(src, name + ".txt")
            with open(source, "w") as f:
                for i in range(16):
                    f.write(f"ERMSG_{i:02d} = {texts} {i}\n")
                f.write(f"ERMSG_XX = {texts} fallback\n")
            wine.put(ROOT + "sources\\" + name + ".txt", source=source)
    finally:
        shutil.rmtree(src)
    wine.put(HOST_DIR + "tramole-host.exe", source=args.host)
    wine.put(HOST_DIR + "TRAMOLEW.dll", source=args.library)
    wine.put(OTHER_DIR + "TRAMOLEW.dll", source=args.library)
    for name, target in (("host", HOST_DIR), ("other", OTHER_DIR)):
        code, out = wine.run(args.qdf, "build", ROOT + "sources\\" + name + ".txt", "-o",
                             target + "TRAMOLED.QDF", "--werror")
        if not check(code == 0, "setup", f"qdf build of the {name} texts", out, "exit 0"):
            return False
    # Libraries with their faults: the stand-ins, and the real one beside no,
    # a damaged and a two-text data file.
    wine.put(OLD_DIR + "TRAMOLEW.dll", source=os.path.join(args.standins, "ansi", "TRAMOLEW.dll"))
    wine.put(BUILTIN_DIR + "TRAMOLEW.dll", source=os.path.join(args.standins, "builtin", "TRAMOLEW.dll"))
    shutil.copyfile(wine.unix(HOST_DIR + "TRAMOLED.QDF"), wine.unix(BUILTIN_DIR + "TRAMOLED.QDF"))
    for directory in (NO_DATA_DIR, DAMAGED_DIR, TWO_TEXTS_DIR):
        wine.put(directory + "TRAMOLEW.dll", source=args.library)
    wine.put(DAMAGED_DIR + "TRAMOLED.QDF", data=b"QDF?" + bytes(range(256)) * 4)
    wine.put(ROOT + "sources\\two.txt", data=b"ERMSG_00 = Two text 0\r\nERMSG_01 = Two text 1\r\n")
    code, out = wine.run(args.qdf, "build", ROOT + "sources\\two.txt", "-o", TWO_TEXTS_DIR + "TRAMOLED.QDF")
    if not check(code in (0, 1), "setup", "qdf build of two texts", out, "exit 0 or 1"):
        return False
    # Only a search of the loader's path would find these.
    wine.put(HOST_DIR + "TRAMOLEU.DLL", source=os.path.join(comp, "decoy", "TRAMOLEU.DLL"))

    long_dir = DRIVERS + "long\\over "
    while len(long_dir) < 247:
        long_dir += "D"
    long_dir += "\\"  # drive and directory of 248 characters: the companion path cannot fit 259
    # A path cut to 259 characters would name this file.
    wine.put((long_dir + "TRAMOLEU.DLL")[:259], source=os.path.join(comp, "decoy", "TRAMOLEU.DLL"))
    wine.put(long_dir + "TRAMOLEU.DLL", source=os.path.join(comp, "decoy", "TRAMOLEU.DLL"))

    def companion(variant):
        return {"source": os.path.join(comp, variant, "TRAMOLEU.DLL")}

    setups = [
        ("Doctor Healthy Printer", "healthy", companion("full")),
        ("Doctor No Fix Printer", "no fix", companion("no-fix")),
        ("Doctor No Companion Printer", "no companion", None),
        ("Doctor No Entry Printer", "no entry", companion("no-entry")),
        ("Doctor Needs Helper Printer", "needs helper", companion("needs-helper")),
        ("Doctor DllMain False Printer", "dllmain false", companion("dllmain-false")),
        ("Doctor 32-bit Printer", "32 bit", {"data": pe32_dll()}),
        ("Doctor Text File Printer", "text file", {"data": b"This is a text file, not a library.\r\n"}),
        # A directory name no ANSI code page here holds: the narrow query
        # would give the look-alike "Comp", where a decoy waits.
        ("Doctor Wide Path Printer", "\u0108omp", companion("full")),
        # Outside the ANSI code page altogether: an ANSI call gives "???????".
        ("Doctor Cyrillic Printer", CYRILLIC, companion("full")),
        ("Doctor DllMain Hangs Printer", "dllmain hangs", companion("dllmain-hang")),
        ("Doctor DllMain Exits Printer", "dllmain exits", companion("dllmain-exit")),
        ("Doctor DllMain Crashes Printer", "dllmain crashes", companion("dllmain-crash")),
        ("Doctor Entry Crash Printer", "entry crash", companion("entry-crash")),
    ]
    wine.put(DRIVERS + "Comp\\TRAMOLEU.DLL", source=os.path.join(comp, "decoy", "TRAMOLEU.DLL"))
    reg = ""
    for printer, folder, what in setups:
        directory = DRIVERS + folder + "\\"
        reg += printer_reg(printer, printer.replace("Printer", "Driver"), directory + "DOCTOR.DLL")
        if what is None:
            os.makedirs(wine.unix(directory), exist_ok=True)
        else:
            wine.put(directory + "TRAMOLEU.DLL", **what)
    reg += printer_reg("Doctor Unregistered Driver Printer", "Doctor Driver Nobody Registered", None,
                       register_driver=False)
    reg += printer_reg("Doctor Empty Path Printer", "Doctor Empty Path Driver", "")
    reg += printer_reg("Doctor Long Dir Printer", "Doctor Long Dir Driver", long_dir + "OVER.DLL")
    wine.regedit(reg)
    return True


def main():
    parser = argparse.ArgumentParser()
    for option in ("wine", "prefix", "wine-sh", "host", "library", "qdf", "companions", "standins"):
        parser.add_argument("--" + option, required=True)
    args = parser.parse_args()
    wine = Wine(args)
    if not set_up(wine, args):
        return 1
    # The step table, as the usage text gives it, is the order of every report.
    _, usage = wine.run(HOST_DIR + "tramole-host.exe", "--help")
    table = re.findall(r"^ {12}([a-z-]+) +(messages|forwarding) ", usage, re.M)
    STEP_ORDER[:] = [name for name, _ in table]
    check(len(STEP_ORDER) == 8 and STEP_ORDER[0] == "library" and [c for _, c in table][:2] == ["messages"] * 2,
          "usage", "steps in --help", table, "eight, library and datafile the messages chain")

    def comp(folder):
        return DRIVERS + folder + "\\TRAMOLEU.DLL"

    cases = [
        Case("healthy printer", "Doctor Healthy Printer", None, None, ["every step passed"], exit_code=0,
             loads=comp("healthy")),
        Case("healthy printer, one entry point", "Doctor Healthy Printer", None, None,
             ["every step passed", "DALVIRE_FixSetting"], export="DALVIRE_FixSetting", exit_code=0,
             loads=comp("healthy")),
        Case("printer does not exist", "Doctor Printer Nobody Registered", "printer", 1801,
             ["check the printer name"]),
        Case("driver not registered", "Doctor Unregistered Driver Printer", "driver", 1797,
             ["reinstall the printer driver"]),
        Case("empty driver path", "Doctor Empty Path Printer", "driver", None,
             ["reinstall the printer driver"], detail="no driver path"),
        Case("no TRAMOLEU.DLL in the driver directory", "Doctor No Companion Printer", "companion-file", 2,
             ["reinstall the printer driver package", "TRAMOLEU.DLL"], loads=comp("no companion")),
        Case("companion lacks the entry point", "Doctor No Entry Printer", "entry-points", None,
             ["lacks DALVIRE_SettingImport", "returns 99"], export="DALVIRE_SettingImport", loads=comp("no entry")),
        Case("companion lacks all five", "Doctor No Entry Printer", "entry-points", None,
             ["lacks DALVIRE_SettingExport", "DALVIRE_FixSetting"], loads=comp("no entry")),
        Case("companion needs a missing DLL", "Doctor Needs Helper Printer", "companion-load", 126,
             ['install the missing "VENDORHLP.dll"'], missing_dll="VENDORHLP.dll", loads=comp("needs helper")),
        Case("companion's DllMain returns FALSE", "Doctor DllMain False Printer", "companion-load", 1114,
             ["DllMain"], detail="its DllMain returned FALSE", loads=comp("dllmain false")),
        Case("companion is 32-bit", "Doctor 32-bit Printer", "companion-file", 193,
             ["the companion is 32-bit: install the 64-bit driver package"], detail="x86", loads=comp("32 bit")),
        Case("companion is a text file", "Doctor Text File Printer", "companion-file", 193,
             ["not a Windows library"], detail="not a PE image", loads=comp("text file")),
        Case("companion lacks only FixSetting: FixSetting", "Doctor No Fix Printer", "entry-points", None,
             ["lacks DALVIRE_FixSetting"], export="DALVIRE_FixSetting", loads=comp("no fix")),
        Case("companion lacks only FixSetting: SettingImport", "Doctor No Fix Printer", None, None,
             ["every step passed", "DALVIRE_SettingImport"], export="DALVIRE_SettingImport", exit_code=0,
             loads=comp("no fix")),
        Case("driver directory in another script", "Doctor Wide Path Printer", None, None, ["every step passed"],
             exit_code=0, loads=comp("\u0108omp")),
        Case("driver directory outside the ANSI code page", "Doctor Cyrillic Printer", None, None,
             ["every step passed"], exit_code=0, loads=comp(CYRILLIC)),
        Case("companion path over 259 characters", "Doctor Long Dir Printer", "companion-path", None,
             ["shorter path"], detail="refused (too long)"),
        Case("another library by --library", "Doctor Healthy Printer", None, None, ["every step passed"],
             exit_code=0, library=OTHER_DIR + "TRAMOLEW.dll", loads=comp("healthy")),
        Case("--library names no file", "Doctor Healthy Printer", "library", 126,
             ["--library"], library=ROOT + "nowhere\\TRAMOLEW.dll", messages="library"),
        # What the DLL itself does, seen through its imports.
        Case("older build on the ANSI calls, driver directory in Cyrillic", "Doctor Cyrillic Printer",
             "companion-path", None, ["outside the ANSI code page", "install the current TRAMOLEW.dll"],
             detail="(an ANSI form of the driver directory)", library=OLD_DIR + "TRAMOLEW.dll",
             messages="datafile", loads=comp("?" * len(CYRILLIC))),
        Case("older build on the ANSI calls, plain driver directory", "Doctor Healthy Printer", None, None,
             ["every step passed"], library=OLD_DIR + "TRAMOLEW.dll", messages="datafile", loads=comp("healthy")),
        Case("library with texts of its own", "Doctor Healthy Printer", None, None, ["every step passed"],
             library=BUILTIN_DIR + "TRAMOLEW.dll", messages="datafile", loads=comp("healthy"), reads_data=False),
        # A companion that takes the process with it, in the child: the
        # steps before it stay, and its load fails with how it ended.
        Case("companion's DllMain hangs", "Doctor DllMain Hangs Printer", "companion-load", None,
             ["hangs while it loads"], detail="did not return within 3 s", timeout=3, loads=comp("dllmain hangs")),
        Case("companion's DllMain ends the process", "Doctor DllMain Exits Printer", "companion-load", None,
             ["ends the host's process"], detail="ended the process with exit code 0", loads=comp("dllmain exits")),
        # A loader that catches the fault fails the load with 998; one that
        # does not lets it end the process.
        Case("companion's DllMain crashes", "Doctor DllMain Crashes Printer", "companion-load", (998, None),
             ["crashes while it loads"], detail="exception 0xc0000005 at TRAMOLEU.DLL+0x", loads=comp("dllmain crashes")),
        # Each chain its own verdict: a data file never becomes the reason
        # for a 99.
        Case("no data file and no companion", "Doctor No Companion Printer", "companion-file", 2,
             ["TRAMOLEU.DLL"], library=NO_DATA_DIR + "TRAMOLEW.dll", messages="datafile",
             loads=comp("no companion")),
        Case("damaged data file and a missing printer", "Doctor Printer Nobody Registered", "printer", 1801,
             ["check the printer name"], library=DAMAGED_DIR + "TRAMOLEW.dll", messages="datafile"),
        Case("two-text data file, healthy companion", "Doctor Healthy Printer", None, None, ["every step passed"],
             library=TWO_TEXTS_DIR + "TRAMOLEW.dll", messages="datafile", loads=comp("healthy")),
    ]
    for case in cases:
        run_doctor(wine, case)

    host = HOST_DIR + "tramole-host.exe"
    # What each step's fields say for the cases where they matter.
    _, out = wine.run(host, "doctor", "--json", "Doctor 32-bit Printer")
    file_step = step_of(json.loads(out), "companion-file") or {}
    check(file_step.get("machine") == "x86" and file_step.get("dll") is True, "companion is 32-bit",
          "machine and dll", (file_step.get("machine"), file_step.get("dll")), ("x86", True))
    _, out = wine.run(host, "doctor", "--json", "Doctor No Fix Printer")
    entries = step_of(json.loads(out), "entry-points") or {}
    check(entries.get("missing") == ["DALVIRE_FixSetting"] and entries.get("present") == FORWARD_EXPORTS[:4],
          "companion lacks only FixSetting", "entry points", (entries.get("present"), entries.get("missing")),
          (FORWARD_EXPORTS[:4], ["DALVIRE_FixSetting"]))
    _, out = wine.run(host, "doctor", "--json", "Doctor Wide Path Printer")
    path = step_of(json.loads(out), "companion-path") or {}
    wide = DRIVERS + "\u0108omp\\TRAMOLEU.DLL"
    check(path.get("path") == wide, "driver directory in another script", "companion path", path.get("path"), wide)
    _, out = wine.run(host, "doctor", "--json", "Doctor Healthy Printer")
    report = json.loads(out)
    data = step_of(report, "datafile") or {}
    check(data.get("texts_loaded") == 17 and data.get("path") == HOST_DIR + "TRAMOLED.QDF", "healthy printer",
          "datafile", (data.get("path"), data.get("texts_loaded")), (HOST_DIR + "TRAMOLED.QDF", 17))
    path = step_of(report, "companion-path") or {}
    healthy = DRIVERS + "healthy\\TRAMOLEU.DLL"
    check(path.get("path", "").lower() == healthy.lower(), "healthy printer", "companion path", path.get("path"),
          healthy)

    # The library with texts of its own: every text differs, and it opened
    # no data file at all.
    _, out = wine.run(host, "--library", BUILTIN_DIR + "TRAMOLEW.dll", "doctor", "--json", "Doctor Healthy Printer")
    data = step_of(json.loads(out), "datafile") or {}
    check(len(data.get("texts_differ", [])) == 19 and "opened no data file" in data.get("detail", ""),
          "library with texts of its own", "datafile", (data.get("texts_differ"), data.get("detail")),
          "19 texts differ, no data file opened")
    check(data.get("texts_loaded") == 17, "library with texts of its own", "texts the data file gives",
          data.get("texts_loaded"), 17)
    # The older build: the path it tried, and the one it should have.
    _, out = wine.run(host, "--library", OLD_DIR + "TRAMOLEW.dll", "doctor", "--json", "Doctor Cyrillic Printer")
    path = step_of(json.loads(out), "companion-path") or {}
    check(path.get("tried") == DRIVERS + "???????\\TRAMOLEU.DLL" and path.get("path") == DRIVERS + CYRILLIC +
          "\\TRAMOLEU.DLL", "older build on the ANSI calls", "companion path", (path.get("tried"), path.get("path")),
          "the ANSI form tried, the wide one built")

    # --library: that library's own texts and data file.
    code, out = wine.run(host, "--library", OTHER_DIR + "TRAMOLEW.dll", "list")
    check(code == 0 and '"Other library text 0"' in out and "Host text" not in out, "--library list",
          "texts", out, "the other library's texts")
    _, out = wine.run(host, "--library", OTHER_DIR + "TRAMOLEW.dll", "doctor", "--json", "Doctor Healthy Printer")
    data = step_of(json.loads(out), "datafile") or {}
    check(data.get("path") == OTHER_DIR + "TRAMOLED.QDF", "--library doctor", "data file", data.get("path"),
          OTHER_DIR + "TRAMOLED.QDF")
    code, out = wine.run(host, "list")
    check(code == 0 and '"Host text 0"' in out, "list without --library", "texts", out, "the host's texts")

    # call: the diagnosis after a 99, exit 3 on 99 and 0 otherwise.
    calls = [
        ("call: companion lacks the entry point", ["DALVIRE_FixSetting", "Doctor No Fix Printer"], 3,
         ["returned 99", "entry-points: FAILED", "lacks DALVIRE_FixSetting"]),
        ("call: missing DLL", ["DALVIRE_SettingImport", "Doctor Needs Helper Printer"], 3,
         ["returned 99", "companion-load: FAILED, error 126", "VENDORHLP.dll not found"]),
        ("call: unknown printer", ["DALVIRE_SettingImport", "Doctor Printer Nobody Registered"], 3,
         ["returned 99", "printer: FAILED, error 1801"]),
        ("call: the companion's own 99", ["DALVIRE_SettingImport", "Doctor Healthy Printer", "99"], 3,
         ["returned 99", "the 99 is the companion's own result"]),
        ("call: a result other than 99", ["DALVIRE_SettingImport", "Doctor Healthy Printer", "5"], 0,
         ["returned 5", "comes from the companion"]),
        ("call: the companion's own 99 beside a two-text data file",
         ["--library", TWO_TEXTS_DIR + "TRAMOLEW.dll", "DALVIRE_SettingImport", "Doctor Healthy Printer", "99"], 3,
         ["returned 99", "its entry point DALVIRE_SettingImport was called and returned 99"]),
        ("call: the entry point crashes", ["DALVIRE_FixSetting", "Doctor Entry Crash Printer"], 4,
         ["did not return", "exception 0xc0000005", "faulting module: C:\\tramole doctor\\drivers\\entry crash\\TRAMOLEU.DLL",
          "in the companion's entry point DALVIRE_FixSetting"]),
        ("call: the companion's DllMain hangs", ["--timeout", "3", "DALVIRE_FixSetting", "Doctor DllMain Hangs Printer"],
         4, ["did not return within 3 s", "while the companion TRAMOLEU.DLL loaded"]),
        ("call: the companion's DllMain ends the process", ["DALVIRE_FixSetting", "Doctor DllMain Exits Printer"], 4,
         ["ended the process with exit code 0"]),
    ]
    for row, argv, exit_code, words in calls:
        options = argv[:2] if argv[0] == "--library" else []
        code, out = wine.run(host, *options, "call", *argv[len(options):])
        print(f"---- {row}\n{out}", flush=True)
        check(code == exit_code, row, "exit code", code, exit_code)
        for word in words:
            check(word in out, row, "output", out, f"words {word!r}")
        check("datafile" not in out and DECOY_TEXT not in out, row, "output", out,
              "no data file step, no decoy")

    print(f"doctor: {passes} passed, {len(failures)} failed")
    return 0 if not failures and passes else 1


if __name__ == "__main__":
    sys.exit(main())
