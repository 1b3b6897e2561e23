# Shared helpers of the Linux-machine tests: where the built programs are, checks, and a
# runner that prints each failing case and the totals.
import os
import traceback

BIN = os.environ.get("VPC_TEST_BIN", "")
SOURCE = os.environ.get("VPC_SOURCE_DIR", "")
SKIP = 77  # the status CTest reads as a skipped test


class Failure(Exception):
    pass


def check(cond, message):
    if not cond:
        raise Failure(message)


def run_cases(cases):
    failed = 0
    for name, fn in cases:
        try:
            fn()
            print("ok   " + name)
        except Exception as e:  # a failed check or a crash of the case itself
            failed += 1
            print("FAIL " + name + "\n" + (str(e) if isinstance(e, Failure) else traceback.format_exc()))
    print("%d passed, %d failed" % (len(cases) - failed, failed))
    return 1 if failed else 0
