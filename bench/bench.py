# The speed table: PAGORA beside less and most, ZEMBRA beside the bare archivers, all in one
# run in the same 80x25 pseudo-terminal harness (tests/e2e/harness.py); medians and ratios.
"""Usage: bench.py --bin FOLDER [--runs N] [--only PARTS] [--small]

Prints one table: each figure of the viewer and of the archiver front-end, its peers measured
in the same run, the ratio and the goal. --small uses fewer files and names for a quick look."""
import argparse
import importlib.machinery
import importlib.util
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(TOP, "tests", "e2e"))
from harness import Term  # noqa: E402

LINES = 5000
BIG_MB = 50
ENV = {"PATH": "/usr/bin:/bin", "HOME": "/tmp", "LESSHISTFILE": "-"}

# Prescribed pauses of the viewer and of ZEMBRA's finish (seconds); never counted as our cost.
PAUSE_PGDN, PAUSE_END, PAUSE_FINISH = 0.2, 0.3, 0.3
# Starts of ours and of the peer taken back to back in each run: a start lasts milliseconds,
# and on a shared machine the load moves between two starts seconds apart.
START_PAIRS = 6


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


# ---- texts -------------------------------------------------------------------------------------

def write_lines(path, count=LINES, width=None):
    with open(path, "wb") as f:
        for n in range(1, count + 1):
            line = b"Line %04d: the quick brown fox jumps over the lazy dog, again and again" % n
            if width:
                line = (line + b" " + b"abcdefghij" * (width // 10 + 1))[:width]
            f.write(line + b"\r\n")


def write_big(path, mb=BIG_MB):
    """A text of `mb` MiB with line feeds only: for the viewer one line, for others many."""
    chunk = (b"x" * 99 + b"\n") * 10486
    with open(path, "wb") as f:
        left = mb * 1024 * 1024
        while left > 0:
            part = chunk[:left]
            f.write(part)
            left -= len(part)


# ---- measuring tools ---------------------------------------------------------------------------

def wakeups(pid):
    total = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
            for line in f:
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    total += int(line.split()[1])
    return total


def idle_rate(t, settle=2.5, span=2.0):
    """Context switches per second of a program that sits idle (after `settle` seconds)."""
    time.sleep(settle)
    a = wakeups(t.pid)
    time.sleep(span)
    return (wakeups(t.pid) - a) / span


def snapshot(t):
    with t.lock:
        return [[(c.data, c.fg, c.bg) for c in (t.screen.buffer[y][x] for x in range(t.cols))]
                for y in range(t.rows)]


def sgr_len(fg, bg):
    return len("\x1b[%d;%dm" % (30 + (fg if isinstance(fg, int) else 7) % 8 + (60 if isinstance(fg, int) and fg >= 8 else 0),
                                40 + (bg if isinstance(bg, int) else 0) % 8 + (60 if isinstance(bg, int) and bg >= 8 else 0)))


def floor_bytes(before, after):
    """The fewest bytes that bring the screen `before` to `after`: per row, runs of changed cells
    (a gap is rewritten when that is cheaper than a cursor move), one cursor move per run, a
    colour switch wherever the colours change, and the characters in UTF-8."""
    total = 0
    colours = None
    for y, (old, new) in enumerate(zip(before, after)):
        changed = [x for x in range(len(new)) if old[x] != new[x]]
        if not changed:
            continue
        runs = [[changed[0], changed[0]]]
        for x in changed[1:]:
            gap = sum(len((new[g][0] or " ").encode()) for g in range(runs[-1][1] + 1, x))
            if gap <= len("\x1b[%d;%dH" % (y + 1, x + 1)):
                runs[-1][1] = x
            else:
                runs.append([x, x])
        for a, b in runs:
            total += len("\x1b[%d;%dH" % (y + 1, a + 1))
            for x in range(a, b + 1):
                ch, fg, bg = new[x]
                if (fg, bg) != colours:
                    total += sgr_len(fg, bg)
                    colours = (fg, bg)
                total += len((ch or " ").encode())
    return total


# ---- the viewer and its peers ------------------------------------------------------------------

def pagora_first_screen(t, first="Line 0001", lines=LINES):
    return t.wait_for(lambda: t.text(3, 2, 1 + len(first)) == first and t.text(25, 2, 8) == "F2=such"
                      and t.text(24, 73, 79) == "F1=Info" and t.text(1, 34, 45 + len(str(lines))) ==
                      "Zeile: 1 / %d " % lines, "first full screen with the status", 60) - t.start


def pagora_main(binary, text):
    """Start, Down, PgDn and End with their status, the bytes of one Down, idle wake-ups, search."""
    t = Term([binary, text], env=ENV)
    r = {}
    try:
        r["start"] = pagora_first_screen(t)
        t.wait_quiet(0.3)
        r["idle"] = idle_rate(t)

        before, mark, sent = snapshot(t), len(t.raw), time.monotonic()
        t.key("down")
        t.wait_for(lambda: t.text(1, 34, 49) == "Zeile: 2 / %d " % LINES and t.cell(4, 70).attr == 0x74,
                   "line 2 current", 30)
        t.wait_quiet(0.3)
        r["down_b"] = len(t.raw) - mark
        r["down_floor"] = floor_bytes(before, snapshot(t))

        sent = time.monotonic()
        t.key("pgdn")
        r["pgdn_status"] = t.wait_text(1, 34, "Zeile: 22 / %d " % LINES, 30) - sent - PAUSE_PGDN
        t.wait_quiet(0.3)
        sent = time.monotonic()
        t.key("end")
        r["end_status"] = t.wait_text(1, 34, "Zeile: %d / %d " % (LINES, LINES), 30) - sent - PAUSE_END
        t.wait_quiet(0.3)
        t.key("home")
        t.wait_text(1, 34, "Zeile: 1 / %d " % LINES, 30)
        t.wait_quiet(0.4)
        t.key("f2")
        t.wait_text(12, 27, "Textmuster:", 30)
        t.send("qqqqxyz")
        t.wait_text(13, 26, "qqqqxyz ", 30)
        t.wait_quiet(0.2)
        sent = time.monotonic()
        t.key("enter")
        r["search"] = t.wait_text(13, 33, "SUCHE BEENDET", 300) - sent
        t.key("x")
        t.wait_for(lambda: t.text(13, 33, 45) != "SUCHE BEENDET", "end box closed", 30)
        t.key("esc")
        t.wait_exit(30)
    finally:
        t.close()
    return r


def pagora_start_only(binary, text, first, lines):
    t = Term([binary, text], env=ENV)
    try:
        return pagora_first_screen(t, first, lines)
    finally:
        t.close()


# The peers: what each shows as its first full screen and when a search has found nothing.
PAGERS = {
    "less": ("/usr/bin/less", lambda t: t.text(24, 1, 9) == "Line 0024" and t.text(25).strip() != "",
             "Pattern not found"),
    "most": ("/usr/bin/most", lambda t: t.text(23, 1, 9) == "Line 0023" and "MOST" in t.text(24),
             "Search failed"),
}


def pager_main(name, text):
    """A peer's start to its first full screen, its idle wake-ups and a search finding nothing."""
    program, first_screen, not_found = PAGERS[name]
    t = Term([program, text], env=ENV)
    r = {}
    try:
        r["start"] = t.wait_for(lambda: first_screen(t), "first full screen", 30) - t.start
        t.wait_quiet(0.3)
        r["idle"] = idle_rate(t)
        t.send("/qqqqxyz")
        t.wait_for(lambda: "qqqqxyz" in t.text(25), "pattern typed", 30)
        t.wait_quiet(0.2)
        sent = time.monotonic()
        t.key("enter")
        r["search"] = t.wait_for(lambda: not_found in t.text(25), "not found", 60) - sent
    finally:
        t.close()
    return r


def less_first_screen(text):
    """less's start to the same first full screen as in pager_main."""
    program, first_screen, _ = PAGERS["less"]
    t = Term([program, text], env=ENV)
    try:
        return t.wait_for(lambda: first_screen(t), "first full screen", 30) - t.start
    finally:
        t.close()


def less_start_only(text, first):
    t = Term(["/usr/bin/less", text], env=ENV)
    try:
        return t.wait_for(lambda: t.text(1, 1, len(first)) == first and t.text(25).strip() != "",
                          "first screen", 60) - t.start
    finally:
        t.close()


def most_big(text):
    t = Term(["/usr/bin/most", text], env=ENV)
    try:
        return t.wait_for(lambda: t.text(1, 1, 3) == "xxx" and "MOST" in t.text(24), "first screen", 60) - t.start
    finally:
        t.close()


def process_start():
    t = Term(["/bin/echo", "ready"], env=ENV)
    try:
        return t.wait_for(lambda: t.text(1, 1, 5) == "ready", "echo", 10) - t.start
    finally:
        t.close()


def read_memchr(path):
    """Bytes per second of reading the file in 1 MiB blocks and scanning each for CR and Ctrl-Z."""
    buf = bytearray(1 << 20)
    t0 = time.perf_counter()
    total = 0
    with open(path, "rb", buffering=0) as f:
        while True:
            n = f.readinto(buf)
            if not n:
                break
            buf.find(b"\r", 0, n)
            buf.find(b"\x1a", 0, n)
            total += n
    return total / (time.perf_counter() - t0)


def bench_pagora(bindir, runs, tmp):
    pagora = os.path.join(bindir, "pagora")
    text = os.path.join(tmp, "BENCH.TXT")
    wide = os.path.join(tmp, "WIDE.TXT")
    big = os.path.join(tmp, "BIG.TXT")
    write_lines(text)
    write_lines(wide, width=2048)
    write_big(big)
    size = os.path.getsize(big)
    out = {k: [] for k in ("p", "less", "most", "proc", "wide_p", "wide_less", "big_p", "big_most",
                           "small_p", "memchr", "start_p", "start_less")}
    small = os.path.join(tmp, "SMALL.TXT")
    write_lines(small, count=21)
    for _ in range(runs):  # alternating, so that all see the same machine load
        out["p"].append(pagora_main(pagora, text))
        out["less"].append(pager_main("less", text))
        out["most"].append(pager_main("most", text))
        out["proc"].append(process_start())
        for _ in range(START_PAIRS):
            out["start_p"].append(pagora_start_only(pagora, text, "Line 0001", LINES))
            out["start_less"].append(less_first_screen(text))
        for _ in range(START_PAIRS // 2):
            out["wide_p"].append(pagora_start_only(pagora, wide, "Line 0001", LINES))
            out["wide_less"].append(less_start_only(wide, "Line 0001"))
        out["small_p"].append(pagora_start_only(pagora, small, "Line 0001", 21))
        out["big_p"].append(pagora_start_only(pagora, big, "xxxxxxx", 21))
        out["big_most"].append(most_big(big))
        out["memchr"].append(read_memchr(big))
    m = lambda key, field=None: median(r[field] if field else r for r in out[key])  # noqa: E731
    # The start: every start of the run, those of the full walks and the pairs taken back to back.
    start_p = median([r["start"] for r in out["p"]] + out["start_p"])
    start_less = median([r["start"] for r in out["less"]] + out["start_less"])
    big_p, small_p = m("big_p"), m("small_p")
    rate = size / max(big_p - small_p, 1e-6)
    rows = [
        ("start to the complete first screen, status included", ms(start_p),
         "less %s, process start %s" % (ms(start_less), ms(m("proc")))),
        ("  ratio to less", ratio(start_p, start_less), "goal <= 1.0x"),
        ("status after PgDn beyond its 0.2 s pause", ms(m("p", "pgdn_status")), "goal <= 2 ms"),
        ("status after End beyond its 0.3 s pause", ms(m("p", "end_status")), "goal <= 2 ms"),
        ("%d MB without CR, to the first screen" % BIG_MB, ms(big_p),
         "most %s; goal <= 30 ms" % ms(m("big_most"))),
        ("  loading rate (beyond a 21-line start)", "%.2f GB/s" % (rate / 1e9),
         "read + memchr %.2f GB/s; goal >= 2 GB/s" % (m("memchr") / 1e9)),
        ("5000 lines of 2 KB, to the first screen", ms(m("wide_p")), "less %s" % ms(m("wide_less"))),
        ("  ratio to less", ratio(m("wide_p"), m("wide_less")), "goal <= 1.0x"),
        ("search without a match, Enter to the end box", ms(m("p", "search")),
         "less %s, most %s" % (ms(m("less", "search")), ms(m("most", "search")))),
        ("  ratio to less", ratio(m("p", "search"), m("less", "search")), "goal <= 0.25x"),
        ("bytes per Down", "%d B" % m("p", "down_b"), "floor for its changed cells %d B" % m("p", "down_floor")),
        ("  ratio to the floor", ratio(m("p", "down_b"), m("p", "down_floor")), "goal <= 1.05x"),
        ("wake-ups while idle", "%.1f/s" % m("p", "idle"),
         "less %.1f/s, most %.1f/s; goal 0/s" % (m("less", "idle"), m("most", "idle"))),
    ]
    return rows


# ---- the archiver front-end and the bare tools -------------------------------------------------

def host_shell():
    path = os.path.join(TOP, "scripts", "host-shell")
    loader = importlib.machinery.SourceFileLoader("host_shell", path)
    spec = importlib.util.spec_from_loader("host_shell", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


SCHEDSTAT = re.compile(rb"(?:^|\n)(\d+) (\d+) (\d+)\r?\n")


class Zembra:
    """A program folder (zembra, catalogue, adapters), a source folder of files, an archive folder."""

    def __init__(self, bindir, tmp):
        self.hs = host_shell()
        self.bindir = bindir
        self.tmp = tmp
        self.into = os.path.join(tmp, "into")
        os.makedirs(self.into)
        self.bare_into = os.path.join(tmp, "bare")  # the bare loops' archive, apart from ours
        os.makedirs(self.bare_into)
        self.block = os.urandom(3000).hex().encode()
        # Short DOS paths, so that every archiver command stays within the interpreter's 124
        # characters: P: is the program folder, D: the archive's.
        self.env = dict(ENV, TERM="xterm-256color", VPC_DRIVE_P=os.path.realpath(bindir),
                        VPC_DRIVE_D=os.path.realpath(self.into))

    def use_files(self, count):
        """A source folder of exactly `count` files of about 2 KB (made once per count)."""
        self.src = os.path.join(self.tmp, "src%d" % count)
        self.names = ["F%05d.TXT" % i for i in range(1, count + 1)]
        if not os.path.isdir(self.src):
            os.makedirs(self.src)
            for i, name in enumerate(self.names):
                with open(os.path.join(self.src, name), "wb") as f:
                    f.write(self.block[i % 100:i % 100 + 2000] + b"\r\n")

    def prepare(self, archiver, entries):
        for name in os.listdir(self.into):
            os.remove(os.path.join(self.into, name))
        a = argparse.Namespace(op="add", test=False, sfx=False, recurse=False, mask="*.*", work_dir="",
                               paths=False, language="eng", archiver=archiver)
        archive_dir = self.hs.dos_dir_of(self.into, self.env)
        # The hand-back prints the process's own CPU time (it stays the same process).
        items = self.hs.parameter_items(a, archive_dir, "C:\\BIN\\CAT", " /proc/self/schedstat")
        self.hs.write_dos_text(os.path.join(self.into, "@@_@@.tmp"), self.hs.parameter_file_text(items))
        if entries:
            self.hs.write_dos_text(os.path.join(self.into, "zzzzzzzz.zzz"), "".join(e + "\r\n" for e in entries))
        return [os.path.join(self.bindir, "zembra"), "DEMO", archive_dir]

    def run_terminal(self, archiver, entries=None):
        """Wall time to the hand-back and the program's own CPU seconds, in the terminal."""
        argv = self.prepare(archiver, entries)
        t = Term(argv, env=self.env, cwd=self.src)
        try:
            done = t.wait_for(lambda: SCHEDSTAT.search(bytes(t.raw)), "hand-back", 1800)
            cpu = int(SCHEDSTAT.search(bytes(t.raw)).group(1)) / 1e9
            t.wait_exit(30)
        finally:
            t.close()
        return done - t.start, cpu

    def run_dump(self, archiver, entries=None):
        argv = self.prepare(archiver, entries)
        t0 = time.monotonic()
        run = subprocess.run(argv, cwd=self.src, env=dict(self.env, VPC_HOST="dump"),
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        wall = time.monotonic() - t0
        m = SCHEDSTAT.search(run.stdout)
        return wall, (int(m.group(1)) / 1e9 if m else None)

    def bare(self, argv):
        """A bare tool in the same pseudo-terminal: wall time to its end, as ZEMBRA's run counts
        the tool's until the tool has ended (a Java tool's last threads end some tens of
        milliseconds after its last output)."""
        for name in os.listdir(self.into):
            os.remove(os.path.join(self.into, name))
        t = Term(argv, env=self.env, cwd=self.src)
        try:
            # Waits for the end without reaping the tool: the terminal's reader does that.
            try:
                os.waitid(os.P_PID, t.pid, os.WEXITED | os.WNOWAIT)
            except ChildProcessError:  # reaped already
                pass
            ended = time.monotonic()
            t.wait_exit(600)
            return ended - t.start
        finally:
            t.close()

    def bare_loop(self, argv_of_name, names, fresh=True):
        """A loop of the bare tool, one start per name, as a shell loop would run it; `fresh`
        starts without an archive, else the loop goes on with the archive the last one left."""
        if fresh:
            for name in os.listdir(self.bare_into):
                os.remove(os.path.join(self.bare_into, name))
        t0 = time.monotonic()
        for name in names:
            subprocess.run(argv_of_name(name), cwd=self.src, env=self.env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return time.monotonic() - t0


BARE = {
    "pkzip": lambda z: ["/usr/bin/zip", "-j", os.path.join(z.into, "DEMO.zip")] + z.names,
    "arj": lambda z: ["/usr/bin/arj", "a", "-y", os.path.join(z.into, "DEMO.arj")] + z.names,
    "lha": lambda z: ["/usr/bin/jlha", "a", os.path.join(z.into, "DEMO.lzh")] + z.names,
}
BARE_ONE = {
    "pkzip": lambda z: lambda n: ["/usr/bin/zip", "-q", "-j", os.path.join(z.bare_into, "DEMO.zip"), n],
    "arj": lambda z: lambda n: ["/usr/bin/arj", "a", "-y", os.path.join(z.bare_into, "DEMO.arj"), n],
}


def bench_zembra(bindir, runs, tmp, small, parts):
    files = 200 if small else 1000
    lists = {"arj": 100 if small else 500, "pkzip": 500 if small else 5000}
    z = Zembra(bindir, tmp)
    rows = []
    if "files" in parts:
        z.use_files(files)
        for archiver in ("pkzip", "arj", "lha"):
            ours, bare = [], []
            for _ in range(runs):
                ours.append(z.run_terminal(archiver)[0] - PAUSE_FINISH)
                bare.append(z.bare(BARE[archiver](z)))
            rows.append(("ZEMBRA %s, %d files, beyond the 0.3 s finish" % (archiver, files), sec(median(ours)),
                         "%s %s; ratio %s, goal <= 1.1x" % (BARE[archiver](z)[0].rsplit("/", 1)[1],
                                                            sec(median(bare)), ratio(median(ours), median(bare)))))
    if "list" in parts:
        for archiver in ("arj", "pkzip"):
            count = lists[archiver]
            z.use_files(count)
            ours, loop = [], []
            for _ in range(1 if count > 1000 else runs):
                if count > 1000:
                    # One run of minutes each: the loop is taken in two halves, before and after
                    # ours, so that load coming and going over those minutes weighs on both.
                    half = count // 2
                    first = z.bare_loop(BARE_ONE[archiver](z), z.names[:half])
                    ours.append(z.run_terminal(archiver, z.names)[0] - PAUSE_FINISH)
                    loop.append(first + z.bare_loop(BARE_ONE[archiver](z), z.names[half:], fresh=False))
                else:
                    ours.append(z.run_terminal(archiver, z.names)[0] - PAUSE_FINISH)
                    loop.append(z.bare_loop(BARE_ONE[archiver](z), z.names))
            rows.append(("ZEMBRA list mode, %d names (%s)" % (count, archiver), sec(median(ours)),
                         "loop of the bare tool %s; ratio %s, goal <= 1.2x" % (sec(median(loop)),
                                                                              ratio(median(ours), median(loop)))))
    if "cpu" in parts:
        count = lists["arj"]
        z.use_files(count)
        term_cpu, dump_cpu = [], []
        for _ in range(runs):
            term_cpu.append(z.run_terminal("arj", z.names)[1])
            dump_cpu.append(z.run_dump("arj", z.names)[1])
        rows.append(("ZEMBRA's own CPU, %d names (arj), in the terminal" % count, sec(median(term_cpu)),
                     "without one %s; ratio %s, goal <= 1.2x" % (sec(median(dump_cpu)),
                                                                ratio(median(term_cpu), median(dump_cpu)))))
    return rows


# ---- the table ---------------------------------------------------------------------------------

def ms(seconds):
    return "-" if seconds is None else "%.1f ms" % (seconds * 1000)


def sec(seconds):
    return "-" if seconds is None else "%.3f s" % seconds


def ratio(a, b):
    return "-" if a is None or not b else "%.2fx" % (a / b)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", required=True, help="folder with the built programs")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--only", default="pagora,files,list,cpu",
                    help="comma-separated parts: pagora, files (ZEMBRA on 1000 files), list, cpu")
    ap.add_argument("--small", action="store_true", help="fewer files and names")
    args = ap.parse_args()
    for tool in ("/usr/bin/less", "/usr/bin/most", "/usr/bin/zip", "/usr/bin/arj", "/usr/bin/jlha"):
        if not os.access(tool, os.X_OK):
            sys.exit("bench: %s is missing (scripts/setup installs it)" % tool)
    tmp = tempfile.mkdtemp(prefix="vpc-bench-")
    rows = []
    try:
        parts = set(args.only.split(","))
        if "pagora" in parts:
            rows += bench_pagora(args.bin, args.runs, tmp)
        if parts & {"files", "list", "cpu"}:
            # As many runs as the viewer's: a run of ZEMBRA and of its peer each, in turn (the
            # list of 5000 names, minutes long, once).
            rows += bench_zembra(args.bin, args.runs, os.path.join(tmp, "zembra"), args.small, parts)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    print("%d runs, medians, 80x25 pseudo-terminal, %s" % (args.runs, time.strftime("%Y-%m-%d %H:%M")))
    print("%-56s %12s   %s" % ("figure", "ours", "peers, ratio, goal"))
    for name, value, peers in rows:
        print("%-56s %12s   %s" % (name, value, peers))


if __name__ == "__main__":
    main()
