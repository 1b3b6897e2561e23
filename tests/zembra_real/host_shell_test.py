#!/usr/bin/env python3
# The stand-in host shell never packs a folder it was not given: the demo works on a scratch
# copy of the sample files (removed at the end) whatever the current folder is, and without a
# SOURCE folder the host shell says so and starts nothing; a long folder it hands over gets a
# drive letter of its own.
import os
import re
import shlex
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from realrun import HOST_SHELL, SOURCE_DIR, TEST_BIN, check, run, run_cases  # noqa: E402

SAMPLES = os.path.join(SOURCE_DIR, "samples", "archive-demo")


def snapshot(folder):
    """Every file below `folder` with its bytes."""
    out = {}
    for top, _, names in os.walk(folder):
        for n in names:
            with open(os.path.join(top, n), "rb") as f:
                out[os.path.relpath(os.path.join(top, n), folder)] = f.read()
    return out


def in_a_checkout(options, then):
    """Runs the host shell with `options` from a folder that looks like a checkout, with a fresh
    TMPDIR, and hands (status, output, checkout, tmpdir) to `then`."""
    top = tempfile.mkdtemp(prefix="zreal-hostshell-")
    try:
        checkout, tmp = os.path.join(top, "checkout"), os.path.join(top, "tmp")
        os.makedirs(tmp)
        os.makedirs(os.path.join(checkout, "scripts"))
        for name in ("CMakeLists.txt", "README.md"):
            shutil.copy(os.path.join(SOURCE_DIR, name), checkout)
        env = {k: v for k, v in os.environ.items() if not k.startswith("VPC_DRIVE_")}
        env.update({"VPC_HOST": "dump", "TMPDIR": tmp})
        argv = [HOST_SHELL, "--zembra", os.path.join(TEST_BIN, "zembra"), *options]
        before = snapshot(checkout)
        status, out = run(argv, checkout, env)
        check(snapshot(checkout) == before, f"the current folder changed: {sorted(snapshot(checkout))}\n{out}")
        then(status, out, tmp)
    finally:
        shutil.rmtree(top, ignore_errors=True)


def demo_move():
    samples = snapshot(SAMPLES)

    def then(status, out, tmp):
        check(status == 0, f"the demo ended with {status}:\n{out}")
        for name in ("budget.csv", "letter.doc", "readme.txt"):
            check(name in out, f"the listing lacks {name}:\n{out}")
        check(not os.listdir(tmp), f"the scratch folder stays: {os.listdir(tmp)}")
    in_a_checkout(["--demo", "--op", "move"], then)
    check(snapshot(SAMPLES) == samples, "the bundled sample files changed")


def demo_with_names():
    def then(status, out, tmp):
        check(status == 0, f"the demo ended with {status}:\n{out}")
        check("readme.txt" in out and "budget.csv" not in out, f"the listing is not of readme.txt alone:\n{out}")
    in_a_checkout(["--demo", "--archiver", "lha", "--op", "move", "readme.txt"], then)


def no_source():
    def then(status, out, tmp):
        check(status == 2, f"ended with {status}:\n{out}")
        check("name the SOURCE folder" in out, f"no clear message:\n{out}")
        check("ZEMBRA" not in out, f"ZEMBRA was started:\n{out}")
    in_a_checkout(["--op", "move"], then)


def write_only_names_the_drive_of_a_long_folder():
    top = tempfile.mkdtemp(prefix="zreal-hostshell-")
    try:
        into = os.path.join(top, "a folder with blanks", "x" * 40)
        os.makedirs(into)
        env = {k: v for k, v in os.environ.items() if not k.startswith("VPC_DRIVE_")}
        status, out = run([HOST_SHELL, "--zembra", os.path.join(TEST_BIN, "zembra"), "--write-only",
                           "--into", into, top], top, env)
        check(status == 0, f"ended with {status}:\n{out}")
        given = re.search(r"VPC_DRIVE_([A-Z])=%s " % re.escape(shlex.quote(into)), out)
        check(given and out.rstrip().endswith(" DEMO %s:\\" % given.group(1)),
              f"the command line does not name the drive it needs:\n{out}")
        with open(os.path.join(into, "@@_@@.tmp"), "rb") as f:
            items = f.read().split(b"\r\n")
        check(items[9] == given.group(1).encode() + b":\\", f"archive folder item {items[9]!r}")
    finally:
        shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(run_cases([
        ("demo move works on a scratch copy", demo_move),
        ("demo with names after the options", demo_with_names),
        ("no SOURCE folder: a message, nothing packed", no_source),
        ("--write-only names the drive of a long folder", write_only_names_the_drive_of_a_long_folder),
    ]))
