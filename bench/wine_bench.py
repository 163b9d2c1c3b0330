#!/usr/bin/env python3
"""Times the Windows stubs under Wine beside the Linux stubs (bench/win32.sh).

Whole runs: each sealed stub on a private Xvfb display, from Return in its
target dialog to the end of its process, next to the Linux stub on the same
archive, for stored archives next to a plain ReadFile/WriteFile copy of the
archive under the same Wine, and for the ZIP archives of the one file next to
a streaming extractor on zlib for i686. In memory: each variant's logic for
i686 (under Wine) and for x86-64 over the same self-extracting file, and zlib
for i686 over the ZIP archives. Every whole run's tree is compared with the
corpus once. All tools of one archive run in alternating order; figures are
medians (whole runs) or best passes (in memory) of the same run.

The decode part of a format is measured in rounds of its own, so that every
figure of it has its reference from the same minute: each round runs, in
rotating order, the stub on the stored and on the compressed one-file
archive, the in-memory probe once (one pass, a process of its own like a
whole run) on each of the two, and for ZIP the zlib extractor on both. Per
round the decode part is the compressed run minus the stored run, and the
in-memory decode the compressed pass minus the stored pass; the figures are
the medians over the rounds.

Window-system calls: one more run of every archive with Wine's relay trace
on the calls of the stub into USER32, GDI32 and COMCTL32 (timestamps; the
trace costs little, as it covers only those libraries), counted from the
first name the progress dialog shows to the dialog's end. OemToCharBuffA, the MS-DOS name
conversion, is counted apart: it is in USER32 but does not talk to the
window system.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench import STORED_METHODS, conversation, tree_equal, update_readme  # noqa: E402

README_MARKERS = ("<!-- windows benchmark table: bench/win32.sh -->",
                  "<!-- end of windows benchmark table -->")
BUSY_MARKERS = ("<!-- windows busy table: bench/win32.sh --busy -->",
                "<!-- end of windows busy table -->")


class Spinners:
    """One spinning process of normal priority per processor: every core
    busy with other programs, as on a loaded machine."""

    def __init__(self):
        self.procs = [subprocess.Popen([sys.executable, "-c", "while True: pass"])
                      for _ in range(os.cpu_count() or 1)]

    def close(self):
        for p in self.procs:
            p.kill()
            p.wait()


def capture(argv, env):
    return subprocess.run(argv, env=env, capture_output=True, text=True).stdout


class Display:
    """A private Xvfb server; DISPLAY in env once started."""

    def __init__(self, env):
        r, w = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24",
                                      "-nolisten", "tcp", "-noreset"], pass_fds=(w,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        number = os.read(r, 64).decode().strip()
        os.close(r)
        env["DISPLAY"] = ":" + number

    def close(self):
        self.proc.kill()
        self.proc.wait()


def find_window(name_regex, env):
    out = capture(["xdotool", "search", "--onlyvisible", "--name", name_regex], env)
    return out.split()[0] if out.split() else None


def wine_stub_run(exe, fmt, cwd, env):
    """One whole run of a Windows stub; returns (seconds from Return to exit,
    exit code, message boxes answered)."""
    caption = "^Halvesund - Selbstentpackendes %s-Archiv$" % fmt.upper()
    # Windows an earlier run left behind never get this run's keys, and no
    # key is held down from one (see restart_server).
    foreign = set(capture(["xdotool", "search", "--onlyvisible", "--name", "."], env).split())
    capture(["xdotool", "keyup", "Return"], env)
    p = subprocess.Popen(["wine", exe], cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 120
    window = None
    while window is None and p.poll() is None and time.monotonic() < deadline:
        out = capture(["xdotool", "search", "--onlyvisible", "--name", caption], env).split()
        window = next((w for w in out if w not in foreign), None)
        if window is None:
            time.sleep(0.03)
    if window is None:
        p.kill()
        p.wait()
        return None, -1, 0
    time.sleep(0.3)  # let the dialog finish its start-up
    start = time.perf_counter()
    capture(["xdotool", "key", "--window", window, "Return"], env)
    boxes = 0
    last_look = start
    progress_seen = False
    while p.poll() is None:
        now = time.perf_counter()
        if now - start > 600:
            break
        if now - last_look > 0.5:
            last_look = now
            box = find_window("^(Fehler|Warnung|Ausf.hren)$", env)
            if box is not None:
                boxes += 1
                capture(["xdotool", "key", "--window", box, "Return"], env)
            elif now - start > 3 and not progress_seen:
                # The key was lost (the dialog was not ready): again, but only
                # while the target dialog is the run's only window. Once the
                # progress dialog (same caption) is there, a key for the
                # target dialog, whose window may still be mapped, would go
                # to whatever has the focus, this run's or a later one's.
                mine = [w for w in capture(["xdotool", "search", "--onlyvisible", "--name",
                                            caption], env).split() if w not in foreign]
                if mine == [window]:
                    capture(["xdotool", "key", "--window", window, "Return"], env)
                elif mine:
                    progress_seen = True
        time.sleep(0.005)
    elapsed = time.perf_counter() - start
    if p.poll() is None:
        p.kill()
    rc = p.wait()
    # A run that failed may leave a box or dialog of its own behind.
    if boxes or rc != 0:
        restart_server(env)
    return elapsed, rc, boxes


def restart_server(env):
    """A new persistent server; it runs until the final -k. The Return last
    sent to a box may have lost its release with the box's process (killed
    here, or gone between press and release): the X server then holds the
    key down and repeats it into every later window, and the next target
    dialogs would begin before the benchmark's own key. Released here."""
    subprocess.run(["wineserver", "-k"], env=env)
    subprocess.run(["xdotool", "keyup", "Return"], env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    subprocess.Popen(["wineserver", "-p"], env=env).wait()


def timed(argv, cwd, env, stdin_text=None):
    start = time.perf_counter()
    p = subprocess.run(argv, cwd=cwd, env=env, input=stdin_text.encode() if stdin_text else None,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start, p.returncode


def probe(argv, cwd, env):
    """An in-memory probe: (bytes, best seconds) or None. Its output goes
    through files, not pipes: Wine's service processes, started when a
    failed run has restarted the server, inherit the probe's output and
    would hold a pipe open long after the probe has ended."""
    with tempfile.TemporaryFile() as out_file, tempfile.TemporaryFile() as err_file:
        p = subprocess.run(argv, cwd=cwd, env=env, stdout=out_file, stderr=err_file)
        out_file.seek(0)
        err_file.seek(0)
        stdout, stderr = out_file.read(), err_file.read()
    out = stdout.decode("ascii", "replace").split()
    if p.returncode != 0 or len(out) != 2:
        # The logic's texts are CP1252.
        why = stderr.decode("cp1252", "replace").strip().splitlines()
        print("    %s: %s" % (os.path.basename(argv[-2]), why[-1] if why else "failed"), flush=True)
        return None
    return int(out[0]), float(out[1])


RELAY_LIBRARIES = "user32.*;gdi32.*;comctl32.*"
CONVERSION_CALLS = {"user32.OemToCharBuff"}
RELAY_CALL = re.compile(r"^(\d+\.\d+):([0-9a-f]+):Call ([\w.]+)\((.*)\) ret=([0-9a-f]+)")


def stub_calls(trace_path, image_low, image_high):
    """The stub's calls into the traced libraries while it extracts: from the
    first name its progress dialog (resource 103) shows (the dialog's setup
    before it is a few calls once) to the dialog's end; (seconds, {function:
    count}, calls of the busiest whole second) or None. Calls are the stub's
    own when they return into its code, and come from the thread that made
    the dialog (other Wine processes share the trace)."""
    calls = []
    with open(trace_path, errors="replace") as f:
        for line in f:
            m = RELAY_CALL.match(line)
            if m and image_low <= int(m.group(5), 16) < image_high:
                calls.append((float(m.group(1)), m.group(2), m.group(3), m.group(4)))
    # Names without their A or W: the stubs call the wide forms on NT.
    calls = [(t, tid, f[:-1] if f[-1] in "AW" else f, a) for t, tid, f, a in calls]
    start = next((i for i, c in enumerate(calls)
                  if c[2].endswith(".CreateDialogParam") and ",00000067," in c[3]), None)
    if start is None:
        return None
    mine = [c for c in calls[start:] if c[1] == calls[start][1]]
    first_name = next((i for i, c in enumerate(mine)
                       if c[2] in ("user32.SendMessage", "user32.SendDlgItemMessage")
                       and ",0000000c," in c[3]), 0)
    mine = mine[first_name:]
    ends = [i for i, c in enumerate(mine) if c[2] == "user32.DestroyWindow"]
    span = mine[:ends[-1] + 1] if len(ends) > 1 else mine
    counts = {}
    for c in span:
        counts[c[2]] = counts.get(c[2], 0) + 1
    seconds = span[-1][0] - span[0][0]
    busiest = {}
    for c in span:
        if c[2] not in CONVERSION_CALLS:
            k = int(c[0] - span[0][0])
            busiest[k] = busiest.get(k, 0) + 1
    return seconds, counts, max(busiest.values()) if busiest else 0


def traced_stub_run(exe, fmt, cwd, env):
    """One whole run with the relay trace of the window-system libraries;
    the stub's calls as stub_calls gives them."""
    trace = os.path.join(cwd, "relay.txt")
    traced = dict(env)
    traced["WINEDEBUG"] = "+timestamp,+relay"
    real = subprocess.Popen

    def popen(argv, **kw):
        if argv[:2] == ["wine", exe]:
            kw["stderr"] = open(trace, "w")
            kw["env"] = traced
        return real(argv, **kw)

    subprocess.Popen = popen
    try:
        _, rc, boxes = wine_stub_run(exe, fmt, cwd, env)
    finally:
        subprocess.Popen = real
    if rc != 0 or boxes:
        return None
    # The stub's code: from its image's preferred base, where a program's own
    # image is mapped, the first section on, within the stub's 48 KiB.
    return stub_calls(trace, 0x401000, 0x401000 + 49152)


def decode_rounds(args, env, display, fresh, pairs, rounds):
    """The paired rounds of the decode parts; pairs: [(fmt, method, stored
    tools, compressed tools)] with each tools a dict name -> (function of a
    folder returning (seconds, ok))."""
    out = []
    for fmt, method, stored, compressed in pairs:
        tools = [(("stored", k[0]), f) for k, f in stored.items()] + \
                [(("compressed", k[0]), f) for k, f in compressed.items()]
        times = {k: [] for k, _ in tools}
        per_round = []
        notes = []
        for r in range(rounds):
            order = tools[r % len(tools):] + tools[:r % len(tools)]
            got = {}
            for key, fn in order:
                if display.proc.poll() is not None:
                    display.__init__(env)
                d = fresh()
                t, ok = fn(d)
                shutil.rmtree(d, ignore_errors=True)
                if ok and t is not None:
                    got[key] = t
                    times[key].append(t)
                else:
                    notes.append("%s %s round %d failed" % (key[0], key[1], r + 1))
            per_round.append(got)
        out.append({"fmt": fmt, "method": method, "times": times, "rounds": per_round,
                    "notes": notes})
        print("  %s-%s decode rounds: %s" % (fmt, method, decode_summary(out[-1])), flush=True)
    return out


def paired(row, tool):
    """Median over the rounds of compressed minus stored of one tool."""
    d = [g[("compressed", tool)] - g[("stored", tool)] for g in row["rounds"]
         if ("compressed", tool) in g and ("stored", tool) in g]
    return med(d)


def decode_summary(row):
    f = lambda v: "%.2f" % v if v is not None else "-"  # noqa: E731
    ours, memory, zlib = paired(row, "windows"), paired(row, "memory"), paired(row, "zlib")
    cells = ["decode part %s s" % f(ours), "in memory %s s" % f(memory)]
    if zlib is not None:
        cells.append("zlib %s s" % f(zlib))
    return "; ".join(cells + row["notes"])


def main():
    ap = argparse.ArgumentParser()
    for a in ("--list", "--corpus", "--big", "--work", "--linux-build", "--win32-build",
              "--results", "--readme"):
        ap.add_argument(a)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--rounds", type=int, default=9)
    ap.add_argument("--rows", default=".")
    ap.add_argument("--busy", action="store_true")
    # A second build (as tools/build-win32.sh makes it: host/ and win32/),
    # its stubs and in-memory probes run beside this build's in every round.
    ap.add_argument("--vs")
    args = ap.parse_args()

    env = dict(os.environ)
    env["WINEPREFIX"] = os.path.join(args.win32_build, "wineprefix")
    env["WINEDEBUG"] = "-all"
    env["WINEDLLOVERRIDES"] = "mscoree,mshtml="
    display = Display(env)
    try:
        subprocess.run(["wineboot", "-i"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        # Windows not managed by a window manager: Xvfb has none, and Wine
        # then waits two seconds for every destroyed top-level window to be
        # withdrawn, which would add four seconds to every run.
        subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed",
                        "/d", "N", "/f"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        # The relay trace of the window-system calls covers those libraries
        # only (it is off but in the one traced run of every archive).
        subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\Debug", "/v", "RelayInclude",
                        "/d", RELAY_LIBRARIES, "/f"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        # One server for the whole benchmark: no start-up of its own per run.
        subprocess.Popen(["wineserver", "-p"], env=env).wait()
        loads = [os.getloadavg()[0]]  # the machine's own, before any spinner
        spinners = Spinners() if args.busy else None
        try:
            rows, decode = run_all(args, env, display)
        finally:
            loads.append(os.getloadavg()[0])
            if spinners:
                spinners.close()
    finally:
        subprocess.run(["wineserver", "-k"], env=env)
        display.close()
    write_results(args, rows, decode, loads)


def run_all(args, env, display):
    work = args.work
    packed = os.path.join(work, "packed")
    os.makedirs(packed, exist_ok=True)
    scratch = os.path.join(work, "w")
    counter = [0]

    def fresh():
        counter[0] += 1
        d = os.path.join(scratch, "x%06d" % counter[0])
        os.makedirs(d)
        return d

    pack = os.path.join(args.linux_build, "tools", "sfx-pack")
    stubs = os.path.join(args.win32_build, "stubs")
    wbench = os.path.join(args.win32_build, "bench")
    lbench = os.path.join(args.linux_build, "bench")
    rows = []
    singles = {}  # fmt -> "stored"/"compressed" -> (method, exe, sfx, archive)
    for line in open(args.list):
        fmt, method, archive = line.rstrip("\n").split("\t")
        name = "%s-%s" % (fmt, method)
        if not re.search(args.rows, name):
            continue
        exe = os.path.join(packed, name + ".exe")
        sfx = os.path.join(packed, name + ".sfx")
        subprocess.run([pack, os.path.join(stubs, "sfx-%s.exe" % fmt), archive, exe], check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run([pack, os.path.join(args.linux_build, "programs", "sfx-" + fmt), archive,
                        sfx], check=True, stdout=subprocess.DEVNULL)
        os.chmod(sfx, 0o755)
        if args.vs:
            # The second build's own packer and Linux stub: each build reads
            # files its own tools made.
            exe_vs, sfx_vs = exe[:-4] + "-vs.exe", sfx[:-4] + "-vs.sfx"
            vs_pack = os.path.join(args.vs, "host", "tools", "sfx-pack")
            subprocess.run([vs_pack, os.path.join(args.vs, "win32", "stubs", "sfx-%s.exe" % fmt),
                            archive, exe_vs], check=True, stdout=subprocess.DEVNULL)
            subprocess.run([vs_pack, os.path.join(args.vs, "host", "programs", "sfx-" + fmt),
                            archive, sfx_vs], check=True, stdout=subprocess.DEVNULL)
        one_file = method.endswith("-one")
        source = args.big if one_file else args.corpus
        stored = method.replace("-one", "") in STORED_METHODS

        def windows(d):
            t, rc, boxes = wine_stub_run(exe, fmt, d, env)
            out = os.path.join(d, name)
            return t, rc == 0 and boxes == 0, out

        def windows_vs(d):
            t, rc, boxes = wine_stub_run(exe_vs, fmt, d, env)
            return t, rc == 0 and boxes == 0, os.path.join(d, name + "-vs")

        def linux(d):
            t, rc = timed([sfx], d, env, conversation(d))
            return t, rc == 0, d

        def copy(d):
            # The same bytes in the same files: the archive for the one file,
            # the corpus's tree, file by file, for the corpus.
            t, rc = timed(["wine", os.path.join(wbench, "sfx-bench-wincopy.exe"),
                           archive if one_file else args.corpus, "copy"], d, env)
            return t, rc == 0, None

        def zlib(d):
            out = os.path.join(d, "z")
            t, rc = timed(["wine", os.path.join(wbench, "sfx-bench-zlib-extract.exe"), archive,
                           "z"], d, env)
            return t, rc == 0, out

        tools = [("windows", windows), ("linux", linux)] + ([("copy", copy)] if stored else [])
        if fmt == "zip" and one_file:
            tools.append(("zlib", zlib))
        if args.vs:
            tools.append(("vs", windows_vs))
        times = {n: [] for n, _ in tools}
        by_run = []  # per run {tool: seconds}: the ratios pair by pair
        notes = []
        for r in range(args.runs):
            by_run.append({})
            order = tools[r % len(tools):] + tools[:r % len(tools)]
            for tool, fn in order:
                if display.proc.poll() is not None:  # the X server went away: a new one
                    display.__init__(env)
                d = fresh()
                t, ok, out = fn(d)
                if r == 0 and ok and out is not None:
                    ok = tree_equal(source, out)
                if not ok or t is None:
                    notes.append("%s run %d failed" % (tool, r + 1))
                else:
                    times[tool].append(t)
                    by_run[-1][tool] = t
                shutil.rmtree(d, ignore_errors=True)
        memory = {}
        probes = {"i386": ["wine", os.path.join(wbench, "sfx-memprobe-%s.exe" % fmt), sfx],
                  "x86-64": [os.path.join(lbench, "sfx-memprobe-" + fmt), sfx]}
        if fmt == "zip":
            probes["zlib-i386"] = ["wine", os.path.join(wbench, "sfx-bench-zlib.exe"), archive]
        if args.vs:
            probes["i386-vs"] = ["wine", os.path.join(args.vs, "win32", "bench",
                                                      "sfx-memprobe-%s.exe" % fmt), sfx_vs]
        for tool, argv in probes.items():
            memory[tool] = probe(argv + [str(max(args.runs, 5))], packed, env)
            if memory[tool] is None:
                notes.append("%s in memory failed" % tool)
        d = fresh()
        calls = traced_stub_run(exe, fmt, d, env)
        shutil.rmtree(d, ignore_errors=True)
        if calls is None:
            notes.append("traced run failed")
        size = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(source) for f in fs)
        entries = sum(len(fs) for _, _, fs in os.walk(source))
        rows.append({"fmt": fmt, "method": method, "bytes": size, "entries": entries,
                     "times": times, "by_run": by_run, "memory": memory, "calls": calls,
                     "notes": notes})
        print("  %-22s %s" % (name, summary_cells(rows[-1])), flush=True)
        if one_file:
            singles.setdefault(fmt, {})["stored" if stored else "compressed"] = \
                (method.replace("-one", ""), exe, sfx, archive) + \
                ((exe_vs, sfx_vs) if args.vs else ())

    def probe_pass(sfx, bench_dir=wbench):
        def run(d):
            got = probe(["wine", os.path.join(bench_dir, "sfx-memprobe-%s.exe" % sfx[0]), sfx[1],
                         "1"], d, env)
            return (got[1], True) if got else (None, False)
        return run

    def whole(fmt, exe):
        def run(d):
            t, rc, boxes = wine_stub_run(exe, fmt, d, env)
            return t, rc == 0 and boxes == 0
        return run

    def zlib_run(archive):
        def run(d):
            t, rc = timed(["wine", os.path.join(wbench, "sfx-bench-zlib-extract.exe"), archive, "z"],
                          d, env)
            return t, rc == 0
        return run

    pairs = []
    for fmt, pair in singles.items():
        if "stored" not in pair or "compressed" not in pair:
            continue
        sides = []
        for side in ("stored", "compressed"):
            _, exe, sfx, archive = pair[side][:4]
            tools = {("windows",): whole(fmt, exe), ("memory",): probe_pass((fmt, sfx))}
            if args.vs:
                tools[("vs",)] = whole(fmt, pair[side][4])
                tools[("memory-vs",)] = probe_pass((fmt, pair[side][5]),
                                                   os.path.join(args.vs, "win32", "bench"))
            if fmt == "zip":
                tools[("zlib",)] = zlib_run(archive)
            sides.append(tools)
        pairs.append((fmt, pair["compressed"][0], sides[0], sides[1]))
    decode = decode_rounds(args, env, display, fresh, pairs, args.rounds)
    return rows, decode


def med(v):
    return statistics.median(v) if v else None


def summary_cells(row):
    t = row["times"]
    cells = ["%s %.2f s" % (k, med(v)) for k, v in t.items() if v]
    cells += ["%s %.0f MB/s" % (k, m[0] / m[1] / 1e6) for k, m in row["memory"].items() if m]
    return "; ".join(cells + row["notes"])


def with_failures(out, rows):
    """The table's lines as text, with a line naming the rows' failures."""
    notes = ["%s-%s: %s" % (r["fmt"], r["method"], ", ".join(r["notes"])) for r in rows if r["notes"]]
    if notes:
        out = out + ["", "Failures: " + "; ".join(notes) + "."]
    return "\n".join(out) + "\n"


def table(rows, runs, load):
    mb = lambda row, s: row["bytes"] / s / 1e6 if s else None  # noqa: E731
    f = lambda v, p="%.0f": p % v if v is not None else "-"  # noqa: E731
    out = ["Whole runs (%s): medians of %d alternating runs under Wine on Xvfb, from Return in "
           "the target dialog to the end of the process, extraction into the work folder "
           "(tmpfs); `copy` is a plain Win32 ReadFile/WriteFile copy in 32 KiB pieces under the "
           "same Wine, of the archive (`-one` rows) or of the corpus's tree file by file (the "
           "corpus rows: the same files created); `zlib` a streaming extractor on zlib for i686 with the "
           "stub's pieces (whole process). In memory: best of %d passes of the variant's whole "
           "logic over the self-extracting file (i386: the Windows stubs' code, under Wine; "
           "x86-64: the Linux stubs'), zlib for i686 over the same ZIP (inflate and CRC-32). "
           "MB/s of the uncompressed data; `-one` rows: one file of 90 MB packed alone."
           % (load, runs, max(runs, 5)), "",
           "| format | method | MB | Windows stub s | Linux stub s | copy s | zlib s "
           "| stub / (2 copy + 1.5 s) | i386 MB/s | x86-64 MB/s | zlib-i386 MB/s | i386 / x86-64 "
           "| zlib-i386 time / i386 time |",
           "|---|---|---|---|---|---|---|---|---|---|---|---|---|"]
    for row in rows:
        t = {k: med(v) for k, v in row["times"].items()}
        m = {k: (mb(row, v[1]) if v else None) for k, v in row["memory"].items()}
        copy = t.get("copy")
        budget = t["windows"] / (2 * copy + 1.5) if copy and t.get("windows") else None
        i386, x64, z = m.get("i386"), m.get("x86-64"), m.get("zlib-i386")
        out.append("| %s | %s | %.1f | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
            row["fmt"], row["method"], row["bytes"] / 1e6, f(t.get("windows"), "%.2f"),
            f(t.get("linux"), "%.2f"), f(copy, "%.2f"), f(t.get("zlib"), "%.2f"), f(budget, "%.2f"),
            f(i386), f(x64), f(z), f(i386 / x64 if i386 and x64 else None, "%.2f"),
            f(i386 / z if i386 and z else None, "%.2f")))
    return with_failures(out, rows)


def decode_table(decode, rounds, load):
    """Per format: what decoding adds to a whole run (the compressed one
    file's run minus the stored one's) beside what it adds in memory (the
    compressed archive's pass minus the stored one's), and for ZIP beside
    what inflating adds to the zlib extractor's run; every difference taken
    within one round, the medians over the rounds."""
    f = lambda v, p="%.2f": p % v if v is not None else "-"  # noqa: E731
    out = ["Decode part (%s): per format, %d rounds, each running in rotating order the stub "
           "on the 90 MB file stored and compressed (whole runs), the in-memory probe once on "
           "each (one pass, i386) and for ZIP the zlib extractor on each; per round the "
           "compressed run minus the stored run (decode part) and the same difference of the "
           "in-memory passes (in-memory decode) and of the zlib runs; medians over the rounds."
           % (load, rounds), "",
           "| format | method | stored run s | compressed run s | decode part s "
           "| in memory: stored s | compressed s | decode s | decode part / in-memory decode "
           "| zlib: stored s | compressed s | decode part s | ours / zlib |",
           "|---|---|---|---|---|---|---|---|---|---|---|---|---|"]
    for r in decode:
        t = {k: med(v) for k, v in r["times"].items()}
        part, memory, zlib = paired(r, "windows"), paired(r, "memory"), paired(r, "zlib")
        out.append("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
            r["fmt"], r["method"], f(t.get(("stored", "windows"))),
            f(t.get(("compressed", "windows"))), f(part), f(t.get(("stored", "memory")), "%.3f"),
            f(t.get(("compressed", "memory")), "%.3f"), f(memory, "%.3f"),
            f(part / memory if part is not None and memory else None),
            f(t.get(("stored", "zlib"))), f(t.get(("compressed", "zlib"))), f(zlib),
            f(part / zlib if part is not None and zlib else None)))
    return with_failures(out, decode)


def calls_table(rows, load):
    """Per archive: the stub's calls into the window-system libraries in its
    traced run, per second of the progress dialog's life."""
    out = ["Window-system calls (%s): one more whole run of every archive with the relay trace "
           "of the stub's calls into USER32, GDI32 and COMCTL32, from the first name the "
           "progress dialog shows to the dialog's end (calls / s: over that span; the busiest "
           "whole second from its start); `look` PeekMessage, `display` the bar's position and "
           "the name (SendDlgItemMessage, SendMessage) and the name's measuring "
           "(GetTextExtentPoint32), A or W forms; the MS-DOS name conversion (OemToCharBuffA, "
           "in USER32 but no window-system call; on NT none) apart, per entry." % load, "",
           "| format | method | entries | extraction s | calls | calls / s | busiest second "
           "| look / s | display / s | OemToCharBuffA / entry |",
           "|---|---|---|---|---|---|---|---|---|---|"]
    display = ("user32.SendDlgItemMessage", "user32.SendMessage", "gdi32.GetTextExtentPoint32")
    for row in rows:
        c = row.get("calls")
        if not c:
            continue
        seconds, counts, busiest = c
        window = sum(v for k, v in counts.items() if k not in CONVERSION_CALLS)
        conversion = sum(v for k, v in counts.items() if k in CONVERSION_CALLS)
        rate = lambda n: "%.0f" % (n / seconds) if seconds > 0 else "-"  # noqa: E731
        out.append("| %s | %s | %d | %.2f | %d | %s | %d | %s | %s | %.1f |" % (
            row["fmt"], row["method"], row["entries"], seconds, window, rate(window), busiest,
            rate(counts.get("user32.PeekMessage", 0)),
            rate(sum(counts.get(k, 0) for k in display)),
            conversion / row["entries"] if row["entries"] else 0))
    return "\n".join(out) + "\n"


def ratios(pairs, a, b):
    """The ratios a / b of the runs or rounds that have both: (median, min,
    max) or None."""
    r = [p[a] / p[b] for p in pairs if a in p and b in p and p[b] > 0]
    return (med(r), min(r), max(r)) if r else None


def build_name(build):
    """The commit a build was made from (its CMake cache names the sources)."""
    try:
        with open(os.path.join(build, "host", "CMakeCache.txt")) as f:
            src = next(line.split("=", 1)[1].strip() for line in f
                       if line.startswith("CMAKE_HOME_DIRECTORY:"))
        return "commit " + capture(["git", "-C", src, "rev-parse", "--short", "HEAD"],
                                   os.environ).strip()
    except (OSError, StopIteration):
        return os.path.basename(os.path.normpath(build))


def vs_table(rows, decode, vs, load):
    """This build against the second one (--vs): per archive the whole runs'
    ratio pair by pair (runs of one round, same minute), the in-memory
    passes' ratio, and per format the decode rounds' ratios."""
    f = lambda v, p="%.2f": p % v if v is not None else "-"  # noqa: E731
    fr = lambda r: "%.3f (%.3f-%.3f)" % r if r else "-"  # noqa: E731
    out = ["This build against the build of %s (%s): whole runs under Wine, medians and the "
           "ratio this / that pair by pair within each round (median, min-max); in memory: best "
           "passes (i386)."
           % (build_name(vs), load), "",
           "| format | method | this s | that s | this / that | copy s | zlib s "
           "| i386 this MB/s | i386 that MB/s | in memory this / that (time) |",
           "|---|---|---|---|---|---|---|---|---|---|"]
    for row in rows:
        t = {k: med(v) for k, v in row["times"].items()}
        m = row["memory"]
        i, j = m.get("i386"), m.get("i386-vs")
        mb = lambda p: row["bytes"] / p[1] / 1e6 if p else None  # noqa: E731
        out.append("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
            row["fmt"], row["method"], f(t.get("windows")), f(t.get("vs")),
            fr(ratios(row["by_run"], "windows", "vs")), f(t.get("copy")), f(t.get("zlib")),
            f(mb(i), "%.0f"), f(mb(j), "%.0f"), f(i[1] / j[1] if i and j else None, "%.3f")))
    out += ["", "Decode rounds, this / that within each round (median, min-max): the stored and "
            "the compressed whole runs, the decode part (compressed minus stored), the in-memory "
            "decode (one pass each).", "",
            "| format | method | stored run | compressed run | decode part | in-memory decode |",
            "|---|---|---|---|---|---|"]
    for r in decode:
        per = []
        for g in r["rounds"]:
            p = {}
            for side in ("stored", "compressed"):
                for tool in ("windows", "vs"):
                    if (side, tool) in g:
                        p[side + tool] = g[(side, tool)]
            for tool in ("windows", "vs", "memory", "memory-vs"):
                if ("compressed", tool) in g and ("stored", tool) in g:
                    p["part" + tool] = g[("compressed", tool)] - g[("stored", tool)]
            per.append(p)
        out.append("| %s | %s | %s | %s | %s | %s |" % (
            r["fmt"], r["method"], fr(ratios(per, "storedwindows", "storedvs")),
            fr(ratios(per, "compressedwindows", "compressedvs")),
            fr(ratios(per, "partwindows", "partvs")), fr(ratios(per, "partmemory", "partmemory-vs"))))
    return "\n".join(out) + "\n"


def write_results(args, rows, decode, loads):
    what = "every processor busy with spinning processes" if args.busy else "no load of its own"
    load = "%s; the machine's load average %.1f before, %.1f at the end, %d processors" % (
        what, loads[0], loads[1], os.cpu_count() or 1)
    parts = decode_table(decode, args.rounds, load)
    text = table(rows, args.runs, load)
    calls = calls_table(rows, load)
    name = "win32-busy.md" if args.busy else "win32.md"
    if args.vs:
        # A comparison of two builds: its own file, the README untouched.
        name = "win32-vs-busy.md" if args.busy else "win32-vs.md"
        calls += "\n" + vs_table(rows, decode, args.vs, load)
    with open(os.path.join(args.results, name), "w") as f:
        f.write(text + "\n" + parts + "\n" + calls)
    print(text + "\n" + parts + "\n" + calls)
    if args.readme and not args.vs:
        if args.busy:
            update_readme(args.readme, parts, BUSY_MARKERS)
        else:
            update_readme(args.readme, text + "\n" + parts + "\n" + calls, README_MARKERS)


if __name__ == "__main__":
    main()
