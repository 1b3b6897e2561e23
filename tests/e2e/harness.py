# Pseudo-terminal harness for the end-to-end tests and benchmarks: runs a program in a pty at
# 80x25, keeps an emulated screen with the real 16 PC colours, records every byte, sends keys.
import codecs
import fcntl
import os
import re
import select
import signal
import struct
import sys
import termios
import threading
import time
import traceback

import pyte

ROWS, COLS = 25, 80

# Keys as an xterm sends them.
KEYS = {
    "up": b"\x1b[A", "down": b"\x1b[B", "right": b"\x1b[C", "left": b"\x1b[D",
    "home": b"\x1b[H", "end": b"\x1b[F", "pgup": b"\x1b[5~", "pgdn": b"\x1b[6~",
    "f1": b"\x1bOP", "f2": b"\x1bOQ", "f3": b"\x1bOR", "f4": b"\x1bOS",
    "f5": b"\x1b[15~", "f9": b"\x1b[20~", "esc": b"\x1b", "enter": b"\r",
    "space": b" ", "backspace": b"\x7f", "tab": b"\t",
}

# ANSI colour index of a PC colour and back: blue and red swap places (bits 0 and 2).
def ansi_to_pc(n):
    return (n & 0b1010) | ((n & 1) << 2) | ((n >> 2) & 1)

VGA_RGB = [0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
           0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF]

# The glyph of every code-page-437 byte as the terminal should show it.
_LOW = ("\u0020\u263A\u263B\u2665\u2666\u2663\u2660\u2022\u25D8\u25CB\u25D9\u2642\u2640\u266A"
        "\u266B\u263C\u25BA\u25C4\u2195\u203C\u00B6\u00A7\u25AC\u21A8\u2191\u2193\u2192\u2190"
        "\u221F\u2194\u25B2\u25BC")
CP437 = [(_LOW[b] if b < 32 else "\u2302" if b == 0x7F else bytes([b]).decode("cp437"))
         for b in range(256)]


def glyphs(data):
    """The terminal text that shows the code-page-437 bytes `data`."""
    return "".join(CP437[b] for b in data)


class PcScreen(pyte.Screen):
    """A pyte screen that keeps the real 16-colour indexes and erases whole rows.

    pyte 0.8.0 names SGR 90-97/100-107 like 30-37/40-47 (and sets bold), drops blink, and its
    erase-in-display only recolours cells written before; all three are done here instead.
    """

    def __init__(self, cols, rows):
        super().__init__(cols, rows)
        self.sgr_seen = set()     # every SGR parameter used (to catch bold or blink)
        self.private_modes = {}   # private mode -> True (set) / False (reset), last state
        self.mode_log = []        # (mode, on) in the order received
        self.bells = 0
        self.reply = None         # callable for answers to the program (device reports)
        self._fg = None
        self._bg = None
        self._blink = False

    def select_graphic_rendition(self, *attrs, **kwargs):
        if kwargs.get("private"):
            return
        params = list(attrs) or [0]
        bold, reverse = self.cursor.attrs.bold, self.cursor.attrs.reverse
        i = 0
        while i < len(params):
            p = params[i]
            self.sgr_seen.add(p)
            if p == 0:
                self._fg = self._bg = None
                bold = reverse = self._blink = False
            elif p == 1:
                bold = True
            elif p == 5:
                self._blink = True
            elif p == 7:
                reverse = True
            elif p == 22:
                bold = False
            elif p == 25:
                self._blink = False
            elif p == 27:
                reverse = False
            elif 30 <= p <= 37:
                self._fg = p - 30
            elif p == 39:
                self._fg = None
            elif 40 <= p <= 47:
                self._bg = p - 40
            elif p == 49:
                self._bg = None
            elif 90 <= p <= 97:
                self._fg = p - 90 + 8
            elif 100 <= p <= 107:
                self._bg = p - 100 + 8
            elif p in (38, 48) and i + 1 < len(params):
                value = None
                if params[i + 1] == 5 and i + 2 < len(params):
                    value = params[i + 2] if params[i + 2] < 16 else ("x%d" % params[i + 2])
                    i += 2
                elif params[i + 1] == 2 and i + 4 < len(params):
                    rgb = (params[i + 2] << 16) | (params[i + 3] << 8) | params[i + 4]
                    # Back to the ANSI index of the VGA colour, when it is one.
                    value = ("rgb%06x" % rgb)
                    if rgb in VGA_RGB:
                        pc = VGA_RGB.index(rgb)
                        value = ansi_to_pc(pc)  # the swap is its own inverse
                    i += 4
                if p == 38:
                    self._fg = value
                else:
                    self._bg = value
            i += 1
        self.cursor.attrs = self.cursor.attrs._replace(
            fg="default" if self._fg is None else self._fg,
            bg="default" if self._bg is None else self._bg,
            bold=bold, reverse=reverse, italics=self._blink)

    def erase_in_display(self, how=0, private=False):
        if how == 0:
            rows = range(self.cursor.y + 1, self.lines)
        elif how == 1:
            rows = range(self.cursor.y)
        else:
            rows = range(self.lines)
        self.dirty.update(rows)
        for y in rows:
            line = self.buffer[y]
            for x in range(self.columns):
                line[x] = self.cursor.attrs
        if how in (0, 1):
            self.erase_in_line(how)

    def set_mode(self, *modes, **kwargs):
        if kwargs.get("private"):
            for m in modes:
                self.private_modes[m] = True
                self.mode_log.append((m, True))
        super().set_mode(*modes, **kwargs)

    def reset_mode(self, *modes, **kwargs):
        if kwargs.get("private"):
            for m in modes:
                self.private_modes[m] = False
                self.mode_log.append((m, False))
        super().reset_mode(*modes, **kwargs)

    def bell(self, *args):
        self.bells += 1

    def write_process_input(self, data):
        if self.reply:
            self.reply(data.encode())


class Cell:
    __slots__ = ("ch", "fg", "bg", "bold", "blink", "reverse")

    def __init__(self, char):
        self.ch = char.data or " "
        self.fg = ansi_to_pc(char.fg) if isinstance(char.fg, int) else None
        self.bg = ansi_to_pc(char.bg) if isinstance(char.bg, int) else None
        # PcScreen keeps blink in the italics slot (nothing here uses italics)
        self.bold, self.blink, self.reverse = char.bold, char.italics, char.reverse

    @property
    def attr(self):
        """PC attribute byte (background * 16 + foreground); None for terminal defaults."""
        if self.fg is None or self.bg is None:
            return None
        return self.bg * 16 + self.fg

    def __repr__(self):
        return "Cell(%r, fg=%s, bg=%s)" % (self.ch, self.fg, self.bg)


class TimeoutFailure(AssertionError):
    pass


class Term:
    """One program in a pseudo-terminal, with its screen and everything it wrote."""

    def __init__(self, argv, env=None, cwd=None, rows=ROWS, cols=COLS, extra_env=None,
                 honour_resize=True):
        self.rows, self.cols = rows, cols
        self.honour_resize = honour_resize   # act on CSI 8;rows;cols t as xterm can
        self.resizes = []                    # (rows, cols) asked for
        self._tail = ""
        self.screen = PcScreen(cols, rows)
        self.screen.reply = self.send
        self.stream = pyte.Stream(self.screen)
        self.decoder = codecs.getincrementaldecoder("utf-8")("replace")
        self.raw = bytearray()
        self.chunks = []          # (time, byte count) of every read
        self.lock = threading.Condition()
        self.closed = False
        self.status = None
        self.last_data = time.monotonic()

        if env is None:
            env = {"PATH": "/usr/bin:/bin", "HOME": os.environ.get("HOME", "/root")}
        env = dict(env)
        env.update({"TERM": "xterm-256color", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"})
        if extra_env:
            env.update(extra_env)

        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        self.initial_termios = termios.tcgetattr(self.slave)
        self.start = time.monotonic()
        pid = os.fork()
        if pid == 0:  # child: a session of its own with the pty as controlling terminal
            try:
                os.close(self.master)
                os.setsid()
                fcntl.ioctl(self.slave, termios.TIOCSCTTY, 0)
                for fd in (0, 1, 2):
                    os.dup2(self.slave, fd)
                if self.slave > 2:
                    os.close(self.slave)
                if cwd:
                    os.chdir(cwd)
                os.execve(argv[0], argv, env)
            except BaseException:
                traceback.print_exc()
            os._exit(127)
        self.pid = pid
        self.reader = threading.Thread(target=self._read_loop, daemon=True)
        self.reader.start()

    # ---- output side -------------------------------------------------------------------
    def _read_loop(self):
        while True:
            try:
                r, _, _ = select.select([self.master], [], [], 0.05)
            except (OSError, ValueError):
                break
            if not r:
                if self._reap():
                    # drain what is left, then stop
                    try:
                        while select.select([self.master], [], [], 0)[0]:
                            data = os.read(self.master, 65536)
                            if not data:
                                break
                            self._feed(data)
                    except OSError:
                        pass
                    break
                continue
            try:
                data = os.read(self.master, 65536)
            except OSError:
                break
            if not data:
                break
            self._feed(data)
        with self.lock:
            self.closed = True
            self._reap()
            self.lock.notify_all()

    def _feed(self, data):
        now = time.monotonic()
        with self.lock:
            self.raw += data
            self.chunks.append((now, len(data)))
            self.last_data = now
            text = self.decoder.decode(data)
            self.stream.feed(text)
            # A resize request, possibly split over reads: the terminal takes the new size.
            scan = self._tail + text
            seen = 0
            for m in re.finditer(r"\x1b\[8;(\d+);(\d+)t", scan):
                self.resizes.append((int(m.group(1)), int(m.group(2))))
                seen = m.end()
                if self.honour_resize:
                    self.resize(int(m.group(1)), int(m.group(2)))
            # What may begin a request split over reads; never a request already counted.
            self._tail = scan[max(seen, len(scan) - 16):]
            self.lock.notify_all()

    def resize(self, rows, cols):
        """Gives the terminal a new size; the program gets SIGWINCH from the kernel."""
        with self.lock:
            self.rows, self.cols = rows, cols
            self.screen.resize(rows, cols)
            fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))

    def _reap(self):
        if self.status is not None:
            return True
        try:
            pid, st = os.waitpid(self.pid, os.WNOHANG)
        except ChildProcessError:
            return True
        if pid == 0:
            return False
        self.status = os.waitstatus_to_exitcode(st)
        return True

    # ---- input side --------------------------------------------------------------------
    def send(self, data):
        if isinstance(data, str):
            data = data.encode()
        os.write(self.master, data)

    def key_bytes(self, name):
        """What xterm sends for a key: the cursor keys in SS3 form while the program has
        switched to application cursor keys (private mode 1)."""
        if name not in KEYS:
            return name.encode()
        seq = KEYS[name]
        if self.screen.private_modes.get(1) and name in ("up", "down", "right", "left", "home", "end"):
            seq = b"\x1bO" + seq[-1:]
        return seq

    def key(self, *names):
        self.send(b"".join(self.key_bytes(n) for n in names))

    @staticmethod
    def mouse_bytes(col, row, button=0, kind="press"):
        """SGR mouse report; kind press / release / drag (motion with the button held)."""
        b = button + (32 if kind == "drag" else 0)
        return ("\x1b[<%d;%d;%d%s" % (b, col, row, "m" if kind == "release" else "M")).encode()

    def press(self, col, row, button=0):
        self.send(self.mouse_bytes(col, row, button, "press"))

    def release(self, col, row, button=0):
        self.send(self.mouse_bytes(col, row, button, "release"))

    def click(self, col, row, button=0):
        self.send(self.mouse_bytes(col, row, button, "press") +
                  self.mouse_bytes(col, row, button, "release"))

    # ---- reading the screen --------------------------------------------------------------
    def cell(self, row, col):
        """Cell at (row, col), both from 1."""
        with self.lock:
            return Cell(self.screen.buffer[row - 1][col - 1])

    def text(self, row, c1=1, c2=None):
        c2 = c2 or self.cols
        with self.lock:
            line = self.screen.buffer[row - 1]
            return "".join((line[x].data or " ") for x in range(c1 - 1, c2))

    def attrs(self, row, c1=1, c2=None):
        c2 = c2 or self.cols
        return [self.cell(row, c).attr for c in range(c1, c2 + 1)]

    def dump(self, with_colours=True):
        out = []
        with self.lock:
            for y in range(self.rows):
                line = self.screen.buffer[y]
                text = "".join((line[x].data or " ") for x in range(self.cols))
                out.append("%2d|%s|" % (y + 1, text))
            if with_colours:
                out.append("colours (bg fg as hex attribute per cell, .. = terminal default):")
                for y in range(self.rows):
                    line = self.screen.buffer[y]
                    codes = []
                    for x in range(self.cols):
                        a = Cell(line[x]).attr
                        codes.append(".." if a is None else "%02x" % a)
                    out.append("%2d %s" % (y + 1, "".join(codes)))
            out.append("cursor row %d col %d hidden=%s; modes %s" % (
                self.screen.cursor.y + 1, self.screen.cursor.x + 1, self.screen.cursor.hidden,
                self.screen.private_modes))
        return "\n".join(out)

    # ---- waiting ------------------------------------------------------------------------
    def wait_for(self, predicate, what, timeout=10.0):
        """Waits until predicate() holds; returns the arrival time of the output that made it
        true. Fails with the screen dumped when it does not hold within the timeout."""
        deadline = time.monotonic() + timeout
        with self.lock:
            while True:
                try:
                    ok = predicate()
                except IndexError:
                    ok = False
                if ok:
                    return self.last_data
                left = deadline - time.monotonic()
                if left <= 0:
                    break
                if self.closed:
                    # one last look after the program ended
                    if predicate():
                        return self.last_data
                    break
                self.lock.wait(min(left, 0.05))
        state = "ended with status %s" % self.status if self.closed else "still running"
        raise TimeoutFailure("timed out after %.1f s waiting for: %s (program %s)\n%s" % (
            timeout, what, state, self.dump()))

    def wait_text(self, row, col, text, timeout=10.0):
        return self.wait_for(lambda: self.text(row, col, col + len(text) - 1) == text,
                             "%r at row %d, column %d" % (text, row, col), timeout)

    def wait_quiet(self, quiet=0.15, timeout=5.0):
        """Waits until no output has come for `quiet` seconds (for measuring, not settling)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                idle = time.monotonic() - self.last_data
            if idle >= quiet:
                return
            time.sleep(min(quiet - idle, 0.05) + 0.001)

    def wait_exit(self, timeout=10.0):
        deadline = time.monotonic() + timeout
        with self.lock:
            while not self.closed and time.monotonic() < deadline:
                self.lock.wait(0.05)
        if not self.closed:
            raise TimeoutFailure("program did not end within %.1f s\n%s" % (timeout, self.dump()))
        self.reader.join(1)
        return self.status

    def cpu_seconds(self):
        """CPU time of the program so far: the scheduler's nanosecond figures of all its
        threads where the kernel has them, else user plus system time in clock ticks."""
        try:
            total = 0
            for tid in os.listdir("/proc/%d/task" % self.pid):
                with open("/proc/%d/task/%s/schedstat" % (self.pid, tid)) as f:
                    total += int(f.read().split()[0])
            return total / 1e9
        except (OSError, ValueError, IndexError):
            with open("/proc/%d/stat" % self.pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")  # utime, stime

    def termios_now(self):
        return termios.tcgetattr(self.slave)

    def kill(self):
        if self.status is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            try:
                self.wait_exit(3)
            except TimeoutFailure:
                pass

    def close(self):
        self.kill()
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


# ---- what may reach the terminal --------------------------------------------------------------
HOST_MODES = {7, 25, 1000, 1002, 1003, 1006, 1049}
_CSI = re.compile(r"\x1b\[([0-?]*)([ -/]*)([@-~])")


# What the terminal host asks the terminal at start-up: kitty graphics and its editing of an image
# in place, cell and text area size in pixels, device attributes.
CAPS_QUERY = ("\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b_Ga=t,i=32,s=1,v=1,t=d,f=24,q=2;AAAA\x1b\\"
              "\x1b_Ga=f,r=1,i=32,s=1,v=1,t=d,f=24;AAAA\x1b\\\x1b_Ga=d,d=I,i=32,q=2\x1b\\"
              "\x1b[16t\x1b[14t\x1b[c")


def audit_output(raw, allow_bell=False):
    """Problems in what a program wrote: anything but text and the host's own sequences (cursor
    moves, colours, erasing, its private modes, a resize request, the start-up questions), and
    no raw controls."""
    problems = []
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError as e:
        return ["not UTF-8 at byte %d: %r" % (e.start, raw[max(0, e.start - 10):e.start + 10])]
    i = 0
    n = len(text)
    while i < n:
        ch = text[i]
        o = ord(ch)
        if text.startswith(CAPS_QUERY, i):
            i += len(CAPS_QUERY)
            continue
        if ch == "\x1b":
            m = _CSI.match(text, i)
            if not m:
                problems.append("escape that is not a CSI at %d: %r" % (i, text[i:i + 12]))
                i += 2
                continue
            params, inter, final = m.groups()
            ok = False
            if not inter:
                if final in "HABCDKJ" and re.fullmatch(r"[0-9;]*", params):
                    ok = True
                elif final == "m" and re.fullmatch(r"[0-9;]*", params):
                    ok = True
                elif final in "hl" and params.startswith("?"):
                    modes = params[1:].split(";")
                    ok = all(x.isdigit() and int(x) in HOST_MODES for x in modes)
                elif final == "t" and re.fullmatch(r"8;\d+;\d+", params):
                    ok = True
            if not ok:
                problems.append("unexpected sequence at %d: %r" % (i, m.group(0)))
            i = m.end()
            continue
        if o < 0x20 or o == 0x7F:
            if ch in "\r\b\n" or (ch == "\a" and allow_bell):
                i += 1
                continue
            problems.append("raw control %r at %d (context %r)" % (ch, i, text[max(0, i - 10):i + 10]))
        elif 0x80 <= o <= 0x9F:
            problems.append("C1 control U+%04X at %d" % (o, i))
        i += 1
    return problems


# ---- a small test runner ------------------------------------------------------------------------
_TESTS = []


def test(fn):
    _TESTS.append(fn)
    return fn


def check(cond, message, term=None):
    if not cond:
        raise AssertionError(message + ("\n" + term.dump() if term is not None else ""))


def check_eq(actual, expected, what, term=None):
    if actual != expected:
        raise AssertionError("%s: expected %r, got %r%s" % (
            what, expected, actual, ("\n" + term.dump()) if term is not None else ""))


def main(argv=None, setup=None):
    """Runs the registered tests: --bin <folder of the programs> (relative to the current
    folder or absolute), optional -k <name part> or --case <exact name>; --list names them."""
    import argparse
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin")
    ap.add_argument("-k", default="")
    ap.add_argument("--case", default="")
    ap.add_argument("--list", action="store_true")
    args, _ = ap.parse_known_args(argv)
    if args.list:
        print("\n".join(fn.__name__ for fn in _TESTS))
        return 0
    if not args.bin:
        ap.error("--bin is required")
    # The tests change folders; the programs' folder is taken as it was meant from here.
    args.bin = os.path.abspath(args.bin)
    ctx = setup(args) if setup else args
    passed = failed = 0
    for fn in _TESTS:
        if args.k and args.k not in fn.__name__:
            continue
        if args.case and args.case != fn.__name__:
            continue
        t0 = time.monotonic()
        try:
            fn(ctx)
        except Exception:  # noqa: BLE001 - every failure is reported, then the next test runs
            failed += 1
            print("FAIL %s (%.1f s)" % (fn.__name__, time.monotonic() - t0))
            traceback.print_exc(file=sys.stdout)
        else:
            passed += 1
            print("ok   %s (%.1f s)" % (fn.__name__, time.monotonic() - t0))
        sys.stdout.flush()
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed or not passed else 0
