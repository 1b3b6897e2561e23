# End-to-end tests of the viewer in a real pseudo-terminal: the screen with its colours, keys,
# mouse targets, search, printing, quitting, hostile file contents and an idle program's CPU use.
import bisect
import os
import resource
import shutil
import signal
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import Term, check, check_eq, glyphs, test  # noqa: E402

T_BAR, T_SHADOW, T_PAGE, T_CURRENT, T_SCROLL = 0x30, 0x08, 0x17, 0x74, 0x71
T_LEGEND, T_KEYNAME, T_DIALOG = 0x47, 0x4F, 0x70

LEGEND = {
    24: "  =runter   =hoch  ^Leer^=marki.  ^POS1^=Textanf.  ^ENDE^=Textende  ^ESC^=Ende  ^F1^=Info ",
    25: " ^F2^=such  ^F5^=w-suchen  ^Bild ^=S. runter  ^Bild ^=Seite hoch  ^-^=entmark. ^F9^=Drucken ",
}
ARROWS = {(24, 2): "\u2193", (24, 12): "\u2191", (25, 28): "\u2193", (25, 45): "\u2191"}


def legend_row(row):
    """The text and attributes a legend row shows: '^' toggles the key-name colour."""
    text, attrs, high = [], [], False
    for ch in LEGEND[row]:
        if ch == "^":
            high = not high
            continue
        text.append(ch)
        attrs.append(T_KEYNAME if high else T_LEGEND)
    for (r, c), arrow in ARROWS.items():
        if r == row:
            text[c - 1] = arrow
            attrs[c - 1] = T_KEYNAME
    return "".join(text), attrs


def source_line(n):
    """Line n (from 1) of the 100-line test text, as code-page-437 bytes."""
    special = {57: "Line 057 the word omega stands here",
               73: "Line 073 \x8eRGER im B\x81ro",      # ÄRGER im Büro
               88: "Line 088 omega again"}
    return special.get(n, "Line %03d alpha beta gamma" % n).encode("latin-1")


def display_line(data, marked=False):
    """The 78-character display form of a source line."""
    body = (b" " + data + b" " * 77)[:78]
    if marked:
        body = b"\x10" + body[1:77] + b"\x11"
    return body


class Ctx:
    def __init__(self, args):
        self.bin = args.bin
        self.tmp = tempfile.mkdtemp(prefix="pagora-e2e-")
        self.text = os.path.join(self.tmp, "TEXT.TXT")
        with open(self.text, "wb") as f:
            f.write(b"".join(source_line(n) + b"\r\n" for n in range(1, 101)))

    def start(self, path=None, extra_env=None, args=(), **term_options):
        env = {"PATH": "/usr/bin:/bin", "HOME": self.tmp}
        env.update(extra_env or {})
        return Term([os.path.join(self.bin, "pagora"), path or self.text, *args], env=env,
                    cwd=self.tmp, **term_options)


def wait_ready(t, count=100):
    """Waits for the first pass of the command loop: the status shows line 1."""
    want = "Zeile: 1 / %d " % count
    t.wait_text(1, 34, want)


def current_rows(t):
    return [r for r in range(3, 24) if all(a == T_CURRENT for a in t.attrs(r, 1, 78))]


def shown_line(t, row):
    """The number of the test-text line shown on a page row (0 when none)."""
    s = t.text(row, 2, 10)
    return int(s[5:8]) if s.startswith("Line ") and s[5:8].isdigit() else 0


def wait_current(t, line, row=None):
    """Waits until `line` is the current line (bar and status), on `row` when given."""
    def ok():
        rows = current_rows(t)
        if len(rows) != 1 or shown_line(t, rows[0]) != line:
            return False
        if row is not None and rows[0] != row:
            return False
        return t.text(1, 34, 60).startswith("Zeile: %d / 100 " % line)
    t.wait_for(ok, "line %d current%s" % (line, "" if row is None else " on row %d" % row))


def check_page(t, top):
    """Rows 3 to 23 show lines top+1 to top+21 in their display form (current line aside)."""
    for r in range(3, 24):
        n = top + r - 2
        check_eq(t.text(r, 1, 78), glyphs(display_line(source_line(n))), "row %d" % r, t)


def check_legend(t):
    for row in (24, 25):
        text, attrs = legend_row(row)
        check_eq(t.text(row), text, "legend row %d" % row, t)
        check_eq(t.attrs(row), attrs, "legend row %d colours" % row, t)


@test
def startup_screen_cells_and_colours(ctx):
    # The 16 ANSI colours, and the exact VGA colours in 24-bit form: the same PC colours.
    for palette in ("", "vga"):
        with ctx.start(extra_env={"VPC_PALETTE": palette} if palette else None) as t:
            wait_ready(t)
            check_startup_screen(t)
            check_eq({38, 48} <= t.screen.sgr_seen, palette == "vga", "24-bit colours used", t)
            t.key("esc")
            check_eq(t.wait_exit(), 0, "exit status")


def check_startup_screen(t):
    # Title bar and its shadow.
    check_eq(t.text(1, 1, 15), "  PAGORA V. 1.0", "title", t)
    check_eq(t.attrs(1, 1, 79), [T_BAR] * 79, "title bar colours", t)
    check_eq((t.cell(1, 80).ch, t.cell(1, 80).attr), ("\u2584", T_SHADOW), "shadow at row 1", t)
    check_eq(t.text(2, 2, 80), "\u2580" * 79, "shadow row 2", t)
    check_eq(t.attrs(2, 2, 80), [T_SHADOW] * 79, "shadow row 2 colours", t)
    check_eq(t.text(1, 34, 54), "Zeile: 1 / 100       ", "status", t)
    # Page: line 1 current in the bar, the others in the page colours.
    check_page(t, 0)
    check_eq(current_rows(t), [3], "current-line bar", t)
    for r in range(4, 24):
        check_eq(t.attrs(r, 1, 78), [T_PAGE] * 78, "page row %d colours" % r, t)
    # Gap column and scroll column.
    for r in range(3, 24):
        check_eq((t.cell(r, 79).ch, t.cell(r, 79).attr), (" ", 0x07), "gap at row %d" % r, t)
        want = ("\u25b2", T_SCROLL) if r <= 12 else (" ", 0x07) if r == 13 else ("\u25bc", T_SCROLL)
        check_eq((t.cell(r, 80).ch, t.cell(r, 80).attr), want, "scroll column row %d" % r, t)
    check_legend(t)
    # Brightness by 90-97 / 100-107 only: never bold or blink.
    check(not ({1, 5} & t.screen.sgr_seen), "bold or blink used: %s" % sorted(t.screen.sgr_seen))
    check_eq(harness.audit_output(bytes(t.raw)), [], "terminal output")


@test
def navigation_by_keys(ctx):
    with ctx.start() as t:
        wait_ready(t)
        t.key("down")
        wait_current(t, 2, row=4)
        t.key("up")
        wait_current(t, 1, row=3)
        t.key("end")
        wait_current(t, 100, row=23)
        for r in range(3, 23):
            check_eq(shown_line(t, r), 79 + r - 2, "row %d after End" % r, t)
        t.key("home")
        wait_current(t, 1, row=3)
        t.key("pgdn")
        wait_current(t, 21, row=23)
        check_eq(shown_line(t, 3), 1, "page after one PgDn", t)
        t.key("pgdn")
        wait_current(t, 41, row=23)
        check_eq(shown_line(t, 3), 21, "page after two PgDn", t)
        t.key("pgup")
        wait_current(t, 21, row=3)
        t.key("up")
        wait_current(t, 20, row=3)
        check_eq(shown_line(t, 23), 40, "page scrolled up by one", t)
        # Space marks the current line and moves on; "-" unmarks all.
        t.key("space")
        wait_current(t, 21, row=4)
        check_eq(t.text(3, 1, 78), glyphs(display_line(source_line(20), marked=True)), "marked line", t)
        check_eq(t.attrs(3, 1, 78), [T_PAGE] * 78, "marked line colours", t)
        t.key("-")
        t.wait_for(lambda: t.cell(3, 1).ch == " ", "mark removed")
        check_eq(t.text(3, 1, 78), glyphs(display_line(source_line(20))), "unmarked line", t)
        t.key("esc")
        check_eq(t.wait_exit(), 0, "exit status")


@test
def navigation_by_mouse_labels_scroll_column_and_rows(ctx):
    with ctx.start() as t:
        wait_ready(t)
        # Each click goes out as press and release in one write: the press must still count.
        t.click(5, 24)                      # ↓=runter
        wait_current(t, 2, row=4)
        t.click(14, 24)                     # ↑=hoch
        wait_current(t, 1, row=3)
        t.click(50, 24)                     # ENDE=Textende
        wait_current(t, 100, row=23)
        t.click(38, 24)                     # POS1=Textanf.
        wait_current(t, 1, row=3)
        t.click(30, 25)                     # Bild↓=S. runter
        wait_current(t, 21, row=23)
        t.click(80, 20)                     # scroll column, lower half: Down
        wait_current(t, 22, row=23)
        t.click(80, 5)                      # upper half: Up
        wait_current(t, 21, row=22)
        t.click(80, 20, button=2)           # right button on the lower half: Up
        wait_current(t, 20, row=21)
        t.click(80, 5, button=2)            # right button on the upper half: Down
        wait_current(t, 21, row=22)
        t.click(48, 25)                     # Bild↑=Seite hoch: 20 lines up
        wait_current(t, 1, row=3)
        # Page rows: the first click makes the line current, the next on that row marks it,
        # the third unmarks it.
        t.click(20, 10)
        wait_current(t, 8, row=10)
        check_eq(t.cell(10, 1).ch, " ", "no mark after the first click", t)
        t.click(20, 10)
        t.wait_for(lambda: t.cell(10, 1).ch == "\u25ba" and t.cell(10, 78).ch == "\u25c4", "row 10 marked")
        check_eq(t.attrs(10, 1, 78), [T_CURRENT] * 78, "marked current line colours", t)
        t.click(20, 10)
        t.wait_for(lambda: t.cell(10, 1).ch == " " and t.cell(10, 78).ch == " ", "row 10 unmarked")
        # Holding the button on a label repeats its command until it is released.
        t.press(5, 24)
        t.wait_for(lambda: current_rows(t) and shown_line(t, current_rows(t)[0]) >= 14,
                   "held ↓=runter moves on")
        t.release(5, 24)
        t.wait_quiet(0.4)
        held = shown_line(t, current_rows(t)[0])
        t.wait_quiet(0.4)
        check_eq(shown_line(t, current_rows(t)[0]), held, "bar after the release", t)
        # The ESC=Ende label quits.
        t.click(65, 24)
        check_eq(t.wait_exit(), 0, "exit status")


def type_pattern(t, text):
    """Types a pattern into the search field: the first character alone (the field's first-key
    rule clears the old pattern when it arrives), then the rest."""
    t.wait_text(12, 27, "Textmuster:")
    t.send(text[0])
    t.wait_text(13, 26, text[0] + " ")
    t.send(text[1:])
    t.wait_text(13, 26, text)


@test
def search_found_again_and_not_found(ctx):
    with ctx.start() as t:
        wait_ready(t)
        t.key("f2")
        t.wait_text(12, 25, "\u250c")  # window frame
        check_eq(t.text(25, 34, 46), "ESC=Abbrechen", "prompt legend", t)
        type_pattern(t, "omega")
        bells = t.screen.bells
        t.key("enter")
        wait_current(t, 57)
        t.wait_for(lambda: t.screen.bells > bells, "the found line's tone as the terminal bell")
        t.wait_for(lambda: t.text(24) == legend_row(24)[0], "legend back")
        t.key("f5")                          # again, from the next line
        wait_current(t, 88)
        t.key("f2")
        type_pattern(t, "nirgends")
        t.key("enter")
        t.wait_text(13, 33, "SUCHE BEENDET")
        check_eq(t.attrs(13, 33, 45), [T_DIALOG] * 13, "end box colours", t)
        check_eq(t.text(25).strip(), "-  Taste  -", "end box legend", t)
        t.key("x")
        t.wait_for(lambda: t.text(13, 33, 45) != "SUCHE BEENDET", "end box closed")
        wait_current(t, 100, row=23)
        check_legend(t)
        check_eq(harness.audit_output(bytes(t.raw), allow_bell=True), [], "terminal output")
        t.key("esc")
        check_eq(t.wait_exit(), 0, "exit status")


@test
def clicks_on_a_box_that_waits_for_a_key_do_nothing(ctx):
    with ctx.start() as t:
        wait_ready(t)
        # The info box: a click on a page row, then the key that closes it.
        t.key("f1")
        t.wait_text(25, 36, "-  Taste  -")
        t.click(20, 10)
        t.wait_quiet(0.2)
        t.key("x")
        t.wait_for(lambda: t.text(24) == legend_row(24)[0], "legend back after the info box")
        t.wait_quiet(0.4)
        wait_current(t, 1, row=3)
        # The end box of a search without a match: a click on a label, then the key.
        t.key("f2")
        type_pattern(t, "nirgends")
        t.key("enter")
        t.wait_text(13, 33, "SUCHE BEENDET")
        t.click(38, 24)                      # POS1=Textanf.
        t.wait_quiet(0.2)
        t.key("x")
        t.wait_for(lambda: t.text(24) == legend_row(24)[0], "legend back after the end box")
        t.wait_quiet(0.4)
        wait_current(t, 100, row=23)
        t.key("esc")
        check_eq(t.wait_exit(), 0, "exit status")


@test
def umlaut_typed_in_the_search_field_finds_upper_case(ctx):
    with ctx.start() as t:
        wait_ready(t)
        t.key("s")
        type_pattern(t, "ärger")
        t.key("enter")
        wait_current(t, 73)
        check_eq(t.text(current_rows(t)[0], 2, 23), "Line 073 ÄRGER im Büro", "found line", t)
        t.key("esc")
        t.wait_exit()


def mark_line_2_and_open_the_print_dialog(t):
    wait_ready(t)
    t.key("down")
    wait_current(t, 2)
    t.key("space")                       # mark line 2
    wait_current(t, 3)
    t.key("f9")
    t.wait_text(11, 25, "Soll Text ausgedruckt werden ?")


@test
def print_dialog_sends_exact_bytes_to_the_file_sink(ctx):
    sink = os.path.join(ctx.tmp, "lpt1.out")
    with ctx.start(extra_env={"VPC_LPT1": sink}) as t:
        mark_line_2_and_open_the_print_dialog(t)
        check_eq(t.text(13, 17, 62), " Abbrechen ▄" + "   " + " Nur mark. Text ▄" + "   " + " Komplett ▄",
                 "buttons", t)
        check_eq(t.text(13, 18, 18), "A", "hot letter", t)
        check_eq(t.cell(13, 18).attr, 0x20, "hot letter colour", t)
        check_eq(t.cell(13, 20).attr, 0x2E, "button colour", t)
        t.key("m")                           # only the marked text
        t.wait_for(lambda: t.text(24) == legend_row(24)[0], "dialog closed")
        t.key("f9")
        t.wait_text(11, 25, "Soll Text ausgedruckt werden ?")
        t.click(55, 13)                      # the Komplett button
        t.wait_for(lambda: t.text(24) == legend_row(24)[0], "dialog closed")
        wait_current(t, 3)
        check_eq(t.cell(4, 1).ch, "\u25ba", "line 2 still marked", t)
        t.key("esc")
        check_eq(t.wait_exit(), 0, "exit status")
    marked = b" " + display_line(source_line(2))[1:77] + b" " + b"\r\n"
    complete = b"".join((marked if n == 2 else display_line(source_line(n)) + b"\r\n")
                        for n in range(1, 101))
    with open(sink, "rb") as f:
        got = f.read()
    check_eq(got[:len(marked)], marked, "marked-text print")
    check_eq(got[len(marked):], complete, "complete-text print")


@test
def printing_to_a_fifo_without_reader_restarts_at_once(ctx):
    # A FIFO that nobody reads is a printer that is off: a time-out, so the restart (the file
    # read again, the marks gone), never a wait for a reader.
    sink = os.path.join(ctx.tmp, "lpt1.fifo")
    os.mkfifo(sink)
    with ctx.start(extra_env={"VPC_LPT1": sink}) as t:
        mark_line_2_and_open_the_print_dialog(t)
        t.key("k")
        t.wait_for(lambda: t.text(24) == legend_row(24)[0] and t.cell(4, 1).ch != "\u25ba",
                   "the restart after the printer time-out", timeout=5.0)
        wait_current(t, 1)
        t.key("esc")
        check_eq(t.wait_exit(), 0, "exit status")


@test
def printing_to_a_slow_sink_shows_its_window_before_the_first_byte(ctx):
    # A printer program that takes nothing until it is told to: the viewer blocks on the first
    # bytes that do not fit the pipe, and the terminal must already show the printing window.
    path = os.path.join(ctx.tmp, "LONG.TXT")
    with open(path, "wb") as f:
        f.write(b"".join(b"Line %04d alpha beta gamma\r\n" % n for n in range(1, 5001)))
    go, sink = os.path.join(ctx.tmp, "go"), os.path.join(ctx.tmp, "slow.out")
    reader = os.path.join(ctx.tmp, "slow-printer")
    with open(reader, "w") as f:
        f.write("#!%s\nimport os, sys, time\n"
                "while not os.path.exists(%r):\n    time.sleep(0.05)\n"
                "open(%r, 'wb').write(sys.stdin.buffer.read())\n" % (sys.executable, go, sink))
    os.chmod(reader, 0o755)
    with ctx.start(path=path, extra_env={"VPC_LPT1": "|" + reader}) as t:
        wait_ready(t, 5000)
        t.key("f9")
        t.wait_text(11, 25, "Soll Text ausgedruckt werden ?")
        t.key("k")
        t.wait_text(12, 31, "TEXT WIRD GEDRUCKT", timeout=10)
        check_eq(t.text(13, 16, 62), " " * 47, "the buttons' row while printing", t)
        check(not os.path.exists(sink), "the printer took bytes before it was told to")
        with open(go, "w"):
            pass
        t.wait_for(lambda: t.text(24) == legend_row(24)[0], "dialog closed", timeout=60)
        t.key("esc")
        check_eq(t.wait_exit(), 0, "exit status")
    with open(sink, "rb") as f:
        check_eq(len(f.read()), 5000 * 80, "bytes printed")


@test
def quit_and_signals_restore_the_terminal(ctx):
    line_flags = harness.termios.ICANON | harness.termios.ECHO | harness.termios.ISIG
    ways_out = [("Esc", lambda t: t.key("esc"))]
    # Each signal restores the terminal and then ends the program as the signal would.
    fatal = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGSEGV,
             signal.SIGABRT)
    ways_out += [(sig.name, lambda t, sig=sig: os.kill(t.pid, sig)) for sig in fatal]
    resource.setrlimit(resource.RLIMIT_CORE, (0, resource.getrlimit(resource.RLIMIT_CORE)[1]))
    for name, leave in ways_out:
        with ctx.start() as t:
            wait_ready(t)
            modes = dict(t.screen.private_modes)
            check(modes.get(1049) is True, "alternate screen on while running: %s" % modes)
            check(modes.get(1000) and modes.get(1006), "mouse reports on while running: %s" % modes)
            check(modes.get(7) is False, "autowrap off while running: %s" % modes)
            check(t.termios_now()[3] & line_flags == 0, "raw mode while running")
            check(t.termios_now()[0] & harness.termios.IXON == 0, "Ctrl+S and Ctrl+Q reach the program")
            leave(t)
            status = t.wait_exit()
            check_eq(status, 0 if name == "Esc" else -getattr(signal, name), "%s: exit status" % name)
            modes = t.screen.private_modes
            for m in (1000, 1002, 1003, 1006, 1049):
                check(not modes.get(m), "%s: mode %d still on after the end: %s" % (name, m, t.screen.mode_log))
            check(modes.get(25) is True, "%s: cursor shown after the end: %s" % (name, t.screen.mode_log))
            check(modes.get(7) is True, "%s: autowrap back after the end: %s" % (name, t.screen.mode_log))
            check_eq(t.termios_now()[3] & line_flags, t.initial_termios[3] & line_flags,
                     "%s: terminal line mode after the end" % name)
            check_eq(harness.audit_output(bytes(t.raw)), [], "%s: terminal output" % name)


@test
def start_up_messages_stay_readable_after_the_end(ctx):
    # The early endings: their message is written again once the main screen is back.
    for args, message in ((("MISSING.TXT",), "Datei nicht gefunden!"),
                          ((), "This program requires VORELDA.")):
        with Term([os.path.join(ctx.bin, "pagora"), *args], env={"PATH": "/usr/bin:/bin"},
                  cwd=ctx.tmp) as t:
            check_eq(t.wait_exit(), 1, "exit status")
            raw = bytes(t.raw)
            after = raw[raw.rfind(b"\x1b[?1049l"):].decode("utf-8", "replace")
            check(message in after, "%r after the main screen is back: %r" % (message, after))
            check_eq(harness.audit_output(raw), [], "terminal output")
            # The terminal's answers to the start-up questions were taken by the program, not
            # left for the shell that reads the terminal next (nor echoed by it).
            time.sleep(0.2)
            left = termios.tcgetattr(t.slave)
            left[3] &= ~(termios.ICANON | termios.ECHO)
            left[6][termios.VMIN], left[6][termios.VTIME] = 0, 0
            termios.tcsetattr(t.slave, termios.TCSANOW, left)
            unread = os.read(t.slave, 4096)
            check_eq(unread, b"", "input left for the shell")
            check("[?" not in "".join(t.text(r) for r in range(1, 26)), "answers echoed on the screen")


@test
def small_terminal_then_resize_and_suspend_then_resume(ctx):
    with ctx.start(rows=20, honour_resize=False) as t:
        t.wait_for(lambda: "80x25" in t.text(20), "a notice of the size needed on the last row")
        check_eq(t.resizes[:1], [(25, 80)], "size asked for", t)
        check_eq(t.text(1, 1, 15), "  PAGORA V. 1.0", "what fits is shown", t)
        t.resize(25, 80)
        # The title was already shown before: the rows that were missing come with the repaint.
        t.wait_for(lambda: t.text(25) == legend_row(25)[0], "the legend after the resize")
        check_legend(t)
        # Ctrl+Z from the shell: the terminal is given back, and taken again with a repaint.
        os.kill(t.pid, signal.SIGTSTP)
        t.wait_for(lambda: t.screen.private_modes.get(1049) is False, "main screen back on SIGTSTP")
        check(not t.screen.private_modes.get(1000), "mouse off while stopped: %s" % t.screen.mode_log)
        mark = len(t.raw)
        os.kill(t.pid, signal.SIGCONT)
        t.wait_for(lambda: t.screen.private_modes.get(1049) is True, "alternate screen again on SIGCONT")
        t.wait_for(lambda: len(t.raw) - mark > 2000 and t.text(25) == legend_row(25)[0],
                   "a full repaint after SIGCONT")
        check_legend(t)
        t.key("down")
        wait_current(t, 2, row=4)
        t.key("esc")
        check_eq(t.wait_exit(), 0, "exit status")


@test
def hostile_bytes_are_shown_as_glyphs(ctx):
    # Escape sequences, an OSC title, bells, CR, and every byte 0 to 255 (CR and Ctrl-Z aside,
    # which end lines and the text), a few per line.
    lines = [b"ESC[2J\x1b[2J here", b"OSC\x1b]0;gotcha\x07 title", b"bells \x07\x07\x07",
             b"CSI C1 \x9b31m \x9d tail", b"mouse \x1b[?1000l off"]
    every = bytes(b for b in range(256) if b not in (13, 26))
    lines += [every[i:i + 60] for i in range(0, len(every), 60)]
    lines.append(b"split at CR\rsecond half")
    path = os.path.join(ctx.tmp, "HOSTILE.TXT")
    with open(path, "wb") as f:
        f.write(b"\r\n".join(lines) + b"\r\n")
    expected = []
    for line in lines:
        expected += line.split(b"\r")
    with ctx.start(path=path) as t:
        t.wait_text(1, 34, "Zeile: 1 / 21 ")
        for i, data in enumerate(expected):
            check_eq(t.text(3 + i, 1, 78), glyphs(display_line(data)), "row %d" % (3 + i), t)
        check_eq(t.screen.title, "", "terminal title")
        check_eq(t.screen.bells, 0, "bells")
        check_eq(harness.audit_output(bytes(t.raw)), [], "terminal output")
        t.key("esc")
        t.wait_exit()


@test
def long_search_sends_at_most_sixty_frames_a_second(ctx):
    # The search shows every line it examines; the terminal gets at most 60 frames a second of
    # them (a read of the pseudo-terminal takes at least one frame), and the end box at once.
    path = os.path.join(ctx.tmp, "LONG.TXT")
    with open(path, "wb") as f:
        f.write(b"".join(b"Line %04d alpha beta gamma\r\n" % n for n in range(1, 5001)))
    with ctx.start(path=path) as t:
        wait_ready(t, 5000)
        t.key("f2")
        type_pattern(t, "nirgends")
        first = len(t.chunks)
        t.key("enter")
        t.wait_text(13, 33, "SUCHE BEENDET", timeout=60)
        times = [when for when, _ in t.chunks[first:]]
        busiest = max(bisect.bisect_right(times, x + 1.0) - i for i, x in enumerate(times))
        print("     busiest second: %d reads in %d over %.2f s" % (busiest, len(times), times[-1] - times[0]))
        # 60 frames fit a second 61 times over its two ends, and the box's own frame comes at
        # once; the margin keeps a pseudo-terminal that splits a read from failing the run,
        # while a writer without a limit sends hundreds.
        check(busiest <= 70, "%d reads of the terminal in one second" % busiest)
        t.key("x")
        t.key("esc")
        t.wait_exit()


@test
def idle_viewer_uses_almost_no_cpu(ctx):
    with ctx.start() as t:
        wait_ready(t)
        t.wait_quiet(0.3)
        before, t0 = t.cpu_seconds(), time.monotonic()
        time.sleep(3.0)  # the measuring window itself, not a wait for the screen
        used = (t.cpu_seconds() - before) / (time.monotonic() - t0)
        print("     idle CPU: %.2f%% of a core" % (used * 100))
        check(used < 0.01, "idle viewer used %.1f%% of a core" % (used * 100))
        t.key("esc")
        t.wait_exit()


if __name__ == "__main__":
    ctx_holder = {}

    def make(args):
        ctx_holder["ctx"] = Ctx(args)
        return ctx_holder["ctx"]
    status = harness.main(setup=make)
    if "ctx" in ctx_holder:
        shutil.rmtree(ctx_holder["ctx"].tmp, ignore_errors=True)
    sys.exit(status)
