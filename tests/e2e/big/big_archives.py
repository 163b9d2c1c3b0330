#!/usr/bin/env python3
"""Archives past 2 and 4 GiB, made at test time from zeros, and their runs
through the Linux stubs.

The archives stay small on disk: a ZIP entry of zeros is deflated (one
1 MiB piece of zeros compressed with a full flush gives the same bytes every
time, so the stream is that piece repeated), an ARJ entry is stored in a
sparse file (the hole reads as zeros and takes no room). Every run removes
what it wrote.

    big_archives.py make KIND OUT [--stub STUB]   write one archive (MAKERS,
                                       SPARSE_MAKERS: those behind a stub)
    big_archives.py run CASE --stub-dir DIR --pack SFX-PACK [--work DIR]

A run exits 0 when the stub extracted exactly what the archive holds, 77
(skipped) when the work folder's file system lacks the room, 1 otherwise.
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

MIB = 1 << 20
PIECE = bytes(MIB)
DOS_TIME, DOS_DATE = 0x6000, 0x58A1  # 2024-05-01 12:00:00
SMALL_NAME = "danach.txt"
SMALL_DATA = b"Hinter dem grossen Eintrag.\n"


def zero_crc(size):
    """CRC-32 of `size` zero bytes."""
    crc = 0
    for _ in range(size // MIB):
        crc = zlib.crc32(PIECE, crc)
    return zlib.crc32(bytes(size % MIB), crc)


def deflated_zeros(size, out):
    """Writes a raw deflate stream of `size` zero bytes to `out`; returns its
    length. After a full flush the compressor holds no history, so every
    further 1 MiB piece compresses to the same bytes."""
    co = zlib.compressobj(9, zlib.DEFLATED, -15)
    first = co.compress(PIECE) + co.flush(zlib.Z_FULL_FLUSH)
    repeat = co.compress(PIECE) + co.flush(zlib.Z_FULL_FLUSH)
    if co.compress(PIECE) + co.flush(zlib.Z_FULL_FLUSH) != repeat:
        raise SystemExit("deflate pieces differ: the repetition does not hold")
    pieces = size // MIB
    written = 0
    if pieces > 0:
        out.write(first)
        written += len(first)
        for _ in range(pieces - 1):
            out.write(repeat)
        written += (pieces - 1) * len(repeat)
    tail = co.compress(bytes(size % MIB)) + co.flush(zlib.Z_FINISH)
    out.write(tail)
    return written + len(tail)


# ---------------------------------------------------------------- ZIP

def zip64_field(values):
    data = b"".join(struct.pack("<Q", v) for v in values)
    return struct.pack("<HH", 0x0001, len(data)) + data if values else b""


class ZipWriter:
    """Local headers, data and the central directory, as a writer that knows
    ZIP64 lays them out: sizes of 4 GiB or more, offsets past 4 GiB and more
    than 65,535 entries go to the ZIP64 extra field and end records."""

    def __init__(self, out):
        self.out = out
        self.base = out.tell()  # offsets count from the archive's start, as in the archive alone
        self.central = []

    def entry(self, name, method, crc, usize, write_data, csize=None, descriptor=False):
        name = name.encode()
        offset = self.out.tell() - self.base
        big = usize >= 0xFFFFFFFF or (csize or 0) >= 0xFFFFFFFF
        flags = 0x0008 if descriptor else 0
        # Local header: a ZIP64 field holds both sizes (zeros with a descriptor).
        # An unknown compressed size is written as 0 and patched behind the data.
        if big or descriptor:
            local_extra = zip64_field([0, 0] if descriptor else [usize, csize or 0])
            local_sizes = (0xFFFFFFFF, 0xFFFFFFFF) if not descriptor else (0, 0)
        else:
            local_extra = b""
            local_sizes = (csize or 0, usize)
        header_at = self.out.tell()
        self.out.write(struct.pack("<IHHHHHIIIHH", 0x04034B50, 45, flags, method, DOS_TIME, DOS_DATE,
                                   0 if descriptor else crc, local_sizes[0], local_sizes[1],
                                   len(name), len(local_extra)) + name + local_extra)
        data_at = self.out.tell()
        written = write_data(self.out)
        if csize is None:
            csize = written
            if not descriptor:  # the size became known only now
                self.out.seek(header_at + 18)
                if big:
                    self.out.seek(header_at + 30 + len(name) + 4 + 8)
                    self.out.write(struct.pack("<Q", csize))
                else:
                    self.out.write(struct.pack("<I", csize))
                self.out.seek(data_at + written)
        if descriptor:  # ZIP64 descriptor: signature, CRC, 8-byte sizes
            self.out.write(struct.pack("<IIQQ", 0x08074B50, crc, csize, usize))
        self.central.append((name, method, flags, crc, csize, usize, offset))

    def finish(self):
        cd_at = self.out.tell() - self.base
        for name, method, flags, crc, csize, usize, offset in self.central:
            values, fields = [], []
            for v in (usize, csize, offset):
                fields.append(0xFFFFFFFF if v >= 0xFFFFFFFF else v)
                if v >= 0xFFFFFFFF:
                    values.append(v)
            extra = zip64_field(values)
            self.out.write(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 45, 45, flags, method, DOS_TIME,
                                       DOS_DATE, crc, fields[1], fields[0], len(name), len(extra), 0, 0,
                                       0, 0, fields[2]) + name + extra)
        cd_size = self.out.tell() - cd_at
        count = len(self.central)
        if count > 0xFFFF or cd_at >= 0xFFFFFFFF:
            zip64_at = self.out.tell() - self.base
            self.out.write(struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, count, count, cd_size,
                                       cd_at))
            self.out.write(struct.pack("<IIQI", 0x07064B50, 0, zip64_at, 1))
        self.out.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, min(count, 0xFFFF), min(count, 0xFFFF),
                                   min(cd_size, 0xFFFFFFFF), min(cd_at, 0xFFFFFFFF), 0))


def make_zip_zeros(path, size):
    """One deflated entry of `size` zero bytes, then a small stored file
    behind it (flag bit 3, with a ZIP64 descriptor when the first is ZIP64)."""
    with open(path, "wb") as out:
        z = ZipWriter(out)
        z.entry("null.bin", 8, zero_crc(size), size, lambda o: deflated_zeros(size, o),
                csize=None)
        z.entry(SMALL_NAME, 0, zlib.crc32(SMALL_DATA), len(SMALL_DATA), lambda o: o.write(SMALL_DATA),
                descriptor=size >= 0xFFFFFFFF)
        z.finish()


def make_zip_stored_zeros(out, size):
    """One stored entry of `size` zero bytes as a hole, then the small file,
    whose local header (and the directory behind it) lie past `size`."""
    def hole(o):
        o.seek(size, os.SEEK_CUR)
        return size
    z = ZipWriter(out)
    z.entry("null.bin", 0, zero_crc(size), size, hole, csize=size)
    z.entry(SMALL_NAME, 0, zlib.crc32(SMALL_DATA), len(SMALL_DATA), lambda o: o.write(SMALL_DATA),
            csize=len(SMALL_DATA))
    z.finish()


def make_zip_many(path, count):
    """`count` empty files in folders of 1,000, and the small file."""
    with open(path, "wb") as out:
        z = ZipWriter(out)
        for i in range(count):
            z.entry("d%03d/f%05d" % (i // 1000, i), 0, 0, 0, lambda o: 0, csize=0)
        z.entry(SMALL_NAME, 0, zlib.crc32(SMALL_DATA), len(SMALL_DATA), lambda o: o.write(SMALL_DATA),
                csize=len(SMALL_DATA))
        z.finish()


# ---------------------------------------------------------------- ARJ

def arj_block(file_type, name, method=0, csize=0, usize=0, crc=0):
    fixed = struct.pack("<BBBBBBBBIIIIHHH", 30, 11, 1, 0, 0, method, file_type, 0,
                        (DOS_DATE << 16) | DOS_TIME, csize, usize, crc, 0, 0x20, 0)
    basic = fixed + name.encode() + b"\0" + b"\0"  # name, empty comment
    return (struct.pack("<BBH", 0x60, 0xEA, len(basic)) + basic +
            struct.pack("<I", zlib.crc32(basic)) + b"\0\0")


def make_arj_zeros(out, size):
    """A stored entry of `size` zero bytes as a hole, then the small file."""
    out.write(arj_block(2, "gross.arj"))
    out.write(arj_block(0, "null.bin", 0, size, size, zero_crc(size)))
    out.seek(size, os.SEEK_CUR)  # the hole: zeros that take no room
    out.write(arj_block(0, SMALL_NAME, 0, len(SMALL_DATA), len(SMALL_DATA), zlib.crc32(SMALL_DATA)))
    out.write(SMALL_DATA)
    out.write(b"\x60\xEA\0\0")


def behind_stub(write):
    """A maker of a sparse archive: written straight behind the stub (when
    one is given), as plain concatenation would join them, so that the holes
    stay holes."""
    def make(path, stub=None):
        with open(path, "wb") as out:
            if stub:
                with open(stub, "rb") as s:
                    out.write(s.read())
            write(out)
    return make


# Makers of archives that are small on disk; the sparse ones can be written
# behind a stub.
MAKERS = {
    "zip-3.2g": lambda p: make_zip_zeros(p, 3_200_000_000),
    "zip64-5.5g": lambda p: make_zip_zeros(p, 5_500_000_000),
    "zip-70000": lambda p: make_zip_many(p, 70_000),
}
SPARSE_MAKERS = {
    "arj-3.2g": behind_stub(lambda o: make_arj_zeros(o, 3_200_000_000)),
    "zip64-5.5g-stored": behind_stub(lambda o: make_zip_stored_zeros(o, 5_500_000_000)),
}

# ---------------------------------------------------------------- runs

# case: (maker, stub, how the stub and archive are joined, expected big file
# size or None, count of empty files, file-size limit of the run or None).
# Joined "pack": sfx-pack; "cat": the stub, then the archive; "behind": the
# sparse archive written behind the stub (positions past 2 and 4 GiB).
CASES = {
    "zip-3.2g": ("zip-3.2g", "sfx-zip", "pack", 3_200_000_000, 0, None),
    "zip64-5.5g": ("zip64-5.5g", "sfx-zip", "pack", 5_500_000_000, 0, None),
    "zip64-5.5g-stored-joined": ("zip64-5.5g-stored", "sfx-zip", "behind", 5_500_000_000, 0, None),
    "zip-70000-joined": ("zip-70000", "sfx-zip", "cat", None, 70_000, None),
    "arj-3.2g": ("arj-3.2g", "sfx-arj", "behind", 3_200_000_000, 0, None),
    # A file system that cannot hold the file: the file-size limit makes the
    # write fail (EFBIG), as FAT32 does at 4 GiB.
    "zip-3.2g-file-too-large": ("zip-3.2g", "sfx-zip", "pack", None, 0, 64 * MIB),
}

CANNOT_WRITE = "Die Datei kann nicht geschrieben werden."


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def run_case(name, stub_dir, pack, work):
    maker, stub_name, join, big_size, empty_files, size_limit = CASES[name]
    needed = (big_size or 0) + (1 << 30)
    free = shutil.disk_usage(work).free
    if free < needed:
        print("SKIP: %s needs %.1f GB free in %s, %.1f GB there" % (name, needed / 1e9, work, free / 1e9))
        sys.exit(77)
    scene = tempfile.mkdtemp(prefix="sfx-big-", dir=work)
    started = time.monotonic()
    try:
        stub = os.path.join(stub_dir, stub_name)
        sfx = os.path.join(scene, "paket")
        archive = os.path.join(scene, "archiv")
        if join == "behind":
            # The stub as it is, then the archive: ARJ starts at a multiple of
            # 4, which every sealed stub is; ZIP finds its offsets unmoved.
            SPARSE_MAKERS[maker](sfx, stub)
        else:
            MAKERS[maker](archive)
            if join == "pack":
                result = subprocess.run([pack, "--stub", stub, archive, sfx], capture_output=True, text=True)
                if result.returncode != 0 or result.stderr:
                    fail("sfx-pack: %d %s" % (result.returncode, result.stderr))
            else:
                with open(sfx, "wb") as out, open(stub, "rb") as s, open(archive, "rb") as a:
                    out.write(s.read())
                    shutil.copyfileobj(a, out)
            os.unlink(archive)
        made = time.monotonic()
        os.chmod(sfx, 0o755)

        def limit():
            if size_limit:
                import resource
                resource.setrlimit(resource.RLIMIT_FSIZE, (size_limit, size_limit))

        result = subprocess.run([sfx], cwd=scene, input="ziel\nn\n", capture_output=True, text=True,
                                preexec_fn=limit, timeout=600)
        ran = time.monotonic()
        target = os.path.join(scene, "ziel")
        if size_limit:
            # Error boxes go to standard error, questions to standard output:
            # the text, the entry's path and the system's reason; the run
            # goes on and ends with the count of what is missing (3).
            lines = result.stderr.split("\n")
            if (len(lines) != 5 or lines[0] != "Fehler: " + CANNOT_WRITE
                    or not lines[1].startswith(" ") or not lines[1].endswith("/null.bin")
                    or not lines[2].strip() or lines[3] != "Fehler: Nicht entpackte Dateien: 1"
                    or lines[4] != "" or result.returncode != 3):
                fail("not the write failure: %d\n%s%s" % (result.returncode, result.stdout[-3000:], result.stderr))
            if os.path.exists(os.path.join(target, "null.bin")):
                fail("the partial file was left behind")
        else:
            if result.returncode != 0 or result.stderr:
                fail("exit %d\n%s%s" % (result.returncode, result.stdout[-2000:], result.stderr))
            if big_size is not None:
                st = os.stat(os.path.join(target, "null.bin"))
                if st.st_size != big_size:
                    fail("null.bin has %d bytes, not %d" % (st.st_size, big_size))
        # The small file behind the big entry comes out in every case (the
        # question whether to stop was answered No).
        with open(os.path.join(target, SMALL_NAME), "rb") as f:
            if f.read() != SMALL_DATA:
                fail(SMALL_NAME + " differs")
        if empty_files:
            found = sum(len(files) for _, _, files in os.walk(target)) - 1
            if found != empty_files:
                fail("%d empty files, not %d" % (found, empty_files))
        print("%s: made in %.1f s, extracted in %.1f s" % (name, made - started, ran - made))
    finally:
        shutil.rmtree(scene, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    make = sub.add_parser("make")
    make.add_argument("kind", choices=sorted(list(MAKERS) + list(SPARSE_MAKERS)))
    make.add_argument("out")
    make.add_argument("--stub", help="a sparse archive only: the stub to write in front of it")
    run = sub.add_parser("run")
    run.add_argument("case", choices=sorted(CASES))
    run.add_argument("--stub-dir", required=True)
    run.add_argument("--pack", required=True)
    run.add_argument("--work", default=os.getcwd())
    args = parser.parse_args()
    if args.command == "make":
        if args.kind in SPARSE_MAKERS:
            SPARSE_MAKERS[args.kind](args.out, args.stub)
        else:
            MAKERS[args.kind](args.out)
    else:
        run_case(args.case, args.stub_dir, args.pack, args.work)


if __name__ == "__main__":
    main()
