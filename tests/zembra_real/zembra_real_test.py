#!/usr/bin/env python3
# ZEMBRA's whole runs with the real archiver programs, started by the stand-in host shell under
# the dump host: every operation, list and mask mode, paths, the test step and the
# self-extracting result for one archiver family; each archive verified independently.
#   zembra_real_test.py arj|lha|pkzip
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from realrun import (EXT, HOST_SHELL, TEST_BIN, Drive, check, folder_names, host_shell, member_text,  # noqa: E402
                     members, run, run_cases, unpack)

TOP = {"LETTER2.DOC", "Letter1.doc", "README", "letter3.txt"}
DOCS_WITH_PATHS = {"LETTER2.DOC", "Letter1.doc", "sub/Letter4.DOC", "sub/deep/letter5.doc"}
DOCS_FLAT = {"LETTER2.DOC", "Letter1.doc", "Letter4.DOC", "letter5.doc"}


def base(name):
    return name.rsplit("/", 1)[-1]


class Family:
    def __init__(self, name):
        self.name = name
        self.ext = EXT[name]
        # ZEMBRA removes the member cmt.fil from ARJ and ZIP archives, never from LZH ones.
        self.keeps_cmt = name == "lha"

    def archive(self, drive, sfx=False):
        """The archive file made in D:\\ARC, found whatever case the archiver gave it."""
        want = "DEMO" + (".EXE" if sfx else self.ext)
        names = [n for n in os.listdir(drive.arc) if n.upper() == want]
        check(names, f"no {want} in D:\\ARC (holds {folder_names(drive.arc)})")
        return os.path.join(drive.arc, names[0])

    def expect(self, drive, out, wanted, sfx=False, with_cmt=False):
        """The archive holds exactly `wanted`, D:\\ARC holds nothing else, ZEMBRA's input files are
        gone, the work folder is empty and the host shell listed every member."""
        if with_cmt and self.keeps_cmt:
            wanted = wanted | {"cmt.fil"}
        path = self.archive(drive, sfx)
        got = members(path, self.name)
        check(got == wanted, f"members {sorted(got)}, asked for {sorted(wanted)}\n{out}")
        left = folder_names(drive.arc)
        check(left == [os.path.basename(path).upper()], f"D:\\ARC holds {left}")
        check(not os.listdir(drive.tmp), f"D:\\TMP holds {os.listdir(drive.tmp)}")
        listing = out.upper()
        for m in wanted:
            check(base(m).upper() in listing, f"the host shell's listing lacks {m}:\n{out}")
        return path


def cases(f):
    a = ["--archiver", f.name]

    def add_mask_with_test():
        # *.* takes the name without a dot but not the dotfile beside it; originals stay.
        d = Drive(f.name)
        try:
            out = host_shell(d, a + ["--test"])
            f.expect(d, out, TOP, with_cmt=True)
            for n in ("Letter1.doc", "README", ".hidden", "sub/Letter4.DOC"):
                check(os.path.exists(os.path.join(d.work, n)), f"{n} is gone after adding")
        finally:
            d.cleanup()

    def recurse_with_paths():
        d = Drive(f.name)
        try:
            out = host_shell(d, a + ["--recurse", "--paths", "--mask", "letter?.DOC",
                                     "--work-dir", "D:\\TMP\\"])
            f.expect(d, out, DOCS_WITH_PATHS)
        finally:
            d.cleanup()

    def recurse_without_paths():
        d = Drive(f.name)
        try:
            out = host_shell(d, a + ["--recurse", "--mask", "*.doc", "--test"])
            path = f.expect(d, out, DOCS_FLAT)
            check(member_text(path, "letter5.doc") == d.source_text("sub/deep/letter5.doc"),
                  "letter5.doc holds another text")
        finally:
            d.cleanup()

    def move():
        d = Drive(f.name)
        try:
            out = host_shell(d, a + ["--op", "move", "--mask", "*.DOC", "--work-dir", "D:\\TMP\\"])
            path = f.expect(d, out, {"LETTER2.DOC", "Letter1.doc"})
            for n in ("Letter1.doc", "LETTER2.DOC"):
                check(not os.path.exists(os.path.join(d.work, n)), f"{n} stays after moving")
            for n in ("README", "letter3.txt", "sub/Letter4.DOC"):
                check(os.path.exists(os.path.join(d.work, n)), f"{n} was moved too")
            check(member_text(path, "Letter1.doc") == "text of Letter1.doc\n", "Letter1.doc changed")
        finally:
            d.cleanup()

    def freshen_then_update():
        d = Drive(f.name)
        try:
            host_shell(d, a + ["--mask", "*.DOC"])
            # Two seconds later one packed file changes and a new one appears.
            d.write("Letter1.doc", "changed\n", d.t0 + 2)
            d.write("NEW.DOC", "new\n", d.t0 + 10)
            out = host_shell(d, a + ["--op", "freshen", "--mask", "*.doc", "--test"])
            path = f.expect(d, out, {"LETTER2.DOC", "Letter1.doc"})
            check(member_text(path, "Letter1.doc") == "changed\n", "freshen kept the old Letter1.doc")
            check(member_text(path, "LETTER2.DOC") == "text of LETTER2.DOC\n", "LETTER2.DOC changed")
            out = host_shell(d, a + ["--op", "update", "--mask", "*.doc"])
            path = f.expect(d, out, {"LETTER2.DOC", "Letter1.doc", "NEW.DOC"})
            check(member_text(path, "NEW.DOC") == "new\n", "update did not add NEW.DOC")
            check(os.path.exists(os.path.join(d.work, "NEW.DOC")), "update removed NEW.DOC")
        finally:
            d.cleanup()

    def list_mixed_case_and_wildcards():
        # One archiver run per entry, the entries as written by the host.
        d = Drive(f.name)
        try:
            entries = ["letter1.DOC", "SUB\\letter4.doc", "*.TXT", "D:\\WORK\\readme"]
            out = host_shell(d, a + ["--paths", "--test", "--work-dir", "D:\\TMP\\"], entries)
            f.expect(d, out, {"Letter1.doc", "sub/Letter4.DOC", "letter3.txt", "README"})
        finally:
            d.cleanup()

    def entries_like_switches_redirections_and_sets():
        # Moving files named like a redirection, ARJ's and PKZIP's delete and move switches and
        # an ARJ set, and an empty entry, moves those files and nothing else; "victim" keeps its
        # text.
        d = Drive(f.name)
        try:
            for n in (">victim", "<victim", "-d", "-m", "[ab].txt", "a.txt", "b.txt", "victim"):
                d.write(n, f"text of {n}\n", d.t0)
            entries = [">victim", "<victim", "-d", "", "-m", "[ab].txt"]  # "" names no file at all
            out = host_shell(d, a + ["--op", "move"], entries)
            moved = set(entries) - {""} - ({"[ab].txt"} if f.name == "arj" else set())  # arj skips a set
            f.expect(d, out, moved)
            for n in moved:
                check(not os.path.exists(os.path.join(d.work, n)), f"{n} stays after moving")
            check(d.source_text("victim") == "text of victim\n", "victim lost its text")
            left = set(os.listdir(d.work))
            for n in ("a.txt", "b.txt", "victim", "Letter1.doc", "README", "sub"):
                check(n in left, f"{n} was moved too:\n{out}")
        finally:
            d.cleanup()

    def entries_with_blanks_are_refused():
        d = Drive(f.name)
        try:
            d.write("a b.txt", "blank\n", d.t0)
            status, out = run([HOST_SHELL, "--zembra", os.path.join(TEST_BIN, "zembra"), "--archiver", f.name,
                               "--into", d.arc, d.work, "a b.txt"], d.work,
                              dict(os.environ, VPC_HOST="dump", VPC_DRIVE_D=d.root))
            check(status != 0 and "a b.txt" in out and "blank" in out, f"host shell ended with {status}:\n{out}")
            check(not os.listdir(d.arc), f"D:\\ARC holds {os.listdir(d.arc)}")
        finally:
            d.cleanup()

    def names_beyond_ascii():
        # A code-page-437 letter in a name: named in the other case in the list, then freshened;
        # the member keeps the host name, so that unpacking gives the same file back.
        d = Drive(f.name)
        try:
            d.write("Bräu.doc", "first\n", d.t0)
            host_shell(d, a, ["BRÄU.DOC"])
            d.write("Bräu.doc", "second\n", d.t0 + 2)
            out = host_shell(d, a + ["--op", "freshen", "--test"], ["bräu.doc"])
            path = f.archive(d)
            got = members(path)
            check(got == {"Bräu.doc"}, f"members {sorted(got)}, asked for Bräu.doc\n{out}")
            check(member_text(path, "Bräu.doc") == "second\n", "freshen kept the old Bräu.doc")
        finally:
            d.cleanup()

    def self_extracting(list_entries):
        def case():
            d = Drive(f.name)
            try:
                if list_entries:
                    out = host_shell(d, a + ["--sfx", "--test"], ["letter1.doc", "*.txt", "SUB\\DEEP\\*.*"])
                    wanted = {"Letter1.doc", "letter3.txt", "letter5.doc"}
                else:
                    out = host_shell(d, a + ["--sfx", "--test", "--recurse"])
                    wanted = TOP | {"Letter4.DOC", "letter5.doc"}
                    if f.keeps_cmt:
                        wanted.add("cmt.fil")
                exe = f.expect(d, out, wanted, sfx=True)
                check(os.access(exe, os.X_OK), "the self-extracting program cannot be run")
                files = unpack(exe, ["-y"] if f.name == "arj" else [], os.path.join(d.root, "scratch"))
                by_base = {base(n).upper(): n for n in wanted}
                check(sorted(n.upper() for n in files) == sorted(by_base),
                      f"unpacked {sorted(files)}, packed {sorted(wanted)}")
                sources = {n.upper(): os.path.relpath(os.path.join(top, n), d.work)
                           for top, _, names in os.walk(d.work) for n in names}
                for got, text in files.items():
                    src = sources[got.upper()]
                    check(text == d.source_text(src), f"{got} unpacked with another text")
            finally:
                d.cleanup()
        return case

    return [
        (f"{f.name} add, mask *.*, test", add_mask_with_test),
        (f"{f.name} add, subfolders, paths, work folder", recurse_with_paths),
        (f"{f.name} add, subfolders, no paths, test", recurse_without_paths),
        (f"{f.name} move", move),
        (f"{f.name} freshen, then update", freshen_then_update),
        (f"{f.name} list mode", list_mixed_case_and_wildcards),
        (f"{f.name} list entries like switches, redirections and sets", entries_like_switches_redirections_and_sets),
        (f"{f.name} list entries with blanks refused", entries_with_blanks_are_refused),
        (f"{f.name} names beyond ASCII", names_beyond_ascii),
        (f"{f.name} self-extracting, mask", self_extracting(False)),
        (f"{f.name} self-extracting, list", self_extracting(True)),
    ]


if __name__ == "__main__":
    if len(sys.argv) != 2 or sys.argv[1] not in EXT:
        sys.exit("usage: zembra_real_test.py arj|lha|pkzip")
    sys.exit(run_cases(cases(Family(sys.argv[1]))))
