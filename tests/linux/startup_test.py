#!/usr/bin/env python3
# The real programs started as a shell starts them: exit statuses of the start-up messages and
# of a normal end, and command lines longer than the DOS command tail.
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from linuxrun import BIN, check, run_cases  # noqa: E402


def dump(program, args, cwd, env=None, stdin=None):
    """Runs a program under VPC_HOST=dump; gives (status, screen text)."""
    e = {"PATH": "/usr/bin:/bin", "VPC_HOST": "dump"}
    e.update(env or {})
    p = subprocess.run([os.path.join(BIN, program), *args], cwd=cwd, env=e, stdin=stdin or subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
    return p.returncode, p.stdout.decode("utf-8", "replace")


def exit_statuses():
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, "long.txt"), "w") as f:
            f.write("".join("line %d\r\n" % i for i in range(5001)))
        with open(os.path.join(d, "short.txt"), "w") as f:
            f.write("one\r\n")
        for program, args, message, want in (
                ("pagora", [], "This program requires VORELDA.", 1),
                ("pagora", ["missing.txt"], "Datei nicht gefunden!", 1),
                ("pagora", ["long.txt"], "Die Datei ist zu lang !", 1),
                ("zembra", [], "This program requires VORELDA.", 1),
                ("pagora", ["short.txt"], "PAGORA", 0)):  # waits for a key: a normal end
            status, screen = dump(program, args, d)
            check(message in screen, "%s %s: %r not shown:\n%s" % (program, args, message, screen))
            check(status == want, "%s %s: status %d, not %d" % (program, args, status, want))


def long_path():
    with tempfile.TemporaryDirectory() as d:
        folder = d
        while len(folder) < 290:
            folder = os.path.join(folder, "f" * 40)
        os.makedirs(folder)
        path = os.path.join(folder, "Notes.txt")
        check(len(path) >= 300, "path of %d characters" % len(path))
        with open(path, "w") as f:
            f.write("".join("row %d\r\n" % i for i in range(1, 41)))
        status, screen = dump("pagora", [path, "x", "10"], d)
        check(status == 0 and "row 11" in screen and "Zeile: 11 / 40" in screen,
              "status %d, screen:\n%s" % (status, screen))


def line_too_long_for_the_environment():
    with tempfile.TemporaryDirectory() as d:
        status, screen = dump("pagora", ["x" * 40000], d)
        check(status == 1, "status %d" % status)
        check("Command line too long" in screen and "nicht gefunden" not in screen, screen)


if __name__ == "__main__":
    sys.exit(run_cases([
        ("start-up messages end with status 1, a normal end with 0", exit_statuses),
        ("a 300-character path reaches the viewer", long_path),
        ("a line too long for the environment is refused, not cut", line_too_long_for_the_environment),
    ]))
