#!/usr/bin/env python3
# The terminal's conventions with the real viewer in a pseudo-terminal: a terminal without
# cursor addressing gets one line and status 1; a Latin-1 terminal gets the screen in its own
# bytes and its typed ä reaches the search; a 40-column terminal shows the size needed.
import os
import pty
import select
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from linuxrun import BIN, check, run_cases  # noqa: E402
from harness import Term  # noqa: E402


def run_on_pty(argv, env, timeout=10):
    """Runs a program with a pseudo-terminal as its terminal; gives (status, all it wrote)."""
    pid, fd = pty.fork()
    if pid == 0:
        try:
            os.execve(argv[0], argv, env)
        finally:
            os._exit(127)
    out, deadline = b"", time.monotonic() + timeout
    while time.monotonic() < deadline:
        if select.select([fd], [], [], 0.1)[0]:
            try:
                data = os.read(fd, 65536)
            except OSError:
                break
            if not data:
                break
            out += data
    else:
        os.kill(pid, 9)
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return os.waitstatus_to_exitcode(status), out


def text_file(folder):
    path = os.path.join(folder, "text.txt")
    with open(path, "wb") as f:
        f.write("Zeile eins\r\nÄrger im Büro\r\n═══\r\n".encode("cp437"))
    return path


def without_cursor_addressing():
    with tempfile.TemporaryDirectory() as d:
        path = text_file(d)
        for term in ("dumb", None, ""):
            env = {"PATH": "/usr/bin:/bin"}
            if term is not None:
                env["TERM"] = term
            status, out = run_on_pty([os.path.join(BIN, "pagora"), path], env)
            lines = out.decode("utf-8", "replace").strip().splitlines()
            check(status == 1, "TERM=%r: status %d" % (term, status))
            check(len(lines) == 1 and "cannot place the cursor" in lines[0], "TERM=%r: %r" % (term, out))
            check(b"\x1b" not in out, "TERM=%r: escapes written: %r" % (term, out))


def latin1_terminal():
    with tempfile.TemporaryDirectory() as d:
        locales = os.path.join(d, "locales")
        os.makedirs(locales)
        p = subprocess.run(["localedef", "-i", "de_DE", "-f", "ISO-8859-1", os.path.join(locales, "de_DE.ISO-8859-1")],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        check(p.returncode in (0, 1) and os.path.isdir(os.path.join(locales, "de_DE.ISO-8859-1")),
              "localedef (package locales): %s" % p.stdout.decode(errors="replace"))
        path = text_file(d)
        env = {"LOCPATH": locales, "LC_ALL": "de_DE.ISO-8859-1", "LANG": "de_DE.ISO-8859-1"}
        with Term([os.path.join(BIN, "pagora"), path], extra_env=env, cwd=d) as t:
            t.wait_for(lambda: b"rger im B\xfcro" in bytes(t.raw), "Latin-1 bytes of the text")
            check(b"\xc3" not in bytes(t.raw) and b"\xe2" not in bytes(t.raw), "UTF-8 written: %r" % bytes(t.raw)[-400:])
            check(b"\xc4rger" in bytes(t.raw), "Ä as its Latin-1 byte")
            t.key("f2")
            t.wait_for(lambda: b"Textmuster:" in bytes(t.raw), "search field")
            t.wait_quiet()
            t.send(b"\xe4rger")             # ä typed on the Latin-1 terminal
            t.key("enter")
            t.wait_for(lambda: "Zeile: 2 / 21" in t.text(1), "the line with Ärger found")
            t.key("esc")
            t.wait_exit()


def forty_columns():
    with tempfile.TemporaryDirectory() as d:
        path = text_file(d)
        with Term([os.path.join(BIN, "pagora"), path], cwd=d, rows=25, cols=40, honour_resize=False) as t:
            t.wait_for(lambda: t.text(25, 1, 40).strip().startswith("80x25 needed"), "the size needed on the last row")
            check("terminal is 40x25" in t.text(25, 1, 40), "notice: %r" % t.text(25, 1, 40))
            t.key("esc")
            t.wait_exit()


if __name__ == "__main__":
    sys.exit(run_cases([
        ("a terminal without cursor addressing gets one line and status 1", without_cursor_addressing),
        ("a Latin-1 terminal shows its glyphs and its typed umlaut is found", latin1_terminal),
        ("a 40-column terminal names the size needed", forty_columns),
    ]))
