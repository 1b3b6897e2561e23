#!/usr/bin/env python3
# ZEMBRA's demo in a real terminal: the stand-in host shell packs a scratch copy of the bundled
# sample files through ZEMBRA in a pseudo-terminal, is started again by the hand-back and shows
# the listing of the archive in PAGORA; Esc ends it. Exit status 77 (skipped) without
# python3-pyte.
import os
import re
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
try:
    from harness import Term
except ImportError as e:
    print(f"skipped: {e}")
    sys.exit(77)
from realrun import HOST_SHELL, SOURCE_DIR, TEST_BIN, check, members, run_cases  # noqa: E402

SAMPLES = os.path.join(SOURCE_DIR, "samples", "archive-demo")
SAMPLE_FILES = ["budget.csv", "letter.doc", "readme.txt"]


def sample_tree():
    return sorted(os.path.relpath(os.path.join(top, n), SAMPLES)
                  for top, _, names in os.walk(SAMPLES) for n in names)


def demo(options, made, wanted, test_says):
    """A demo run; `test_says` matches what the archiver's test of the result writes on screen."""
    def case():
        before = sample_tree()
        into = tempfile.mkdtemp(prefix="zreal-demo-")
        try:
            # As scripts/run demo starts it: a scratch copy of the samples, here packed into `into`.
            argv = [HOST_SHELL, "--zembra", os.path.join(TEST_BIN, "zembra"), "--into", into, "--demo", *options]
            with Term(argv, cwd=into, extra_env={"VPC_DRIVE_P": os.path.realpath(TEST_BIN)}) as t:
                t.wait_for(lambda: "ESC=Ende" in t.dump(False), "PAGORA with the listing", timeout=40)
                screen = t.dump(False)
                shown = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", t.raw.decode("utf-8", "replace"))
                check(re.search(test_says, shown), f"the test step did not show {test_says!r}")
                for name in SAMPLE_FILES:
                    check(name in screen.lower(), f"the listing lacks {name}:\n{screen}")
                t.key("esc")
                status = t.wait_exit(10)
                check(status == 0, f"the host shell ended with {status}")
            left = os.listdir(into)
            check([n.upper() for n in left] == [made], f"the archive folder holds {left}, wanted {made}")
            got = members(os.path.join(into, left[0]))
            check(got == wanted, f"members {sorted(got)}, wanted {sorted(wanted)}")
            check(sample_tree() == before, "the bundled sample files changed")
        finally:
            shutil.rmtree(into, ignore_errors=True)
    return case


if __name__ == "__main__":
    flat = set(SAMPLE_FILES)
    sys.exit(run_cases([
        ("demo with ARJ and its test",
         demo(["--archiver", "arj", "--test"], "DEMO.ARJ", flat, r"Testing budget\.csv\s+OK")),
        ("demo with LHA over subfolders with paths",
         demo(["--archiver", "lha", "--recurse", "--paths", "--test"], "DEMO.LZH", flat | {"notes/todo.txt"},
              # The screen goes out as changes to what it showed: the blanks and the dash of the
              # packing line in the same row ("notes/todo.txt  - Frozen") are not sent again.
              r"todo\.txt[\s-]*Tested")),
        ("demo with a self-extracting ZIP",
         demo(["--archiver", "pkzip", "--sfx", "--test"], "DEMO.EXE", flat,
              r"No errors detected in compressed data of \S*DEMO\.exe")),
    ], workers=3))
