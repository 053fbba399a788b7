#!/usr/bin/env python3
"""PE and PDB facts for the release: content-derived TimeDateStamps and the
symbol-store layout.

    pe_file.py stamp FILE...            sets each PE's TimeDateStamp from its content
    pe_file.py key FILE...              prints NAME/KEY of each PE (its symbol-store index)
    pe_file.py store BIN_DIR PDB_DIR STORE
                                        lays out a symbol store: NAME.dll/KEY/NAME.dll
                                        and NAME.pdb/GUIDAGE/NAME.pdb for every binary

The stamp is what MSVC's /Brepro and lld's -Brepro give: a hash of the
file instead of the time, so the build stays reproducible and two versions
never share a key. It hashes the file with its TimeDateStamp, CheckSum and
the debug directory's stamps zeroed, so stamping twice changes nothing; a
CheckSum that was set is computed again.

The store keys are those of Microsoft's symbol servers: a binary's is its
TimeDateStamp as eight upper-case hex digits followed by its SizeOfImage
in lower-case hex; a PDB's is its GUID (upper-case hex, fields in the order
printed) followed by its age in upper-case hex.
"""
import hashlib
import os
import shutil
import struct
import sys

MSF_MAGIC = b"Microsoft C/C++ MSF 7.00\r\n\x1aDS\0\0\0"
IMAGE_DEBUG_TYPE_CODEVIEW = 2


class Bad(Exception):
    pass


def need(data, off, n, what):
    if off < 0 or off >= len(data) or len(data) - off < n:
        raise Bad(f"{what}: got {len(data)} bytes, expected {n} at offset {off}")


def u16(data, off, what):
    need(data, off, 2, what)
    return struct.unpack_from("<H", data, off)[0]


def u32(data, off, what):
    need(data, off, 4, what)
    return struct.unpack_from("<I", data, off)[0]


class Pe:
    """Offsets of the fields a symbol store and a stamp need."""

    def __init__(self, data, path):
        self.data, self.path = data, path
        if data[:2] != b"MZ":
            raise Bad(f"{path}: got no MZ header, expected a PE file")
        pe = u32(data, 0x3C, "e_lfanew")
        need(data, pe, 24, "PE header")
        if data[pe:pe + 4] != b"PE\0\0":
            raise Bad(f"{path}: got no PE signature, expected PE\\0\\0")
        self.sections = u16(data, pe + 6, "NumberOfSections")
        self.timestamp_at = pe + 8
        optional_size = u16(data, pe + 20, "SizeOfOptionalHeader")
        optional = pe + 24
        magic = u16(data, optional, "Magic")
        if magic not in (0x10B, 0x20B):
            raise Bad(f"{path}: got optional header magic {magic:#x}, expected PE32 or PE32+")
        directories_at = optional + (112 if magic == 0x20B else 96)
        self.size_of_image = u32(data, optional + 56, "SizeOfImage")
        self.checksum_at = optional + 64
        u32(data, self.checksum_at, "CheckSum")
        self.table = optional + optional_size
        self.debug = []  # offsets of the debug directory entries
        if u32(data, directories_at - 4, "NumberOfRvaAndSizes") > 6:
            rva = u32(data, directories_at + 6 * 8, "debug directory RVA")
            size = u32(data, directories_at + 6 * 8 + 4, "debug directory size")
            if rva and size:
                start = self.file_offset(rva, size)
                self.debug = [start + 28 * i for i in range(size // 28)]

    def file_offset(self, rva, n):
        for i in range(self.sections):
            s = self.table + 40 * i
            vsize = u32(self.data, s + 8, "section VirtualSize")
            vaddr = u32(self.data, s + 12, "section VirtualAddress")
            raw_size = u32(self.data, s + 16, "section SizeOfRawData")
            raw = u32(self.data, s + 20, "section PointerToRawData")
            if vaddr <= rva and rva - vaddr < max(vsize, raw_size) and rva - vaddr + n <= raw_size:
                return raw + rva - vaddr
        raise Bad(f"{self.path}: RVA {rva:#x} (+{n}) lies in no section's file data")

    @property
    def timestamp(self):
        return u32(self.data, self.timestamp_at, "TimeDateStamp")

    def key(self):
        return f"{self.timestamp:08X}{self.size_of_image:x}"

    def codeview(self):
        """(guid bytes, age, PDB file name) of the CodeView entry, or None."""
        for entry in self.debug:
            if u32(self.data, entry + 12, "debug entry type") != IMAGE_DEBUG_TYPE_CODEVIEW:
                continue
            size = u32(self.data, entry + 16, "debug entry size")
            raw = u32(self.data, entry + 24, "debug entry PointerToRawData")
            need(self.data, raw, size, "CodeView record")
            record = self.data[raw:raw + size]
            if len(record) < 25 or record[:4] != b"RSDS":
                raise Bad(f"{self.path}: got CodeView record {record[:4]!r}, expected RSDS")
            name = record[24:].split(b"\0", 1)[0].decode("utf-8")
            return record[4:20], struct.unpack_from("<I", record, 20)[0], name.replace("\\", "/").rsplit("/", 1)[-1]
        return None


def checksum(data, at):
    """The PE CheckSum of DATA, whose own field lies at AT."""
    total = 0
    padded = data + b"\0" * (len(data) % 2)
    for i, (word,) in enumerate(struct.iter_unpack("<H", padded)):
        if i * 2 in (at, at + 2):
            continue
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def stamp(path):
    with open(path, "rb") as f:
        data = bytearray(f.read())
    pe = Pe(bytes(data), path)
    had_checksum = u32(data, pe.checksum_at, "CheckSum") != 0
    fields = [pe.timestamp_at, pe.checksum_at] + [entry + 4 for entry in pe.debug]
    for at in fields:
        struct.pack_into("<I", data, at, 0)
    value = int.from_bytes(hashlib.sha256(data).digest()[:4], "little") or 1
    for at in [pe.timestamp_at] + [entry + 4 for entry in pe.debug]:
        struct.pack_into("<I", data, at, value)
    if had_checksum:
        struct.pack_into("<I", data, pe.checksum_at, checksum(bytes(data), pe.checksum_at))
    with open(path, "r+b") as f:
        f.write(data)
    print(f"{os.path.basename(path)}: TimeDateStamp {value:08X}")


def pdb_identity(path):
    """(guid bytes, age) of a PDB (MSF 7.00) file, from its info stream."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:32] != MSF_MAGIC:
        raise Bad(f"{path}: got no MSF 7.00 signature, expected a PDB file")
    block = u32(data, 32, "block size")
    if block not in (512, 1024, 2048, 4096):
        raise Bad(f"{path}: got block size {block}, expected 512 to 4096")
    blocks = u32(data, 40, "block count")
    directory_bytes = u32(data, 44, "directory size")
    map_block = u32(data, 52, "block map address")

    def read_blocks(indices, size):
        out = bytearray()
        for index in indices:
            if index >= blocks:
                raise Bad(f"{path}: got block {index}, expected one below {blocks}")
            out += data[index * block:(index + 1) * block]
        return bytes(out[:size])

    directory_blocks = (directory_bytes + block - 1) // block
    need(data, map_block * block, 4 * directory_blocks, "block map")
    directory = read_blocks(struct.unpack_from(f"<{directory_blocks}I", data, map_block * block), directory_bytes)
    streams = u32(directory, 0, "stream count")
    if streams < 2:
        raise Bad(f"{path}: got {streams} streams, expected an info stream")
    sizes = [u32(directory, 4 + 4 * i, "stream size") for i in range(streams)]
    offset = 4 + 4 * streams + 4 * ((sizes[0] + block - 1) // block if sizes[0] != 0xFFFFFFFF else 0)
    count = (sizes[1] + block - 1) // block
    need(directory, offset, 4 * count, "block list of the info stream")
    info = read_blocks(struct.unpack_from(f"<{count}I", directory, offset), sizes[1])
    need(info, 0, 28, "PDB info stream")
    return info[12:28], struct.unpack_from("<I", info, 8)[0]


def pdb_key(guid, age):
    a, b, c = struct.unpack_from("<IHH", guid, 0)
    return f"{a:08X}{b:04X}{c:04X}{guid[8:].hex().upper()}{age:X}"


def read_pe(path):
    with open(path, "rb") as f:
        return Pe(f.read(), path)


def store(bin_dir, pdb_dir, out):
    binaries = sorted(f for f in os.listdir(bin_dir) if f.lower().endswith((".dll", ".exe")))
    if not binaries:
        raise Bad(f"{bin_dir}: got no binaries, expected some")
    for name in binaries:
        pe = read_pe(os.path.join(bin_dir, name))
        view = pe.codeview()
        if view is None:
            raise Bad(f"{name}: got no CodeView entry, expected one naming its PDB")
        guid, age, pdb_name = view
        pdb = os.path.join(pdb_dir, pdb_name)
        pdb_guid, pdb_age = pdb_identity(pdb)
        if (pdb_guid, pdb_age) != (guid, age):
            raise Bad(f"{pdb_name}: got key {pdb_key(pdb_guid, pdb_age)}, expected {pdb_key(guid, age)} of {name}")
        for source, file_name, key in ((os.path.join(bin_dir, name), name, pe.key()),
                                       (pdb, pdb_name, pdb_key(guid, age))):
            target = os.path.join(out, file_name, key)
            os.makedirs(target, exist_ok=True)
            shutil.copyfile(source, os.path.join(target, file_name))
            print(f"{file_name}/{key}/{file_name}")


def main(argv):
    try:
        if len(argv) >= 3 and argv[1] == "stamp":
            for path in argv[2:]:
                stamp(path)
        elif len(argv) >= 3 and argv[1] == "key":
            for path in argv[2:]:
                print(f"{os.path.basename(path)}/{read_pe(path).key()}")
        elif len(argv) == 5 and argv[1] == "store":
            store(argv[2], argv[3], argv[4])
        else:
            sys.stderr.write(__doc__)
            return 2
    except (Bad, OSError, UnicodeDecodeError) as e:
        sys.stderr.write(f"pe_file.py: {e}\n")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
