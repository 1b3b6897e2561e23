#!/usr/bin/env python3
# The installed layout: cmake --install into a temp prefix puts zembra, its catalogue and the
# five archiver programs in one program folder, links bin/zembra to it and puts pagora in bin;
# zembra started through the link finds its catalogue and archivers and makes real archives.
# The prefix, the host shell's folder and the folders packed and packed into are 200 characters
# deep and hold a blank, so every one of them must get a drive letter of its own.
#   install_test.py BUILD_DIR [CMAKE]
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from realrun import HOST_SHELL, Drive, check, host_shell, members, run_cases  # noqa: E402

PROGRAM_FOLDER = ["ZIDER.BLD", "arj", "lha", "pkunzip", "pkzip", "zembra", "zip2exe"]
DEEP = 200


def deep_folder(top):
    """A new folder below `top` whose path is DEEP characters long and holds a blank."""
    path = os.path.join(top, "with blank")
    level = 0
    while len(path) < DEEP - 12:
        path = os.path.join(path, "level%02d" % level)
        level += 1
    path = os.path.join(path, "x" * (DEEP - len(path) - 1))
    os.makedirs(path)
    return path


def main(build, cmake):
    top = tempfile.mkdtemp(prefix="zreal-prefix-")
    prefix = deep_folder(top)
    try:
        p = subprocess.run([cmake, "--install", build, "--prefix", prefix],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if p.returncode != 0:
            print(p.stdout.decode(errors="replace"))
            print("0 passed, 1 failed")
            return 1
        link = os.path.join(prefix, "bin", "zembra")

        def layout():
            check(os.path.islink(link), "bin/zembra is no symbolic link")
            target = os.readlink(link)
            check(not os.path.isabs(target), f"bin/zembra points to the absolute {target}")
            folder = os.path.dirname(os.path.realpath(link))
            check(os.path.relpath(folder, prefix).endswith("zembra") and
                  os.path.relpath(folder, prefix).startswith("lib"),
                  f"program folder {folder} is not lib.../zembra under the prefix")
            check(sorted(os.listdir(folder)) == PROGRAM_FOLDER, f"program folder holds {os.listdir(folder)}")
            for name in PROGRAM_FOLDER:
                if name != "ZIDER.BLD":
                    check(os.access(os.path.join(folder, name), os.X_OK), f"{name} cannot be run")
            check(os.access(os.path.join(prefix, "bin", "pagora"), os.X_OK), "no bin/pagora")

        shell = os.path.join(prefix, "host shell", "host-shell")
        os.makedirs(os.path.dirname(shell))
        shutil.copy(HOST_SHELL, shell)

        def archive_through_link(archiver, ext):
            def case():
                d = Drive("inst-" + archiver, base=prefix)
                try:
                    out = host_shell(d, ["--archiver", archiver, "--test"], zembra=link, shell=shell,
                                     drive_d=False)
                    made = [n for n in os.listdir(d.arc) if n.upper() == "DEMO" + ext]
                    check(made, f"no archive made through the installed zembra:\n{out}")
                    got = members(os.path.join(d.arc, made[0]))
                    check("README" in got and "Letter1.doc" in got, f"members {sorted(got)}")
                finally:
                    d.cleanup()
            return case

        return run_cases([
            ("installed layout", layout),
            ("installed zembra makes an ARJ archive", archive_through_link("arj", ".ARJ")),
            ("installed zembra makes an LZH archive", archive_through_link("lha", ".LZH")),
            ("installed zembra makes a ZIP archive", archive_through_link("pkzip", ".ZIP")),
        ])
    finally:
        shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: install_test.py BUILD_DIR [CMAKE]")
    sys.exit(main(sys.argv[1], sys.argv[2] if len(sys.argv) == 3 else "cmake"))
