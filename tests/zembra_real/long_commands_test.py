#!/usr/bin/env python3
# Commands longer than the interpreter takes, with the real archivers: a move whose archive
# folder is so deep that the command does not fit, and a list entry too long to fit, must leave
# every file where it was and write no archive anywhere (a cut command would name another
# archive or another file). ZEMBRA is started directly under the dump host with a parameter file
# written as the host shell writes it, since the host shell refuses such deep folders itself.
import importlib.machinery
import importlib.util
import os
import subprocess
import sys
import types

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from realrun import HOST_SHELL, SANITIZER_MARKS, TEST_BIN, Drive, check, run_cases  # noqa: E402

LIMIT = 124
# What each family's move command holds before the archive's path (program folder P:\).
BEFORE_ARCHIVE = {
    "arj": "P:\\arj m -api1 ",
    "lha": "P:\\lha m /pal /z /z /z ",
    "pkzip": "P:\\pkzip -m -en  -whs ",
}


def host_shell_module():
    loader = importlib.machinery.SourceFileLoader("host_shell", HOST_SHELL)
    spec = importlib.util.spec_from_loader("host_shell", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


HS = host_shell_module()


def folders_of_length(n):
    """Folder names that, each followed by a backslash, make exactly n characters."""
    names = []
    while n > 0:
        take = n if n <= 30 else min(25, n - 5)   # never leave a rest too short for a name
        names.append(("F%02d" % len(names) + "x" * take)[:take - 1])
        n -= take
    return names


def zembra(drive, archiver, archive_dirs, entries=()):
    """One move run of ZEMBRA into D:\\ + archive_dirs; returns its last screen."""
    host_dir = os.path.join(drive.root, *archive_dirs)
    os.makedirs(host_dir, exist_ok=True)
    archive_dir = "D:\\" + "".join(d + "\\" for d in archive_dirs)
    a = types.SimpleNamespace(test=False, sfx=False, recurse=False, op="move", mask="*.*",
                              work_dir="", paths=False, language="eng", archiver=archiver)
    items = HS.parameter_items(a, archive_dir, "B:\\TRUE", "")
    HS.write_dos_text(os.path.join(host_dir, "@@_@@.tmp"), HS.parameter_file_text(items))
    if entries:
        HS.write_dos_text(os.path.join(host_dir, "zzzzzzzz.zzz"), "".join(e + "\r\n" for e in entries))
    env = {k: v for k, v in os.environ.items() if not k.startswith("VPC_")}
    env.update({"VPC_HOST": "dump", "VPC_DRIVE_D": drive.root, "VPC_DRIVE_B": "/bin",
                "VPC_DRIVE_P": os.path.realpath(TEST_BIN)})
    p = subprocess.run([os.path.join(TEST_BIN, "zembra"), "DEMO", archive_dir], cwd=drive.work, env=env,
                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=90)
    out = p.stdout.decode("utf-8", "replace")
    for mark in SANITIZER_MARKS:
        check(mark not in out, f"sanitizer report:\n{out}")
    return out


def tree(drive):
    return sorted(os.path.relpath(os.path.join(top, n), drive.root)
                  for top, _, names in os.walk(drive.root) for n in names)


def archive_folder_cut(archiver, inner, cut_at):
    """The archive folder ends in inner[0]\\inner[1]\\; the command reaches 124 characters
    `cut_at` characters into inner[1] (0: right after inner[0]\\)."""
    def case():
        d = Drive("cut-" + archiver)
        try:
            before = tree(d)
            reach = LIMIT - len(BEFORE_ARCHIVE[archiver]) - len("D:\\") - len(inner[0]) - 1 - cut_at
            dirs = folders_of_length(reach) + list(inner)
            out = zembra(d, archiver, dirs)
            check(tree(d) == before, f"files changed: {sorted(set(tree(d)) ^ set(before))}")
            if archiver != "lha":
                check("The archive has not been created !" in out, f"no not-created screen:\n{out}")
        finally:
            d.cleanup()
    return case


def list_entry_cut():
    # The chosen file's 251-byte name; the file named by the part of it that would fit must not
    # be moved instead.
    def case():
        d = Drive("cut-entry")
        try:
            fit = LIMIT - len(BEFORE_ARCHIVE["arj"] + "D:\\ARC\\DEMO ")
            chosen = ("Chosen" + "y" * 245)
            d.write(chosen, "chosen\n", d.t0)
            d.write(chosen[:fit], "not chosen\n", d.t0)
            before = tree(d)
            out = zembra(d, "arj", ["arc"], [chosen])
            check(tree(d) == before, f"files changed: {sorted(set(tree(d)) ^ set(before))}")
            check("The archive has not been created !" in out, f"no not-created screen:\n{out}")
        finally:
            d.cleanup()
    return case


if __name__ == "__main__":
    sys.exit(run_cases([
        ("arj move cut inside the archive's folder name", archive_folder_cut("arj", ["ARJ", "INBOX"], 2)),
        ("lha move cut right after the folder above", archive_folder_cut("lha", ["LHA", "BOX"], 0)),
        ("pkzip move cut one letter into the archive's folder", archive_folder_cut("pkzip", ["ARC", "ROOM"], 1)),
        ("a 251-byte list entry", list_entry_cut()),
    ]))
