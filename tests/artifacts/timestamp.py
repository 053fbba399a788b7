#!/usr/bin/env python3
"""Checks that each PE file carries a TimeDateStamp other than 0: the stamp
is derived from the content (lld's -Brepro, or scripts/pe_file.py stamp
after GNU ld), so that a symbol store can tell two versions apart.

    timestamp.py FILE...
"""
import struct
import sys

failures = 0
for path in sys.argv[1:]:
    with open(path, "rb") as f:
        data = f.read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    stamp = struct.unpack_from("<I", data, pe + 8)[0]
    if data[pe:pe + 4] != b"PE\0\0" or stamp == 0:
        print(f"FAIL [{path}] TimeDateStamp: got {stamp:#010x}, expected one derived from the content")
        failures += 1
    else:
        print(f"ok: {path}: TimeDateStamp {stamp:08X}")
sys.exit(1 if failures else 0)
