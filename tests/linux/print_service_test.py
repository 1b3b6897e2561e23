#!/usr/bin/env python3
# LPT1 on the system's print service: a private CUPS scheduler (its own configuration, socket
# and spool in a scratch folder) with a raw default queue on a capture backend of this test's
# own; PAGORA in a pseudo-terminal prints marked lines, and each job's captured bytes are the
# expected UTF-8 lines, one job per print while the viewer still runs.
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from linuxrun import BIN, SKIP, check, run_cases  # noqa: E402
from harness import Term  # noqa: E402

# Writes each job's bytes to jobs/<job id> (written whole, then renamed, so a job file that is
# there is complete). Without arguments it names the device it offers, as backends do.
CAPTURE_BACKEND = r"""#!/usr/bin/python3
import os, sys
if len(sys.argv) == 1:
    print('direct capture "Unknown" "Capture"')
    sys.exit(0)
data = open(sys.argv[6], "rb").read() if len(sys.argv) > 6 else sys.stdin.buffer.read()
folder = os.environ["DEVICE_URI"].split(":", 1)[1]
with open(os.path.join(folder, ".part"), "wb") as f:
    f.write(data)
os.rename(os.path.join(folder, ".part"), os.path.join(folder, "job-%s" % sys.argv[1]))
"""


class PrintService:
    """A private cupsd in `root`, its socket in CUPS_SERVER; skips when it cannot start."""

    def __init__(self, root):
        self.root = root
        self.socket = os.path.join(root, "cups.sock")
        self.jobs = os.path.join(root, "jobs")
        serverbin = os.path.join(root, "lib")
        for d in ("etc", "spool", "tmp", "cache", "run", "log", "jobs", "lib/backend"):
            os.makedirs(os.path.join(root, d), exist_ok=True)
        os.chmod(self.jobs, 0o777)
        # The system's filters and helper programs, and our backend alone.
        for name in os.listdir("/usr/lib/cups"):
            if name != "backend":
                os.symlink(os.path.join("/usr/lib/cups", name), os.path.join(serverbin, name))
        backend = os.path.join(serverbin, "backend", "capture")
        with open(backend, "w") as f:
            f.write(CAPTURE_BACKEND)
        os.chmod(backend, 0o700)  # run as root, so it may write the jobs folder
        with open(os.path.join(root, "etc", "cupsd.conf"), "w") as f:
            f.write("Listen %s\nLogLevel warn\nWebInterface No\nBrowsing No\n"
                    "<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
                    "<Policy default>\n<Limit All>\nOrder deny,allow\n</Limit>\n</Policy>\n" % self.socket)
        with open(os.path.join(root, "etc", "cups-files.conf"), "w") as f:
            f.write("ServerRoot {r}/etc\nServerBin {r}/lib\nRequestRoot {r}/spool\nTempDir {r}/tmp\n"
                    "CacheDir {r}/cache\nStateDir {r}/run\nErrorLog {r}/log/error_log\n"
                    "AccessLog {r}/log/access_log\nPageLog {r}/log/page_log\nDataDir /usr/share/cups\n"
                    "FileDevice No\nSystemGroup root\n".format(r=root))
        self.env = {"CUPS_SERVER": self.socket, "PATH": "/usr/bin:/bin:/usr/sbin:/sbin",
                    "HOME": root, "LC_ALL": "C"}
        self.proc = None

    def start(self):
        """None when it runs with the default queue, else why it cannot."""
        cupsd = shutil.which("cupsd", path="/usr/sbin:/sbin:/usr/bin")
        if not cupsd or not shutil.which("lpadmin", path="/usr/sbin:/usr/bin"):
            return "no cupsd or lpadmin (packages cups, cups-client)"
        self.proc = subprocess.Popen(
            [cupsd, "-f", "-c", os.path.join(self.root, "etc", "cupsd.conf"),
             "-s", os.path.join(self.root, "etc", "cups-files.conf")],
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 15
        while not os.path.exists(self.socket):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                return "cupsd did not start: " + self.error_log()
            time.sleep(0.05)
        for argv in (["lpadmin", "-p", "capture", "-E", "-v", "capture:" + self.jobs],
                     ["lpadmin", "-d", "capture"]):
            p = self.run(argv)
            if p.returncode != 0:
                return "%s failed: %s %s" % (" ".join(argv), p.stdout, self.error_log())
        p = self.run(["lpstat", "-d"])
        if "system default destination: capture" not in p.stdout:
            return "no default destination: " + p.stdout
        return None

    def run(self, argv):
        return subprocess.run(argv, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              text=True, timeout=30)

    def error_log(self):
        try:
            with open(os.path.join(self.root, "log", "error_log")) as f:
                return f.read()[-2000:]
        except OSError:
            return "(no error log)"

    def captured(self):
        names = sorted((n for n in os.listdir(self.jobs) if n.startswith("job-")), key=lambda n: int(n[4:]))
        out = []
        for n in names:
            with open(os.path.join(self.jobs, n), "rb") as f:
                out.append(f.read())
        return out

    def wait_jobs(self, count, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            jobs = self.captured()
            if len(jobs) >= count:
                return jobs
            time.sleep(0.1)
        return self.captured()

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def printed_line(text):
    """What the print service gets for a marked line: 78 columns, the marks blank, CR LF."""
    return (" " + text).ljust(77)[:77].encode() + b" \r\n" if len(text) <= 76 else None


def main():
    root = tempfile.mkdtemp(prefix="cups-", dir=os.environ.get("TMPDIR", "/tmp"))
    service = PrintService(root)
    try:
        why = service.start()
        if why:
            print("skipped: the print service cannot start here: " + why)
            return SKIP
        text = os.path.join(root, "brief.txt")
        with open(text, "wb") as f:
            f.write("Grüße aus Köln\r\nzweite Zeile\r\n═ Ende ═\r\n".encode("cp437"))

        def marked_lines_are_one_job_each_print():
            env = {"PATH": "/usr/bin:/bin", "HOME": root, "CUPS_SERVER": service.socket}
            with Term([os.path.join(BIN, "pagora"), text], env=env, cwd=root) as t:
                t.wait_text(3, 2, "Grüße aus Köln")
                t.key("space")               # mark line 1, line 2 current
                t.wait_for(lambda: t.cell(3, 1).ch == "\u25ba" and t.cell(4, 2).attr == 0x74, "line 1 marked")
                t.key("down")                # line 3 current
                t.wait_for(lambda: t.cell(5, 2).attr == 0x74, "line 3 current")
                t.key("space")               # mark line 3
                t.wait_for(lambda: t.cell(5, 1).ch == "\u25ba", "line 3 marked")
                t.key("f9")
                t.wait_text(11, 25, "Soll Text ausgedruckt werden ?")
                t.key("m")
                first = service.wait_jobs(1)
                check(len(first) == 1, "no job while the viewer runs: %s" % service.error_log())
                check(first[0] == printed_line("Grüße aus Köln") + printed_line("═ Ende ═"),
                      "first job: %r" % first[0])
                t.key("f9")
                t.wait_text(11, 25, "Soll Text ausgedruckt werden ?")
                t.key("m")
                both = service.wait_jobs(2)
                check(len(both) == 2 and both[1] == first[0], "second print: %r" % both)
                t.key("esc")
                check(t.wait_exit() == 0, "exit status")

        return run_cases([("marked lines reach the default destination, one job per print",
                           marked_lines_are_one_job_each_print)])
    finally:
        service.stop()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
