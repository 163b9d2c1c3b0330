#!/usr/bin/env python3
"""Builds the seed corpora of the fuzz targets from archives made by real
archivers: whole archives for the program, header and walk targets, and each
entry's compressed data with the target's parameter bytes in front for the
decoder targets.

usage: make_seeds.py <shared-fixtures> <own-fixtures> <out-dir>
"""
import hashlib
import os
import struct
import sys

ARCHIVE_MAX = 96 * 1024   # whole archives larger than this are left out
DATA_MAX = 48 * 1024      # decoder seeds are cut to this much data

EXTENSIONS = {
    "lha": (".lzh", ".lha", ".lzs", ".lz5", ".exe", ".sfx"),
    "arj": (".arj", ".exe", ".sfx"),
    "zip": (".zip", ".exe", ".sfx", ".jar"),
    "rar": (".rar", ".exe", ".sfx"),
}
WHOLE_TARGETS = {
    "lha": ["fuzz_lha_header", "fuzz_lha_program"],
    "arj": ["fuzz_arj_header", "fuzz_arj_program"],
    "zip": ["fuzz_zip_walk"],
    "rar": ["fuzz_rar_blocks", "fuzz_rar_program"],
}


def le(b, at, n):
    return int.from_bytes(b[at:at + n], "little")


def put(out, target, data):
    folder = os.path.join(out, target)
    os.makedirs(folder, exist_ok=True)
    name = hashlib.sha1(data).hexdigest()[:16]
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# ------------------------------------------------------------ entry parsers

LHA_METHODS = [b"lh0", b"lh1", b"lh4", b"lh5", b"lh6", b"lzs", b"lz5", b"lz4"]


def lha_entries(b):
    start = -1
    for i in range(0, len(b) - 7):
        if b[i + 2] == 0x2D and b[i + 6] == 0x2D and b[i + 3] == 0x6C:
            start = i
            break
    at = start
    while 0 <= at < len(b) - 22:
        level = b[at + 20]
        method = bytes(b[at + 3:at + 6])
        comp = le(b, at + 7, 4)
        size = le(b, at + 11, 4)
        if level in (0, 1):
            h = b[at]
            if h == 0:
                return
            n = b[at + 21]
            crc = le(b, at + 22 + n, 2)
            data_at = at + h + 2
            if level == 1:
                p = at + h
                while p + 2 <= len(b):
                    s = le(b, p, 2)
                    if s == 0:
                        break
                    p += s
                ext = p - at - h
                data_at = p + 2
                comp -= ext
        elif level == 2:
            t = le(b, at, 2)
            if t == 0:
                return
            crc = le(b, at + 21, 2)
            data_at = at + t
        else:
            return
        if comp < 0 or data_at + comp > len(b):
            return
        yield method, size, crc, bytes(b[data_at:data_at + comp])
        at = data_at + comp


def arj_entries(b):
    at = b.find(b"\x60\xea")
    first = True
    while 0 <= at < len(b) - 4:
        if b[at:at + 2] != b"\x60\xea":
            return
        s = le(b, at + 2, 2)
        if s == 0:
            return
        p = at + 4 + s + 4
        while p + 2 <= len(b):
            n = le(b, p, 2)
            p += 2
            if n == 0:
                break
            p += n + 4
        if first:
            first = False
            at = p
            continue
        method = b[at + 9]
        comp = le(b, at + 16, 4)
        size = le(b, at + 20, 4)
        crc = le(b, at + 24, 4)
        if p + comp > len(b):
            return
        yield method, size, crc, bytes(b[p:p + comp])
        at = p + comp


def zip_entries(b):
    at = b.find(b"PK\x03\x04")
    while 0 <= at < len(b) - 30 and b[at:at + 4] == b"PK\x03\x04":
        flags = le(b, at + 6, 2)
        method = le(b, at + 8, 2)
        crc = le(b, at + 14, 4)
        comp = le(b, at + 18, 4)
        size = le(b, at + 22, 4)
        data_at = at + 30 + le(b, at + 26, 2) + le(b, at + 28, 2)
        if comp == 0 and (flags & 8):
            return
        yield method, flags, size, crc, bytes(b[data_at:data_at + comp])
        at = data_at + comp


def rar_entries(b):
    at = b.find(b"Rar!\x1a\x07\x00")
    if at < 0:
        return None, []
    at += 7
    main_flags = le(b, at + 3, 2)
    at += le(b, at + 5, 2)
    entries = []
    while at + 7 <= len(b):
        kind = b[at + 2]
        flags = le(b, at + 3, 2)
        size = le(b, at + 5, 2)
        if size < 7:
            break
        added = le(b, at + 7, 4) if (flags & 0x8000) or kind == 0x74 else 0
        if kind == 0x74 and size >= 32:
            entries.append((b[at + 24], b[at + 25], flags, le(b, at + 11, 4),
                            le(b, at + 16, 4), bytes(b[at + size:at + size + added])))
        at += size + added
    return main_flags, entries


# ------------------------------------------------------------ seeds

def decoder_seeds(fmt, b, out):
    if fmt == "lha":
        for method, size, crc, data in lha_entries(b):
            if method in LHA_METHODS:
                head = bytes([LHA_METHODS.index(method) | 0x40]) + struct.pack("<IH", size, crc)
                put(out, "fuzz_lha_decoders", head + data[:DATA_MAX])
    elif fmt == "arj":
        for method, size, crc, data in arj_entries(b):
            if method <= 4:
                put(out, "fuzz_arj_decoders", bytes([method]) + struct.pack("<II", size, crc) + data[:DATA_MAX])
    elif fmt == "zip":
        targets = {8: "fuzz_zip_inflate", 6: "fuzz_zip_explode", 1: "fuzz_zip_unshrink",
                   2: "fuzz_zip_unreduce", 3: "fuzz_zip_unreduce", 4: "fuzz_zip_unreduce",
                   5: "fuzz_zip_unreduce"}
        for method, flags, size, crc, data in zip_entries(b):
            if method in targets:
                choice = (flags & 6) if method == 6 else (method - 2 if method in (2, 3, 4, 5) else 0)
                put(out, targets[method], bytes([choice]) + struct.pack("<II", size, crc) + data[:DATA_MAX])
                if method == 8:
                    put(out, "fuzz_zip_inflate_zlib", data[:DATA_MAX])
    elif fmt == "rar":
        main_flags, entries = rar_entries(b)
        for version, target in ((15, "fuzz_rar15"), (20, "fuzz_rar20")):
            chosen = [e for e in entries if e[0] == version and 0x30 <= e[1] <= 0x35][:4]
            if not chosen:
                continue
            head = bytes([1 if main_flags & 8 else 0, len(chosen) - 1])
            body = b""
            for _, method, flags, size, _, data in chosen:
                data = data[:min(DATA_MAX, 65535)]
                head += struct.pack("<HIBB", len(data), size, method - 0x30, flags & 0x10)
                body += data
            put(out, target, head + body)


def main():
    shared, own, out = sys.argv[1:4]
    os.makedirs(out, exist_ok=True)
    sources = {
        "lha": [os.path.join(shared, "lha"), os.path.join(own, "lha"), os.path.join(own, "jlha")],
        "arj": [os.path.join(shared, "arj"), os.path.join(own, "arj")],
        "zip": [os.path.join(shared, "zip"), os.path.join(own, "zip")],
        "rar": [os.path.join(shared, "rar"), os.path.join(own, "rar")],
    }
    here = os.path.dirname(os.path.abspath(__file__))
    for fmt, folders in sources.items():
        for folder in folders:
            if not os.path.isdir(folder):
                continue
            for name in sorted(os.listdir(folder)):
                if not name.lower().endswith(EXTENSIONS[fmt]) and not name[-4:-2].lower() in (".a", ".r"):
                    continue
                with open(os.path.join(folder, name), "rb") as f:
                    b = f.read()
                if len(b) <= ARCHIVE_MAX:
                    for target in WHOLE_TARGETS[fmt]:
                        put(out, target, b)
                try:
                    decoder_seeds(fmt, b, out)
                except (IndexError, struct.error, ValueError):
                    pass
        # Minimized findings seed their format's targets too.
        reg = os.path.join(here, "regressions", fmt)
        if os.path.isdir(reg):
            for name in sorted(os.listdir(reg)):
                with open(os.path.join(reg, name), "rb") as f:
                    b = f.read()
                # "<target>-<what>" seeds that target, anything else the
                # format's whole-archive targets.
                own = name.split("-")[0]
                for target in [own] if own.startswith("fuzz_") else WHOLE_TARGETS[fmt]:
                    put(out, target, b)
    for target in sorted(os.listdir(out)):
        print(f"{target}: {len(os.listdir(os.path.join(out, target)))} seeds")


if __name__ == "__main__":
    main()
