"""PAGORA's start-up screen and ZEMBRA's run screen in a second real terminal emulator, tmux,
read back with capture-pane -e and compared cell by cell (text and colours) with the Python
emulator the end-to-end tests use; ZEMBRA's run screen also at 80x24, where the cells keep the
frame band and show the rows that end at the cursor. tmux does not report the colours of erased
cells at the end of a line; there only the blank is compared. Exits with 77 (skipped) without tmux."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from harness import Term, ansi_to_pc  # noqa: E402
from run_screen import BIN, SOURCE, RunScreen  # noqa: E402

SGR = re.compile(r"\x1b\[([0-9;]*)m")
CLEARED = "cleared"  # the colour of a cell tmux does not report


def skip(why):
    print("skipped: " + why)
    sys.exit(77)


def parse_capture(text, rows, cols):
    """Cells (glyph, fg, bg) of capture-pane -e -N output; PC colour numbers, None = default."""
    screen = []
    fg = bg = None
    for line in text.split("\n")[:rows]:
        cells = []
        at = 0
        while at < len(line):
            m = SGR.match(line, at)
            if m:
                params = [int(p) if p else 0 for p in m.group(1).split(";")]
                i = 0
                while i < len(params):
                    p = params[i]
                    if p == 0:
                        fg = bg = None
                    elif 30 <= p <= 37 or 90 <= p <= 97:
                        fg = ansi_to_pc(p - 30 if p < 90 else p - 82)
                    elif 40 <= p <= 47 or 100 <= p <= 107:
                        bg = ansi_to_pc(p - 40 if p < 100 else p - 92)
                    elif p == 39:
                        fg = None
                    elif p == 49:
                        bg = None
                    elif p in (38, 48) and i + 2 < len(params) and params[i + 1] == 5:
                        n = params[i + 2]
                        colour = ansi_to_pc(n) if n < 16 else n
                        fg, bg = (colour, bg) if p == 38 else (fg, colour)
                        i += 2
                    i += 1
                at = m.end()
                continue
            cells.append((line[at], fg, bg))
            at += 1
        # capture-pane leaves out the erased cells at the end of a line, and their colours
        cells += [(" ", CLEARED, CLEARED)] * (cols - len(cells))
        screen.append(cells[:cols])
    return screen


class Tmux:
    def __init__(self, argv, rows, cols, env, cwd):
        self.sock = "pixels-%d" % os.getpid()
        command = ["env", "-i", *("%s=%s" % kv for kv in env.items()), *argv]
        subprocess.run(["tmux", "-L", self.sock, "-f", "/dev/null", "new-session", "-d", "-x", str(cols),
                        "-y", str(rows), "-c", cwd, *command], check=True, timeout=20)
        self.rows, self.cols = rows, cols

    def capture(self):
        out = subprocess.run(["tmux", "-L", self.sock, "capture-pane", "-p", "-e", "-N"], check=True,
                             capture_output=True, text=True, timeout=20).stdout
        return parse_capture(out, self.rows, self.cols)

    def close(self):
        subprocess.run(["tmux", "-L", self.sock, "kill-server"], capture_output=True, timeout=20)


def pyte_cells(t):
    return [[(c.ch, c.fg, c.bg) for c in (t.cell(r, k) for k in range(1, t.cols + 1))]
            for r in range(1, t.rows + 1)]


def differences(a, b):
    """Cells where the two screens differ: the glyph always, the background where tmux reports
    it, the foreground where something is drawn (a blank shows no foreground)."""
    out = []
    for r, (ra, rb) in enumerate(zip(a, b)):
        for c, (ca, cb) in enumerate(zip(ra, rb)):
            known = CLEARED not in (ca[2], cb[2])
            if ca[0] != cb[0] or (known and ca[2] != cb[2]) or (known and ca[0] != " " and ca[1] != cb[1]):
                out.append((r + 1, c + 1, ca, cb))
    return out


def text_of(screen):
    return ["".join(c[0] for c in row) for row in screen]


def both(argv, rows, env, cwd, ready):
    """The same program in tmux and in the Python emulator, each screen taken once `ready`
    (called with the rows' text, or a start-up marker) says so."""
    tm = Tmux(argv, rows, 80, env, cwd)
    try:
        end = time.monotonic() + 30
        while True:
            got = tm.capture()
            if ready(text_of(got)):
                break
            if time.monotonic() > end:
                raise AssertionError("tmux: not ready:\n" + "\n".join(text_of(got)))
            time.sleep(0.1)
        time.sleep(0.3)
        got = tm.capture()
    finally:
        tm.close()
    return got


def compare(what, tmux_screen, pyte_screen):
    diff = differences(tmux_screen, pyte_screen)
    assert not diff, "%s: %d cells differ between tmux and the Python emulator, first %r\n%s" % (
        what, len(diff), diff[:5], "\n".join(text_of(tmux_screen)))
    print("ok %s: tmux and the Python emulator agree on every cell" % what)


def pagora_start_up():
    env = {"PATH": "/usr/bin:/bin", "HOME": tempfile.gettempdir(), "TERM": "xterm-256color", "LANG": "C.UTF-8"}
    # Named relative to the checkout: PAGORA's command line is split at blanks, and the checkout's
    # own path may hold one.
    sample = os.path.join("samples", sorted(n for n in os.listdir(os.path.join(SOURCE, "samples"))
                                            if n.endswith(".txt"))[0])
    argv = [os.path.join(BIN, "pagora"), sample]
    ready = lambda rows: "ESC" in rows[-1] or any("ESC=Ende" in r for r in rows)  # noqa: E731
    got = both(argv, 25, env, SOURCE, ready)
    with Term(argv, env=env, cwd=SOURCE, rows=25, cols=80) as t:
        t.wait_for(lambda: ready(text_of(pyte_cells(t))), "PAGORA's start-up screen")
        time.sleep(0.3)
        compare("PAGORA's start-up screen at 80x25", got, pyte_cells(t))


def zembra_run_screen(rows):
    run = RunScreen()
    try:
        env = dict(run.env, TERM="xterm-256color", LANG="C.UTF-8")
        ready = lambda _rows: os.path.exists(run.mark)  # noqa: E731
        got = both(run.argv(), rows, env, run.arc, ready)
        open(run.release, "w").close()
        run.rearm()
        with Term(run.argv(), env=env, cwd=run.arc, rows=rows, cols=80, honour_resize=False) as t:
            t.wait_for(lambda: os.path.exists(run.mark), "the archiver running", timeout=30)
            time.sleep(0.5)
            want = pyte_cells(t)
            open(run.release, "w").close()
        compare("ZEMBRA's run screen at 80x%d" % rows, got, want)
        text = text_of(got)
        assert not any("too small" in r for r in text), "a size notice in mode 12h:\n" + "\n".join(text)
        assert "FILE019" in text[-1] or "FILE019" in text[-2], "the newest output is not in view:\n" + "\n".join(text)
        assert got[0][0][2] == 7 and got[2][40] == ("\u2580", 3, 8), "no frame band on rows 1 to 3"
    finally:
        run.close()


def main():
    if not shutil.which("tmux"):
        skip("tmux is not installed")
    pagora_start_up()
    zembra_run_screen(25)
    zembra_run_screen(24)
    print("3 passed, 0 failed")


if __name__ == "__main__":
    main()
