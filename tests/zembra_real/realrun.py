# Shared by the real-archiver runs of ZEMBRA: a scratch drive D: with a source folder, runs of
# the stand-in host shell under the dump host, and independent checks of the archives made.
import os
import shutil
import subprocess
import tempfile
import time
import traceback

SOURCE_DIR = os.environ.get("VPC_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
TEST_BIN = os.environ.get("VPC_TEST_BIN", os.path.join(SOURCE_DIR, "build", "bin"))
HOST_SHELL = os.path.join(SOURCE_DIR, "scripts", "host-shell")

EXT = {"arj": ".ARJ", "lha": ".LZH", "pkzip": ".ZIP"}
OWN_TEST = {"arj": ["arj", "t"], "lha": ["lhasa", "t"], "pkzip": ["unzip", "-t"]}

# The source folder every run starts from: names in mixed case, a name without a dot, a dotfile
# beside it, the member ZEMBRA removes from ARJ and ZIP archives, and two levels of subfolders.
FILES = ["Letter1.doc", "LETTER2.DOC", "letter3.txt", "README", ".hidden", "cmt.fil",
         "sub/Letter4.DOC", "sub/deep/letter5.doc"]

# Sanitizer reports of the programs under test must fail a run.
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer")


class Failure(Exception):
    pass


def check(cond, message):
    if not cond:
        raise Failure(message)


class Drive:
    """Drive D: in a fresh temp folder: D:\\WORK holds the sources, D:\\ARC the archive, D:\\TMP
    the work folder handed to the archivers."""

    def __init__(self, label, base=None):
        self.root = tempfile.mkdtemp(prefix=f"zreal-{label}-", dir=base)
        self.work = os.path.join(self.root, "work")
        self.arc = os.path.join(self.root, "arc")
        self.tmp = os.path.join(self.root, "tmp")
        for d in (self.work, self.arc, self.tmp):
            os.makedirs(d)
        # An even second, so that DOS times (two-second steps) hold it exactly.
        self.t0 = (int(time.time()) - 3600) & ~1
        for name in FILES:
            self.write(name, f"text of {name}\n", self.t0)

    def write(self, name, text, mtime):
        path = os.path.join(self.work, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        os.utime(path, (mtime, mtime))

    def source_text(self, name):
        with open(os.path.join(self.work, name)) as f:
            return f.read()

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


def run(argv, cwd, env=None, timeout=90):
    p = subprocess.run(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, timeout=timeout)
    return p.returncode, p.stdout.decode("utf-8", "replace")


def host_shell(drive, options, entries=(), zembra=None, shell=HOST_SHELL, drive_d=True):
    """One ZEMBRA run started by the stand-in host shell (which ZEMBRA starts again at its end).
    Without `drive_d` the drive's folders are handed over by their host paths (C: is /).
    Returns everything printed: ZEMBRA's last screen and the host shell's listing."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("VPC_DRIVE_")}
    env["VPC_HOST"] = "dump"
    if drive_d:
        env["VPC_DRIVE_D"] = drive.root
    if zembra is None:
        # The program folder as a drive of its own keeps ZEMBRA's commands well inside the
        # interpreter's 124 characters wherever the build tree lies.
        env["VPC_DRIVE_P"] = os.path.realpath(TEST_BIN)
    argv = [shell, "--zembra", zembra or os.path.join(TEST_BIN, "zembra"), "--into", drive.arc,
            *options, "--", drive.work, *entries]  # entries may begin with '-'
    status, out = run(argv, drive.work, env)
    for mark in SANITIZER_MARKS:
        check(mark not in out, f"sanitizer report:\n{out}")
    check(status == 0, f"host shell ended with {status}:\n{out}")
    check("ZEMBRA has finished" in out, f"ZEMBRA did not hand back with the marker:\n{out}")
    return out


def members(path, archiver=None):
    """Member files of an archive after 7z and the archiver's own test have accepted it. A
    self-extracting result (.EXE) is tested by its family's tool when `archiver` names it."""
    archiver = archiver or {".ARJ": "arj", ".LZH": "lha", ".ZIP": "pkzip"}.get(os.path.splitext(path)[1].upper())
    status, out = run(["7z", "t", path], os.path.dirname(path))
    check(status == 0, f"7z t {path} failed:\n{out}")
    if archiver:
        own = OWN_TEST[archiver]
        status, out = run(own + [path], os.path.dirname(path))
        check(status == 0, f"{' '.join(own)} {path} failed:\n{out}")
    status, out = run(["7z", "l", "-slt", "-ba", path], os.path.dirname(path))
    check(status == 0, f"7z l {path} failed:\n{out}")
    names, entry = [], {}
    for line in out.splitlines() + [""]:
        if not line.strip():
            if entry.get("Path") and not entry.get("Folder", "-").startswith("+") and \
                    "D" not in entry.get("Attributes", "").split(" ")[0]:
                names.append(entry["Path"].replace("\\", "/"))
            entry = {}
        elif " = " in line:
            k, v = line.split(" = ", 1)
            entry[k] = v
    return set(names)


def member_text(path, member):
    status, out = run(["7z", "x", "-so", path, member], os.path.dirname(path))
    check(status == 0, f"7z x {path} {member} failed")
    return out


def folder_names(path):
    return sorted(n.upper() for n in os.listdir(path))


def unpack(exe, args, scratch):
    """Runs a self-extracting program in a scratch folder; the files it made, by relative path."""
    os.makedirs(scratch, exist_ok=True)
    status, out = run([exe, *args], scratch, timeout=60)
    check(status == 0, f"{exe} ended with {status}:\n{out}")
    files = {}
    for top, _, names in os.walk(scratch):
        for n in names:
            p = os.path.join(top, n)
            with open(p) as f:
                files[os.path.relpath(p, scratch)] = f.read()
    return files


def run_cases(cases, workers=4):
    """Runs (name, function) pairs in parallel, prints each failure and the totals; returns the
    exit status."""
    from concurrent.futures import ThreadPoolExecutor

    def one(case):
        name, fn = case
        try:
            fn()
            return name, None
        except Exception as e:  # a failed check, a timeout or a crash of the case itself
            detail = str(e) if isinstance(e, Failure) else traceback.format_exc()
            return name, detail

    passed = failed = 0
    with ThreadPoolExecutor(max_workers=workers) as pool:
        for name, detail in pool.map(one, cases):
            if detail is None:
                passed += 1
                print(f"ok   {name}", flush=True)
            else:
                failed += 1
                print(f"FAIL {name}\n{detail}\n", flush=True)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0
