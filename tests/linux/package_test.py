#!/usr/bin/env python3
# The programs as a Debian user gets them: cmake --install puts stripped programs, the manual
# pages (each VPC_ setting the platform reads documented) and zembra-host in place; cpack builds
# a package that depends on the Debian archivers and less, and both programs run from its files
# unpacked into a scratch root; the normal build has the benchmark target.
#   package_test.py BUILD_DIR
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from linuxrun import SOURCE, check, run_cases  # noqa: E402

ARCHIVER_PACKAGES = ["arj", "jlha-utils", "lhasa", "zip", "unzip", "less"]
PROGRAMS = ["bin/pagora", "lib/zembra/zembra", "lib/zembra/arj", "lib/zembra/lha", "lib/zembra/pkzip",
            "lib/zembra/pkunzip", "lib/zembra/zip2exe"]


def run(argv, cwd=None, env=None, timeout=300):
    p = subprocess.run(argv, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       timeout=timeout)
    return p.returncode, p.stdout.decode("utf-8", "replace")


def platform_settings():
    """Every VPC_ name the virtual PC's sources read (VPC_DRIVE_ stands for the drive family)."""
    names = set()
    for folder in ("platform", "archivers"):
        for top, _, files in os.walk(os.path.join(SOURCE, folder)):
            for name in files:
                if name.endswith((".cpp", ".h")):
                    with open(os.path.join(top, name), encoding="utf-8", errors="replace") as f:
                        names.update(re.findall(r'"(VPC_[A-Z0-9_]*[A-Z0-9_])', f.read()))
    return sorted(names)


def installed(build):
    prefix = tempfile.mkdtemp(prefix="inst-", dir=os.environ.get("TMPDIR"))
    try:
        status, out = run(["cmake", "--install", build, "--prefix", prefix])
        check(status == 0, out)
        for rel in PROGRAMS:
            status, sections = run(["readelf", "-S", "--wide", os.path.join(prefix, rel)])
            check(status == 0 and ".text" in sections, "%s: %s" % (rel, sections[-300:]))
            check(".debug_" not in sections and ".symtab" not in sections, "%s is not stripped" % rel)
        settings = platform_settings()
        check("VPC_TEXT" in settings and "VPC_LPT1" in settings, "settings found: %s" % settings)
        for page in ("pagora", "zembra"):
            path = os.path.join(prefix, "share", "man", "man1", page + ".1.gz")
            with gzip.open(path, "rt", encoding="utf-8") as f:
                source = f.read()
            for name in settings:
                check(name in source, "%s(1) does not document %s" % (page, name))
            for heading in ("SYNOPSIS", "DESCRIPTION", "ENVIRONMENT", "FILES", "EXIT STATUS"):
                check(".SH " + heading in source, "%s(1) has no %s" % (page, heading))
            status, text = run(["man", "--warnings", "-l", path], env={**os.environ, "MANWIDTH": "80", "MAN_KEEP_FORMATTING": ""})
            check(status == 0 and page.upper() + "(1)" in text and "warning" not in text, text[-500:])
        host = os.path.join(prefix, "bin", "zembra-host")
        check(os.access(host, os.X_OK), "no bin/zembra-host")
        _, installed_help = run([host, "--help"])
        _, source_help = run([os.path.join(SOURCE, "scripts", "host-shell"), "--help"])
        check(installed_help == source_help and "Usage:" in installed_help, installed_help)
    finally:
        shutil.rmtree(prefix, ignore_errors=True)


def package(build):
    scratch = tempfile.mkdtemp(prefix="deb-", dir=os.environ.get("TMPDIR"))
    try:
        status, out = run(["cpack", "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"),
                           "-B", scratch, "-D", "CPACK_DEBIAN_COMPRESSION_TYPE=gzip"], cwd=build)
        debs = [n for n in os.listdir(scratch) if n.endswith(".deb")]
        check(status == 0 and len(debs) == 1, out)
        deb = os.path.join(scratch, debs[0])
        _, depends = run(["dpkg-deb", "-f", deb, "Depends"])
        wanted = {d.strip().split(" ")[0] for d in depends.split(",")}
        for name in ARCHIVER_PACKAGES:
            check(name in wanted, "Depends lacks %s: %s" % (name, depends))
        root = os.path.join(scratch, "root")
        status, out = run(["dpkg", "-x", deb, root])
        check(status == 0, out)
        usr = os.path.join(root, "usr")
        env = {"PATH": "/usr/bin:/bin", "VPC_HOST": "dump", "HOME": scratch}

        # The viewer on a Linux text.
        text = os.path.join(scratch, "notes.txt")
        with open(text, "w", encoding="utf-8") as f:
            f.write("Grüße vom Paket\nzweite Zeile\n")
        status, screen = run([os.path.join(usr, "bin", "pagora"), text], env={**env, "VPC_TEXT": "host"})
        check(status == 0 and "Grüße vom Paket" in screen and "zweite Zeile" in screen, screen)

        # ZEMBRA through the installed host shell, which finds it beside itself.
        work = os.path.join(scratch, "work")
        into = os.path.join(scratch, "arc")
        os.makedirs(work)
        os.makedirs(into)
        for name in ("README", "brief.txt"):
            with open(os.path.join(work, name), "w") as f:
                f.write("content of %s\n" % name)
        status, out = run([os.path.join(usr, "bin", "zembra-host"), "--archiver", "arj", "--into", into, work],
                          cwd=work, env=env)
        made = [n for n in os.listdir(into) if n.upper() == "DEMO.ARJ"]
        check(status == 0 and made, "no archive from the packaged zembra (%d):\n%s" % (status, out))
        status, listing = run(["arj", "l", os.path.join(into, made[0])])
        check("README" in listing.upper() and "BRIEF.TXT" in listing.upper(), listing)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def bench_in_normal_build():
    scratch = tempfile.mkdtemp(prefix="normal-", dir=os.environ.get("TMPDIR"))
    try:
        status, out = run(["cmake", "-S", SOURCE, "-B", scratch, "-DVPC_TESTS=OFF"])
        check(status == 0, out)
        status, targets = run(["cmake", "--build", scratch, "--target", "help"])
        check(status == 0 and re.search(r"^\.\.\. bench$", targets, re.M), targets)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    build = sys.argv[1]
    sys.exit(run_cases([
        ("cmake --install: stripped programs, manual pages, zembra-host", lambda: installed(build)),
        ("the Debian package's programs run from a scratch root", lambda: package(build)),
        ("the normal build has the benchmark target", bench_in_normal_build),
    ]))
