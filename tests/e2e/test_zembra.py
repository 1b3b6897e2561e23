# End-to-end test of the archiver front-end in a real pseudo-terminal: a program folder with
# stand-in archivers, the run screen in mode 12h (band, title, progress lines, the archivers'
# output), keys reaching the archiver on its own pseudo-terminal, a list entry with ">" passed
# as one argument, and the hand-back that replaces the process.
import os
import shutil
import signal
import stat
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import Term, check, check_eq, test  # noqa: E402

# A stand-in archiver: logs its arguments, makes the archive on "a", prints a test report on
# "t", and waits for a line from the keyboard while packing and testing, so that the screen can
# be read meanwhile.
FAKE_ARCHIVER = r"""#!/bin/sh
PATH=/usr/bin:/bin
name=$(basename "$0")
printf '%s' "$name" >> "$FAKE_LOG"
for a in "$@"; do printf ' [%s]' "$a" >> "$FAKE_LOG"; done
echo >> "$FAKE_LOG"
case $1 in
  a) : > "$VPC_DRIVE_C/ARC/DATA.arj"; read reply; echo "key [$reply]" >> "$FAKE_LOG" ;;
  t) echo "TERM=$TERM" > "$FAKE_LOG.child"
     for fd in 0 1 2; do [ -t $fd ] && echo "$fd on a terminal" >> "$FAKE_LOG.child"; done
     echo "Testing archive DATA.ARJ"
     echo "  FILE1.TXT   OK"
     echo "  FILE2.TXT   OK"
     read reply; echo "key [$reply]" >> "$FAKE_LOG" ;;
esac
exit 0
"""

# The host shell that receives control back: shows that it runs in the same process.
FAKE_HOST = r"""#!/bin/sh
echo "HOST-BACK pid=$$ args=[$*]"
"""

# The list: a host name with ">" inside reaches the archiver as one argument, never a redirection.
NAMES = ("FILE1.TXT", "FILE>2.TXT")
TITLE_PACK = "ARJ: packing files into the archive"
TITLE_TEST = "Testing the archive"


def parameter_file():
    items = {1: "1", 2: "0", 6: "1", 10: "C:\\ARC\\", 12: "*.*", 13: "C:\\TMP\\", 14: "1",
             76: "1", 78: "1", 83: "C:\\PROG\\vorelda", 85: " extra words", 87: "eng", 90: "2"}
    return "".join(items.get(i, "") + "\r\n" for i in range(1, 91)).encode()


class Ctx:
    def __init__(self, args):
        self.bin = args.bin
        self.tmp = tempfile.mkdtemp(prefix="zembra-e2e-")
        for d in ("PROG", "ARC", "TMP", "WORK"):
            os.makedirs(os.path.join(self.tmp, d))
        prog = os.path.join(self.tmp, "PROG")
        shutil.copy2(os.path.join(self.bin, "zembra"), prog)
        shutil.copy2(os.path.join(self.bin, "ZIDER.BLD"), prog)
        for name, text in (("arj", FAKE_ARCHIVER), ("lha", FAKE_ARCHIVER),
                           ("pkzip", FAKE_ARCHIVER), ("vorelda", FAKE_HOST)):
            path = os.path.join(prog, name)
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
        for name in NAMES:
            with open(os.path.join(self.tmp, "WORK", name), "w") as f:
                f.write("data\r\n")
        with open(os.path.join(self.tmp, "ARC", "@@_@@.tmp"), "wb") as f:
            f.write(parameter_file())
        with open(os.path.join(self.tmp, "ARC", "zzzzzzzz.zzz"), "wb") as f:
            f.write("".join(name + "\r\n" for name in NAMES).encode())
        self.log = os.path.join(self.tmp, "fake.log")


def halves(cell):
    """The colours of the upper and lower half of a cell shown with block elements."""
    if cell.ch == "\u2580":
        return cell.fg, cell.bg
    if cell.ch == "\u2584":
        return cell.bg, cell.fg
    if cell.ch == "\u2588":
        return cell.fg, cell.fg
    return cell.bg, cell.bg


def check_band_and_title(t, column, title):
    # The band: cyan field in the middle row, the bevels above and below it.
    for col in (1, 5, 60, 80):
        c = t.cell(2, col)
        if col >= column + len(title) or col < column:
            check(c.ch in " \u2580\u2584\u2588", "band cell (2, %d) is a block: %r" % (col, c), t)
    check_eq(halves(t.cell(2, 60)), (3, 3), "field colours at row 2", t)
    check_eq(halves(t.cell(1, 40))[1], 3, "field in the lower half of row 1", t)
    check(halves(t.cell(1, 40))[0] in (8, 15), "bevel in the upper half of row 1: %r" % t.cell(1, 40), t)
    check_eq(halves(t.cell(3, 40))[0], 3, "field in the upper half of row 3", t)
    check(halves(t.cell(3, 40))[1] in (8, 15), "bevel in the lower half of row 3: %r" % t.cell(3, 40), t)
    # The title in black on the cyan field.
    check_eq(t.text(2, column, column + len(title) - 1), title, "title", t)
    for col in range(column, column + len(title)):
        if t.text(2, col) != " ":
            check_eq((t.cell(2, col).fg, t.cell(2, col).bg), (0, 3), "title colours at column %d" % col, t)


@test
def run_screen_with_stand_in_archivers_and_hand_back(ctx):
    env = {"PATH": "/usr/bin:/bin", "HOME": ctx.tmp, "VPC_DRIVE_C": ctx.tmp, "FAKE_LOG": ctx.log}
    argv = [os.path.join(ctx.tmp, "PROG", "zembra"), "DATA", "C:\\ARC\\"]
    with Term(argv, env=env, cwd=os.path.join(ctx.tmp, "WORK")) as t:
        # Mode 12h shows 30 rows: the 25-row terminal is asked for more and grows.
        t.wait_for(lambda: t.rows == 30, "a resize request to 80x30")
        check_eq(t.resizes[0], (30, 80), "size asked for", t)
        for i in (1, 2):
            t.wait_text(6, 1, "Adding file  %d / 2       " % i, timeout=15)
            t.wait_text(7, 1, NAMES[i - 1])
            check_band_and_title(t, 12, TITLE_PACK)
            check_eq(t.cell(6, 1).fg, 7, "progress line colour", t)
            t.send("r%d\r" % i)               # typed keys go to the running archiver
        t.wait_text(2, 11, TITLE_TEST)
        t.wait_text(4, 1, "Testing archive DATA.ARJ")
        # The test's lines may come in frames of their own.
        t.wait_text(5, 1, "  FILE1.TXT   OK")
        t.wait_text(6, 1, "  FILE2.TXT   OK")
        check_band_and_title(t, 11, TITLE_TEST)
        check_eq(harness.audit_output(bytes(t.raw), allow_bell=True), [], "terminal output")
        t.send("done\r")
        status = t.wait_exit(timeout=15)
        out = bytes(t.raw).decode("utf-8", "replace")
        marker = "HOST-BACK pid=%d args=[@@@_@@@_@@@ extra words]" % t.pid
        check(marker in out, "hand-back output %r not found in the terminal output tail %r" % (
            marker, out[-400:]))
        check_eq(status, 0, "exit status of the replaced process")
        # The terminal got its own size back before the host shell took over.
        check_eq(t.resizes, [(30, 80), (25, 80)], "sizes asked for", t)
        check(out.rfind("\x1b[8;25;80t") < out.find("HOST-BACK"), "size back before the hand-back")
        # Four archivers run one after the other, each waiting for keys: mouse reporting goes off
        # as the first starts and comes back once, after the last, never in between.
        mouse_on = [m for m, on in t.screen.mode_log if m == 1000 and on]
        check_eq(len(mouse_on), 1, "times mouse reporting was switched on", t)
        # The terminal was restored before the host shell took over.
        tail_modes = t.screen.private_modes
        for m in (1000, 1002, 1003, 1006, 1049):
            check(not tail_modes.get(m), "mode %d on at the hand-back: %s" % (m, t.screen.mode_log))
    with open(ctx.log) as f:
        log = f.read().splitlines()
    check_eq([line.split(" ")[0:2] for line in log if not line.startswith("key")],
             [["arj", "[a]"], ["arj", "[a]"], ["arj", "[d]"], ["arj", "[t]"]], "archiver calls")
    check_eq([line for line in log if line.startswith("key")], ["key [r1]", "key [r2]", "key [done]"],
             "keys the archiver read")
    packed = [line for line in log if line.startswith("arj [a]")]
    check(packed and "[FILE>2.TXT]" in packed[-1].split(" "), "list entry as one argument: %r" % packed)
    for d in ("WORK", "ARC", "TMP"):
        check(not os.path.exists(os.path.join(ctx.tmp, d, "2.TXT")), "no redirection to 2.TXT in " + d)
    with open(ctx.log + ".child") as f:
        check_eq(f.read().splitlines(), ["TERM=dumb"] + ["%d on a terminal" % fd for fd in (0, 1, 2)],
                 "the archiver's pseudo-terminal")
    for name in ("@@_@@.tmp", "zzzzzzzz.zzz"):
        check(not os.path.exists(os.path.join(ctx.tmp, "ARC", name)), name + " deleted")


@test
def terminal_size_comes_back_on_stop_and_on_a_signal(ctx):
    # A terminal of 27 rows asked for 30 by mode 12h: a stop gives it 27 rows back, a continue
    # asks for 30 again, and a fatal signal leaves it at 27 rows as it was found.
    tmp = scratch_run(ctx, FAKE_ARCHIVER)
    try:
        env = {"PATH": "/usr/bin:/bin", "HOME": tmp, "VPC_DRIVE_C": tmp, "FAKE_LOG": os.path.join(tmp, "log")}
        argv = [os.path.join(tmp, "PROG", "zembra"), "DATA", "C:\\ARC\\"]
        with Term(argv, env=env, cwd=os.path.join(tmp, "WORK"), rows=27) as t:
            t.wait_text(6, 1, "Adding file  1 / 1", timeout=15)   # the archiver waits for a key
            check_eq(t.rows, 30, "rows in mode 12h", t)
            os.kill(t.pid, signal.SIGTSTP)
            t.wait_for(lambda: t.rows == 27, "the size as found, on the stop")
            os.kill(t.pid, signal.SIGCONT)
            t.wait_for(lambda: t.rows == 30, "30 rows again on the continue")
            os.kill(t.pid, signal.SIGTERM)
            t.wait_exit()
            check_eq(t.resizes, [(30, 80), (27, 80), (30, 80), (27, 80)], "sizes asked for", t)
            check_eq(t.rows, 27, "rows after the end", t)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def scratch_run(ctx, archiver, names=("FILE1.TXT",)):
    """A scratch folder with a program folder (zembra, its catalogue, `archiver` as arj and the
    stand-in host) and the files `names` listed for an ARJ run; returns its path."""
    tmp = tempfile.mkdtemp(prefix="zembra-e2e-")
    for d in ("PROG", "ARC", "TMP", "WORK"):
        os.makedirs(os.path.join(tmp, d))
    prog = os.path.join(tmp, "PROG")
    shutil.copy2(os.path.join(ctx.bin, "zembra"), prog)
    shutil.copy2(os.path.join(ctx.bin, "ZIDER.BLD"), prog)
    for name, text in (("arj", archiver), ("vorelda", FAKE_HOST)):
        path = os.path.join(prog, name)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, 0o755)
    for name in names:
        with open(os.path.join(tmp, "WORK", name), "w") as f:
            f.write("data\r\n")
    with open(os.path.join(tmp, "ARC", "@@_@@.tmp"), "wb") as f:
        f.write(parameter_file())
    with open(os.path.join(tmp, "ARC", "zzzzzzzz.zzz"), "wb") as f:
        f.write("".join(name + "\r\n" for name in names).encode())
    return tmp


# A stand-in archiver that writes without pause while packing (on its error output: the
# packing command sends its standard output to nul) and stops only on Ctrl-C.
FLOODING_ARCHIVER = r"""#!/bin/sh
PATH=/usr/bin:/bin
case $1 in
  a) exec yes "flooding the screen" >&2 ;;
esac
exit 0
"""


@test
def archiver_that_floods_its_output_still_gets_ctrl_c(ctx):
    tmp = scratch_run(ctx, FLOODING_ARCHIVER)
    try:
        env = {"PATH": "/usr/bin:/bin", "HOME": tmp, "VPC_DRIVE_C": tmp}
        argv = [os.path.join(tmp, "PROG", "zembra"), "DATA", "C:\\ARC\\"]
        with Term(argv, env=env, cwd=os.path.join(tmp, "WORK")) as t:
            # The flood reaches the screen while it lasts, and Ctrl-C reaches the archiver.
            t.wait_for(lambda: any("flooding the screen" in t.text(r) for r in range(1, t.rows + 1)),
                       "the archiver's output on the screen", timeout=15)
            t.send("\x03")
            t.wait_text(5, 19, "The archive has not been created !", timeout=15)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


# A stand-in archiver whose runs leave traces on their terminal: other settings, output stopped,
# a process that keeps the terminal open and writes later. Each run logs the settings it finds.
TRACE_LEAVING_ARCHIVER = r"""#!/bin/sh
PATH=/usr/bin:/bin
stty -a >> "$TRACE_LOG"
echo "--" >> "$TRACE_LOG"
[ "$1" = a ] && : > "$VPC_DRIVE_C/ARC/DATA.arj"
case "$*" in
  *FILE1.TXT*) stty raw -echo ;;
  *FILE2.TXT*) python3 -c 'import termios; termios.tcflow(2, termios.TCOOFF)' ;;
  *FILE3.TXT*) echo "THIRD-RUN-SHOWN" >&2; (sleep 1; echo "LEFT-BEHIND" >&2) & ;;
  *FILE4.TXT*) sleep 1.5 ;;
esac
exit 0
"""


@test
def each_archiver_run_finds_a_terminal_as_new(ctx):
    names = ("FILE1.TXT", "FILE2.TXT", "FILE3.TXT", "FILE4.TXT")
    tmp = scratch_run(ctx, TRACE_LEAVING_ARCHIVER, names)
    try:
        log = os.path.join(tmp, "trace.log")
        env = {"PATH": "/usr/bin:/bin", "HOME": tmp, "VPC_DRIVE_C": tmp, "TRACE_LOG": log}
        argv = [os.path.join(tmp, "PROG", "zembra"), "DATA", "C:\\ARC\\"]
        with Term(argv, env=env, cwd=os.path.join(tmp, "WORK")) as t:
            t.wait_exit(timeout=30)
            out = bytes(t.raw).decode("utf-8", "replace")
        # The run after the stopped one writes, the one after the left-behind process is not
        # written on by it.
        check("THIRD-RUN-SHOWN" in out, "the third run's output on the screen")
        check("LEFT-BEHIND" not in out, "a left-behind process wrote on a later run's terminal")
        with open(log) as f:
            runs = [r.split() for r in f.read().split("--\n") if r.strip()]
        check(len(runs) > len(names), "runs logged: %d" % len(runs))
        for i, words in enumerate(runs):
            check("icanon" in words and "echo" in words and "ixon" in words,
                  "run %d found the settings of another: %s" % (i + 1, " ".join(words)))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    holder = {}

    def make(args):
        holder["ctx"] = Ctx(args)
        return holder["ctx"]
    status = harness.main(setup=make)
    if "ctx" in holder:
        shutil.rmtree(holder["ctx"].tmp, ignore_errors=True)
    sys.exit(status)
