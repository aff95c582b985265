#!/usr/bin/env python3
"""Prints the application manifest compiled into a Windows program: the
RT_MANIFEST resource 1 (the one Windows reads when the program starts) of a
PE32+ file, read from its resource section. Exit 1 when it has none.

    pe_manifest.py <program.exe>
"""
import struct
import sys

RT_MANIFEST = 24
CREATEPROCESS_MANIFEST = 1


def manifest(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    if struct.unpack_from("<H", data, optional)[0] != 0x20B:
        raise ValueError("not a 64-bit program")
    # The third data directory (after exports and imports) is the resources.
    resources_rva = struct.unpack_from("<I", data, optional + 112 + 2 * 8)[0]
    table = optional + optional_size
    spans = []
    for k in range(sections):
        size, rva, raw_size, raw = struct.unpack_from("<4I", data, table + 40 * k + 8)
        spans.append((rva, max(size, raw_size), raw))

    def offset(rva):
        for start, size, raw in spans:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError("address outside every section")

    base = offset(resources_rva)

    def entries(directory):
        named, ids = struct.unpack_from("<HH", data, base + directory + 12)
        for k in range(named + ids):
            name, target = struct.unpack_from("<II", data, base + directory + 16 + 8 * k)
            yield name, target

    def find(directory, wanted):
        for name, target in entries(directory):
            if not name & 0x80000000 and name == wanted:
                return target
        return None

    by_type = find(0, RT_MANIFEST)
    if by_type is None or not by_type & 0x80000000:
        return None
    by_name = find(by_type & 0x7FFFFFFF, CREATEPROCESS_MANIFEST)
    if by_name is None or not by_name & 0x80000000:
        return None
    for _, leaf in entries(by_name & 0x7FFFFFFF):  # the first language
        rva, size = struct.unpack_from("<II", data, base + (leaf & 0x7FFFFFFF))
        return data[offset(rva):offset(rva) + size]
    return None


def main():
    with open(sys.argv[1], "rb") as program:
        found = manifest(program.read())
    if found is None:
        print(f"{sys.argv[1]}: no application manifest", file=sys.stderr)
        return 1
    sys.stdout.write(found.decode("utf-8"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
