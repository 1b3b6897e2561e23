"""Answers to the terminal host's start-up questions that come late (a slow line) are not keys:
PAGORA, whose Esc ends it, still runs after a late kitty graphics answer (which begins with Esc)
and a late device attributes answer, and its screen is whole; an archiver that ZEMBRA runs
meanwhile reads only the keys typed, never the answers."""
import os
import shutil
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import harness  # noqa: E402
import test_zembra  # noqa: E402

BIN = os.environ["VPC_TEST_BIN"]
SOURCE = os.environ["VPC_SOURCE_DIR"]
LATE_ANSWERS = b"\x1b_Gi=31;OK\x1b\\\x1b_Gi=32,r=1;OK\x1b\\\x1b[6;20;10t\x1b[4;500;800t\x1b[?62;4;22c"


class ZembraCtx:
    bin = BIN


def archiver_reads_no_answers():
    """The run screen began as cells (no answer in time); the late answers offer kitty graphics,
    so the screen goes on as a kitty image, and the archiver reads only what was typed."""
    tmp = test_zembra.scratch_run(ZembraCtx, test_zembra.FAKE_ARCHIVER)
    log = os.path.join(tmp, "log")

    def logged(text):
        return os.path.exists(log) and text in open(log).read()
    try:
        env = {"PATH": "/usr/bin:/bin", "HOME": tmp, "VPC_DRIVE_C": tmp, "FAKE_LOG": log}
        argv = [os.path.join(tmp, "PROG", "zembra"), "DATA", "C:\\ARC\\"]
        with harness.Term(argv, env=env, cwd=os.path.join(tmp, "WORK")) as t:
            t.wait_text(6, 1, "Adding file  1 / 1", timeout=15)   # the archiver waits for a key
            harness.check(b"\x1b_Ga=T," not in bytes(t.raw), "no kitty image before the answers")
            # The answers come late and split in two, as a slow line may deliver them.
            t.send(LATE_ANSWERS[:-6])
            time.sleep(0.05)
            t.send(LATE_ANSWERS[-6:] + b"r1\r")
            t.wait_for(lambda: logged("arj [t]"), "the archive test", timeout=15)   # it waits for a key
            harness.check(b"\x1b_Ga=T," in bytes(t.raw), "the screen as a kitty image after the answers")
            t.send("done\r")
            t.wait_exit(15)
        with open(log) as f:
            keys = [line for line in f.read().splitlines() if line.startswith("key")]
        harness.check_eq(keys, ["key [r1]", "key [done]"], "what the archiver read")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    # This terminal answers nothing by itself; the test sends the answers late.
    harness.PcScreen.write_process_input = lambda self, data: None
    env = {"PATH": "/usr/bin:/bin", "HOME": "/tmp"}
    # The sample is named from the checkout: PAGORA's command line ends a name at a blank.
    with harness.Term([os.path.join(BIN, "pagora"), os.path.join("samples", "notes.txt")], env=env,
                      cwd=SOURCE) as t:
        t.wait_for(lambda: "Zeile: 1 /" in t.text(1), "PAGORA's start-up screen", timeout=20)
        t.wait_quiet(0.3)
        before = t.dump(False)
        t.send(LATE_ANSWERS)
        time.sleep(1.0)
        assert t.status is None, "PAGORA ended on the late answers (status %s)" % t.status
        harness.check_eq(t.dump(False), before, "the screen after the late answers")
        t.key("esc")
        harness.check_eq(t.wait_exit(10), 0, "PAGORA's status after Esc")
    archiver_reads_no_answers()
    print("2 passed, 0 failed")


if __name__ == "__main__":
    main()
