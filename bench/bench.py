#!/usr/bin/env python3
"""Times full extractions of the benchmark archives by our Linux stubs and by
every peer extractor of this machine that reads them, in the same run.

    bench.py <archives.tsv> <corpus folder> <scratch folder on tmpfs> <results folder>
             [--runs N] [--floor-tool PATH] [--readme README.md]

archives.tsv has one line per archive: format, method label, archive path,
self-extracting file (the archive behind our stub). For each archive, every
tool extracts it once untimed and the output tree is compared byte for byte
with the corpus; a tool whose output differs (or that fails) does not count
as a reader of that method. Then the timed rounds: in each round every tool
extracts once into a fresh folder, the order rotating from round to round so
that no tool always runs first; the folder is made before and removed after
the timed span. The time is the wall clock of the whole process.

Writes results.tsv (every run) and results.md (medians, min-max, ratios
peer/ours) and prints the Markdown table.
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

DEVNULL = subprocess.DEVNULL

# Peers per format: name -> argv builder (archive, target folder).
PEERS = {
    "zip": {
        "unzip": lambda a, d: ["unzip", "-qq", "-o", a, "-d", d],
        "7z": lambda a, d: ["7z", "x", "-y", "-bd", "-o" + d, a],
        "bsdtar": lambda a, d: ["bsdtar", "-xf", a, "-C", d],
        "unar": lambda a, d: ["unar", "-q", "-f", "-D", "-o", d, a],
    },
    "arj": {
        "arj": lambda a, d: ["arj", "x", "-y", "-i", a, d + "/"],
        "7z": lambda a, d: ["7z", "x", "-y", "-bd", "-o" + d, a],
        "bsdtar": lambda a, d: ["bsdtar", "-xf", a, "-C", d],
        "unar": lambda a, d: ["unar", "-q", "-f", "-D", "-o", d, a],
    },
    "lha": {
        "lhasa": lambda a, d: ["lhasa", "xqfw=" + d, a],
        "7z": lambda a, d: ["7z", "x", "-y", "-bd", "-o" + d, a],
        "bsdtar": lambda a, d: ["bsdtar", "-xf", a, "-C", d],
        "unar": lambda a, d: ["unar", "-q", "-f", "-D", "-o", d, a],
    },
    "rar": {
        "7z": lambda a, d: ["7z", "x", "-y", "-bd", "-o" + d, a],
        "bsdtar": lambda a, d: ["bsdtar", "-xf", a, "-C", d],
        "unar": lambda a, d: ["unar", "-q", "-f", "-D", "-o", d, a],
    },
}

# Minimum ratio best peer / ours per format (deflate: against unzip, the
# zlib-style peer, as well).
TARGET = {"zip": 1.0, "arj": 1.5, "lha": 1.5, "rar": 1.5}
STORED_METHODS = {"store", "m0", "lh0"}


def ours(sfx, d):
    return [sfx]


def run_tool(argv, target, stdin_text=None):
    """Runs one extraction; returns (seconds, exit code, peak RSS in KiB)."""
    os.makedirs(target)
    start = time.perf_counter()
    p = subprocess.Popen(argv, stdin=subprocess.PIPE if stdin_text else DEVNULL, stdout=DEVNULL,
                         stderr=DEVNULL, cwd=target)
    if stdin_text:
        p.stdin.write(stdin_text.encode())
        p.stdin.close()
    _, status, usage = os.wait4(p.pid, 0)
    elapsed = time.perf_counter() - start
    p.returncode = os.waitstatus_to_exitcode(status)
    return elapsed, p.returncode, usage.ru_maxrss


def conversation(target):
    # Target folder, then "no" to any question (none is expected).
    return target + "\n" + "n\n" * 4


def tree_equal(a, b):
    """True when the regular files below a and b are the same, byte for byte."""
    def files(root):
        out = {}
        for dirpath, _, names in os.walk(root):
            for n in names:
                p = os.path.join(dirpath, n)
                out[os.path.relpath(p, root)] = p
        return out
    fa, fb = files(a), files(b)
    if fa.keys() != fb.keys():
        return False
    for rel, pa in fa.items():
        with open(pa, "rb") as x, open(fb[rel], "rb") as y:
            if x.read() != y.read():
                return False
    return True


def peak_rss_time_v(sfx, target):
    """Peak RSS of one stub run as /usr/bin/time -v reports it (KiB)."""
    os.makedirs(target)
    p = subprocess.run(["/usr/bin/time", "-v", sfx], input=conversation(target).encode(),
                       stdout=DEVNULL, stderr=subprocess.PIPE, cwd=target)
    shutil.rmtree(target)
    m = re.search(rb"Maximum resident set size \(kbytes\): (\d+)", p.stderr)
    return int(m.group(1)) if m else -1


def fmt_s(v):
    return "%.3f" % v


def main():
    args = sys.argv[1:]
    runs = 5
    floor_tool = None
    if "--runs" in args:
        i = args.index("--runs")
        runs = int(args[i + 1])
        del args[i:i + 2]
    if "--floor-tool" in args:
        i = args.index("--floor-tool")
        floor_tool = args[i + 1]
        del args[i:i + 2]
    readme = None
    if "--readme" in args:
        i = args.index("--readme")
        readme = args[i + 1]
        del args[i:i + 2]
    archives_tsv, corpus, scratch, results = args
    os.makedirs(results, exist_ok=True)
    corpus_bytes = sum(os.path.getsize(os.path.join(dp, n))
                       for dp, _, ns in os.walk(corpus) for n in ns)

    archives = []
    with open(archives_tsv) as f:
        for line in f:
            if line.strip():
                archives.append(line.rstrip("\n").split("\t"))

    rows = []  # (format, method, tool, times, rc-ok, rss)
    tsv_lines = ["format\tmethod\ttool\trun\tseconds\texit\tmaxrss_kib"]
    counter = [0]

    def fresh():
        counter[0] += 1
        return os.path.join(scratch, "x%06d" % counter[0])

    # The floor: cp of the uncompressed corpus to tmpfs, and a memcpy of the
    # same bytes (the floor tool reads them first, then times the copy).
    cp_times = []
    for r in range(runs):
        d = fresh()
        os.makedirs(scratch, exist_ok=True)
        start = time.perf_counter()
        subprocess.run(["cp", "-r", corpus, d], check=True)
        cp_times.append(time.perf_counter() - start)
        shutil.rmtree(d)
    memcpy_s = None
    if floor_tool:
        out = subprocess.run([floor_tool, corpus, str(runs)], capture_output=True, text=True,
                             check=True).stdout
        memcpy_s = float(out.split()[0])

    summary = []
    for fmt, method, archive, sfx in archives:
        tools = {"ours": (lambda a, d, s=sfx: [s], True)}
        for name, build in PEERS.get(fmt, {}).items():
            tools[name] = (build, False)
        readers = []
        notes = []
        for name, (build, is_ours) in tools.items():
            d = fresh()
            try:
                _, rc, _ = run_tool(build(archive, d), d, conversation(d) if is_ours else None)
                ok = rc == 0 and tree_equal(corpus, d)
            except OSError:
                ok = False
            shutil.rmtree(d, ignore_errors=True)
            if ok:
                readers.append(name)
            else:
                notes.append(name)
                tsv_lines.append("%s\t%s\t%s\t-\t-\tfails\t-" % (fmt, method, name))
        times = {n: [] for n in readers}
        rss = {n: 0 for n in readers}
        for r in range(runs):
            order = readers[r % len(readers):] + readers[:r % len(readers)] if readers else []
            for name in order:
                build, is_ours = tools[name]
                d = fresh()
                t, rc, maxrss = run_tool(build(archive, d), d, conversation(d) if is_ours else None)
                shutil.rmtree(d, ignore_errors=True)
                times[name].append(t)
                rss[name] = max(rss[name], maxrss)
                tsv_lines.append("%s\t%s\t%s\t%d\t%.6f\t%d\t%d" % (fmt, method, name, r + 1, t, rc,
                                                                 maxrss))
        rss_v = peak_rss_time_v(sfx, fresh()) if "ours" in readers else -1
        summary.append((fmt, method, archive, readers, notes, times, rss, rss_v))

    with open(os.path.join(results, "results.tsv"), "w") as f:
        f.write("\n".join(tsv_lines) + "\n")

    cp_med = statistics.median(cp_times)
    md = []
    md.append("Corpus: %.1f MB. Runs per tool: %d, alternating order. Time: whole process, wall "
              "clock, extraction into a fresh folder on tmpfs. Ratio = peer time / our time "
              "(medians of the same run); above 1 means we are faster." % (corpus_bytes / 1e6, runs))
    md.append("")
    md.append("Floor: `cp -r` of the uncompressed corpus %s s (min %s, max %s)%s." % (
        fmt_s(cp_med), fmt_s(min(cp_times)), fmt_s(max(cp_times)),
        "; memcpy of the same bytes %s s" % fmt_s(memcpy_s) if memcpy_s is not None else ""))
    md.append("")
    md.append("| format | method | archive MB | ours s (min-max) | peers: median s (ratio) | best peer | "
              "ratio | target | ours / cp | met | our peak RSS KiB |")
    md.append("|---|---|---|---|---|---|---|---|---|---|---|")
    for fmt, method, archive, readers, notes, times, rss, rss_v in summary:
        size_mb = os.path.getsize(archive) / 1e6
        if "ours" not in readers:
            md.append("| %s | %s | %.1f | FAILS | %s | | | | | NO | |" % (
                fmt, method, size_mb, "; ".join(n + ": " + ("reads" if n in readers else "cannot")
                                               for n in readers + notes if n != "ours")))
            continue
        o = times["ours"]
        om = statistics.median(o)
        cells = []
        best = None
        for n in readers:
            if n == "ours":
                continue
            m = statistics.median(times[n])
            cells.append("%s %s (%.2f)" % (n, fmt_s(m), m / om))
            if best is None or m < best[1]:
                best = (n, m)
        for n in notes:
            cells.append("%s: cannot" % n)
        if best:
            ratio = best[1] / om
            target = TARGET[fmt]
            best_cell = best[0]
        else:
            ratio, target, best_cell = float("nan"), TARGET[fmt], "none"
        met = "yes" if ratio >= target else "NO"
        if fmt == "zip" and method not in STORED_METHODS and "unzip" in readers:
            if statistics.median(times["unzip"]) / om < 1.0:
                met = "NO (unzip)"
        floor_cell = ""
        if method in STORED_METHODS:
            # Stored entries: within 1.3x of the cp floor as well.
            floor_cell = "%.2f" % (om / cp_med)
            if om > 1.3 * cp_med and met == "yes":
                met = "NO (floor)"
        md.append("| %s | %s | %.1f | %s (%s-%s) | %s | %s | %.2f | %.2f | %s | %s | %d |" % (
            fmt, method, size_mb, fmt_s(om), fmt_s(min(o)), fmt_s(max(o)), "; ".join(cells),
            best_cell, ratio, target, floor_cell, met, rss_v))
    if any(a[0] == "rar" for a in archives):
        md.append("")
        md.append("RAR archives come from the tests' RAR writer (bench/rar_pack.cpp), no RAR "
                  "archiver being at hand: stored entries, and RAR 2.0 with fixed-length codes "
                  "(9-bit main symbols), which compresses poorly and whose incomplete codes 7z and "
                  "bsdtar refuse; the rar20 ratio is on those archives.")
    text = "\n".join(md) + "\n"
    with open(os.path.join(results, "results.md"), "w") as f:
        f.write(text)
    print(text)
    if readme:
        update_readme(readme, readme_table(summary, corpus_bytes, runs, cp_med))


TABLE_PEERS = ["unzip", "7z", "bsdtar", "unar", "lhasa", "arj"]


def readme_table(summary, corpus_bytes, runs, cp_med):
    """The README's table: throughput in MB/s of the uncompressed corpus."""
    mb = corpus_bytes / 1e6
    out = ["Corpus %.1f MB (texts, binaries, 2,000 small files, random bytes), extracted to tmpfs; "
           "MB/s of the uncompressed corpus, medians of %d alternating runs; ratio = best peer's "
           "time / ours. Floor: `cp -r` of the corpus %.0f MB/s." % (mb, runs, mb / cp_med), "",
           "| format | method | ours MB/s | " + " | ".join(TABLE_PEERS) + " | best peer | ratio |",
           "|---|---|---|" + "---|" * len(TABLE_PEERS) + "---|---|"]
    for fmt, method, archive, readers, notes, times, rss, rss_v in summary:
        if "ours" not in readers:
            continue
        om = statistics.median(times["ours"])
        cells = []
        best = None
        for n in TABLE_PEERS:
            if n in readers:
                m = statistics.median(times[n])
                cells.append("%.0f" % (mb / m))
                if best is None or m < best[1]:
                    best = (n, m)
            else:
                cells.append("-")
        ratio = "%.2f" % (best[1] / om) if best else "-"
        out.append("| %s | %s | %.0f | %s | %s | %s |" % (fmt, method, mb / om, " | ".join(cells),
                                                         best[0] if best else "-", ratio))
    return "\n".join(out) + "\n"


def update_readme(path, table, markers=("<!-- benchmark table: bench/run.sh -->",
                                         "<!-- end of benchmark table -->")):
    """Replaces the text between the README's table markers."""
    begin, end = markers
    with open(path) as f:
        text = f.read()
    if begin not in text or end not in text:
        print("README has no benchmark table markers; table not written", file=sys.stderr)
        return
    head, rest = text.split(begin, 1)
    _, tail = rest.split(end, 1)
    with open(path, "w") as f:
        f.write(head + begin + "\n" + table + end + tail)


if __name__ == "__main__":
    main()
