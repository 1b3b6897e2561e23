"""ZEMBRA's run screen for the real-terminal checks: a program folder with ZEMBRA, its catalogue
and the slow stand-in archiver, the parameter file, and the framebuffer of the run screen."""
import os
import re
import shutil
import subprocess
import tempfile

BIN = os.environ.get("VPC_TEST_BIN", "")
TESTS = os.environ.get("VPC_TEST_TOOLS", "")
SOURCE = os.environ.get("VPC_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
HOST_SHELL = os.path.join(SOURCE, "scripts", "host-shell")


class RunScreen:
    """A folder with TOOLS/ (zembra, ZIDER.BLD, arj) and ARC/ (the parameter file)."""

    def __init__(self, lines=20):
        self.root = tempfile.mkdtemp(prefix="pixels-", dir=os.environ.get("TMPDIR"))
        tools, self.arc, src = (os.path.join(self.root, d) for d in ("TOOLS", "ARC", "SRC"))
        for d in (tools, self.arc, src):
            os.makedirs(d)
        shutil.copy(os.path.join(BIN, "zembra"), tools)
        shutil.copy(os.path.join(BIN, "ZIDER.BLD"), tools)
        shutil.copy(os.path.join(os.path.dirname(__file__), "slow_archiver"), os.path.join(tools, "arj"))
        with open(os.path.join(src, "a.txt"), "w") as f:
            f.write("a\n")
        self.zembra = os.path.join(tools, "zembra")
        out = subprocess.run([HOST_SHELL, "--zembra", self.zembra, "--write-only", "--archiver", "arj",
                              "--into", self.arc, src], check=True, capture_output=True, text=True).stdout
        self.args = out.split()[-2:]
        # Long folders travel as drives of their own; the host shell names them before the line.
        prefix = out[:out.index(self.zembra)].strip()
        self.drives = dict(part.split("=", 1) for part in re.split(r"\s+(?=VPC_DRIVE_[A-Z]=)", prefix) if part)
        with open(os.path.join(self.arc, "@@_@@.tmp"), "rb") as f:
            self.params = f.read()
        self.mark = os.path.join(self.root, "running")
        self.release = os.path.join(self.root, "release")
        self.env = {"PATH": "/usr/bin:/bin", "HOME": self.root, "SLOW_ARCHIVER_LINES": str(lines),
                    "SLOW_ARCHIVER_MARK": self.mark, "SLOW_ARCHIVER_RELEASE": self.release, **self.drives}

    def framebuffer_png(self, after=False):
        """The run screen's framebuffer when the first archiver command starts (or, `after`, when
        it has printed its lines), as a PNG file."""
        png = os.path.join(self.root, "framebuffer.png")
        env = dict(self.env, SLOW_ARCHIVER_MARK="")
        subprocess.run([os.path.join(TESTS, "zembra_run_screen"), *(["--after"] if after else []), png, self.zembra,
                        *self.args],
                       cwd=self.arc, env=env, check=True, timeout=60)
        self.rearm()
        return png

    def rearm(self):
        """The parameter file back (ZEMBRA deletes it) and the archiver ready to hold again."""
        with open(os.path.join(self.arc, "@@_@@.tmp"), "wb") as f:
            f.write(self.params)
        for p in (self.mark, self.release):
            if os.path.exists(p):
                os.remove(p)

    def argv(self):
        return [self.zembra, *self.args]

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)
