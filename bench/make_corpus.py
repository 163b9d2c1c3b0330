#!/usr/bin/env python3
"""Builds the benchmark corpus from this machine's own files, deterministically.

    make_corpus.py <output folder> [--scale F]

Four parts below the output folder (sizes at scale 1; --scale 0.125 for the
quick run):
  text/    ~20 MB of license and documentation texts (/usr/share/common-licenses,
           /usr/share/doc; gzip-compressed documents are stored uncompressed)
  bin/     ~20 MB of the system's programs and libraries (/usr/bin, /usr/lib)
  small/   ~2,000 small files (0 to 6 KiB) in 40 folders, cut from the texts
           and binaries above at offsets drawn from a fixed seed
  random/  8 MB of pseudo-random bytes from a fixed seed, in four files

Source files are taken in sorted path order, so the same machine always
yields the same corpus. Names are rewritten to short ASCII names with a
running number (every extractor keeps those unchanged), and no file is
called SETUP.EXE, so no run asks to start a program.
"""
import gzip
import os
import random
import re
import sys

MB = 1 << 20


def safe_name(index, path):
    base = os.path.basename(path)
    if base.endswith(".gz"):
        base = base[:-3]  # stored decompressed
    base = re.sub(r"[^A-Za-z0-9._-]", "_", base)[:40].strip(".") or "f"
    return "%04d_%s" % (index, base)


def sorted_files(roots, limit_each):
    """Regular files (no links) below roots, sorted by path, at most limit_each bytes."""
    found = []
    for root in roots:
        for dirpath, dirnames, filenames in os.walk(root):
            dirnames.sort()
            for name in sorted(filenames):
                p = os.path.join(dirpath, name)
                try:
                    if os.path.islink(p) or not os.path.isfile(p):
                        continue
                    size = os.path.getsize(p)
                except OSError:
                    continue
                if 0 < size <= limit_each:
                    found.append(p)
    return found


def read_text(path):
    try:
        with open(path, "rb") as f:
            data = f.read()
        if path.endswith(".gz"):
            data = gzip.decompress(data)
    except (OSError, EOFError, gzip.BadGzipFile, Exception):
        return None
    # Documentation only: skip anything that is not mostly printable.
    sample = data[:4096]
    if not sample or sum(1 for b in sample if b < 9 or 13 < b < 32) > len(sample) // 100:
        return None
    return data


def fill_part(folder, sources, target, reader, stride):
    """Copies files from sources (every stride-th, in order) until target bytes."""
    os.makedirs(folder, exist_ok=True)
    total = 0
    taken = []
    index = 0
    for i in range(0, len(sources), stride):
        if total >= target:
            break
        data = reader(sources[i])
        if not data:
            continue
        data = data[: target - total] if total + len(data) > target else data
        name = safe_name(index, sources[i])
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        taken.append(data)
        total += len(data)
        index += 1
    return taken, total


def read_binary(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def main():
    out = sys.argv[1]
    scale = 1.0
    if "--scale" in sys.argv:
        scale = float(sys.argv[sys.argv.index("--scale") + 1])
    rng = random.Random(20261220)

    text_sources = sorted_files(["/usr/share/common-licenses", "/usr/share/doc"], 2 * MB)
    texts, text_total = fill_part(os.path.join(out, "text"), text_sources, int(20 * MB * scale),
                                  read_text, 1)

    bin_sources = sorted_files(["/usr/bin", "/usr/lib"], 3 * MB)
    # Every 7th file spreads the pick over many packages instead of the
    # first few folders of /usr/lib.
    bins, bin_total = fill_part(os.path.join(out, "bin"), bin_sources, int(20 * MB * scale),
                                read_binary, 7)

    pool = texts + bins
    small_count = max(40, int(2000 * scale))
    small_total = 0
    for i in range(small_count):
        folder = os.path.join(out, "small", "d%02d" % (i % 40))
        os.makedirs(folder, exist_ok=True)
        src = pool[rng.randrange(len(pool))]
        size = min(len(src), rng.choice([0, 1, 17, 100, 512, 1000, 2000, 3000, 4096, 6144]))
        start = rng.randrange(len(src) - size + 1)
        with open(os.path.join(folder, "s%04d.dat" % i), "wb") as f:
            f.write(src[start:start + size])
        small_total += size

    folder = os.path.join(out, "random")
    os.makedirs(folder, exist_ok=True)
    random_total = int(8 * MB * scale)
    for i in range(4):
        with open(os.path.join(folder, "r%d.bin" % i), "wb") as f:
            f.write(rng.randbytes(random_total // 4))

    print("text %d bytes in %d files, bin %d bytes in %d files, small %d bytes in %d files, "
          "random %d bytes" % (text_total, len(texts), bin_total, len(bins), small_total,
                               small_count, random_total))


if __name__ == "__main__":
    main()
