# Side-by-side figures for the viewer and less on a 5000-line text, in the same pty harness:
# start to first full screen, bytes and time for one Down and one PgDn, a search finding nothing.
import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from harness import Term  # noqa: E402

LINES = 5000


def write_text(path):
    with open(path, "wb") as f:
        for n in range(1, LINES + 1):
            f.write(b"Line %04d: the quick brown fox jumps over the lazy dog, again and again\r\n" % n)


def bytes_since(t, mark):
    return len(t.raw) - mark


def pagora_run(binary, text):
    """One run of the viewer: the figures of one sample."""
    t = Term([binary, text], env={"PATH": "/usr/bin:/bin", "HOME": os.path.dirname(text)})
    r = {}
    try:
        def first_screen():
            return (t.text(3, 2, 10) == "Line 0001" and t.text(23, 2, 10) == "Line 0021"
                    and t.text(25, 2, 8) == "F2=such" and t.text(24, 73, 79) == "F1=Info")
        r["start"] = t.wait_for(first_screen, "first full screen", 30) - t.start
        t.wait_text(1, 34, "Zeile: 1 / %d " % LINES, 30)
        t.wait_quiet(0.3)

        # Until the bar and the page show the move (the status line follows after the
        # command's own pause); the bytes include that status write.
        def step(keys, line, row, what):
            mark, sent = len(t.raw), time.monotonic()
            t.key(keys)
            done = t.wait_for(lambda: t.text(row, 2, 10) == "Line %04d" % line
                              and t.cell(row, 2).attr == 0x74 and t.cell(row, 70).attr == 0x74, what, 30)
            t.wait_quiet(0.3)
            return done - sent, bytes_since(t, mark)

        r["down_s"], r["down_b"] = step("down", 2, 4, "line 2 current")
        r["pgdn_s"], r["pgdn_b"] = step("pgdn", 22, 23, "line 22 current")
        t.key("home")
        t.wait_text(1, 34, "Zeile: 1 /", 30)
        t.key("f2")
        t.wait_text(12, 27, "Textmuster:", 30)
        t.send("q")
        t.wait_text(13, 26, "q ", 30)
        t.send("qqqxyz")
        t.wait_text(13, 26, "qqqqxyz ", 30)
        sent = time.monotonic()
        t.key("enter")
        r["search_s"] = t.wait_text(13, 33, "SUCHE BEENDET", 300) - sent
        t.key("x")
        t.wait_for(lambda: t.text(13, 33, 45) != "SUCHE BEENDET", "end box closed", 30)
        t.key("esc")
        t.wait_exit(30)
    finally:
        t.close()
    return r


def less_run(text):
    t = Term(["/usr/bin/less", text], env={"PATH": "/usr/bin:/bin", "HOME": os.path.dirname(text),
                                            "LESSHISTFILE": "-"})
    r = {}
    try:
        r["start"] = t.wait_for(lambda: t.text(24, 1, 9) == "Line 0024" and t.text(25).strip() != "",
                                "first full screen", 30) - t.start
        t.wait_quiet(0.3)

        def step(keys, row, want, what):
            mark, sent = len(t.raw), time.monotonic()
            t.key(keys)
            done = t.wait_for(lambda: t.text(row, 1, 9) == want and t.text(25, 1, 1) == ":", what, 30)
            t.wait_quiet(0.3)
            return done - sent, bytes_since(t, mark)

        r["down_s"], r["down_b"] = step("down", 24, "Line 0025", "line 25 at the bottom")
        r["pgdn_s"], r["pgdn_b"] = step("pgdn", 1, "Line 0026", "line 26 at the top")
        t.key("home")  # back to the top
        t.send("g")
        t.wait_for(lambda: t.text(1, 1, 9) == "Line 0001", "top", 30)
        t.wait_quiet(0.2)
        t.send("/qqqqxyz")
        t.wait_for(lambda: "qqqqxyz" in t.text(25), "pattern typed", 30)
        sent = time.monotonic()
        t.key("enter")
        r["search_s"] = t.wait_for(lambda: "Pattern not found" in t.text(25), "not found", 60) - sent
        t.send("\rq")
        t.wait_exit(30)
    finally:
        t.close()
    return r


FIGURES = [("start", "start to first full screen", "ms"),
           ("down_s", "Down: time", "ms"), ("down_b", "Down: bytes written", "B"),
           ("pgdn_s", "PgDn: time", "ms"), ("pgdn_b", "PgDn: bytes written", "B"),
           ("search_s", "search without a match through %d lines" % LINES, "ms")]


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--bin", required=True, help="folder with the pagora program")
    ap.add_argument("--runs", type=int, default=5)
    args = ap.parse_args()
    tmp = tempfile.mkdtemp(prefix="pagora-bench-")
    try:
        text = os.path.join(tmp, "BENCH.TXT")
        write_text(text)
        runs = {"pagora": [], "less": []}
        for _ in range(args.runs):  # alternate, so that both see the same machine load
            runs["pagora"].append(pagora_run(os.path.join(args.bin, "pagora"), text))
            runs["less"].append(less_run(text))
        print("%d runs each, medians, %d-line text, 80x25 pty" % (args.runs, LINES))
        print("%-44s %12s %12s %8s" % ("figure", "pagora", "less", "ratio"))
        for key, name, unit in FIGURES:
            p = statistics.median(r[key] for r in runs["pagora"])
            q = statistics.median(r[key] for r in runs["less"])
            if unit == "ms":
                p, q = p * 1000, q * 1000
            ratio = p / q if q else float("inf")
            print("%-44s %10.1f%-2s %10.1f%-2s %7.2fx" % (name, p, unit, q, unit, ratio))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
