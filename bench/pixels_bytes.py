#!/usr/bin/env python3
"""Bytes the terminal host writes for ZEMBRA's run screen while an archiver prints 5000 lines:
cells, sixel and kitty graphics side by side, in a pseudo-terminal that answers the start-up
questions as a terminal with sixel and kitty graphics and cells of CELL pixels would. Prints total
bytes, bytes per second, bytes per frame (a frame is one write of the host, seen as one burst),
and how long after the archiver's last line the last frame came (the frame interval is 16.7 ms).

    /usr/bin/python3 bench/pixels_bytes.py --bin build/bin [--rows 31] [--cell 10x20] [--pause-ms 1] [--varied]
"""
import argparse
import fcntl
import os
import select
import struct
import sys
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "pixels"))


def run(argv, env, cwd, rows, cell, mark, release):
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, 80, 80 * cell[0], rows * cell[1]))
    pid = os.fork()
    if pid == 0:
        os.close(master)
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        for fd in (0, 1, 2):
            os.dup2(slave, fd)
        os.chdir(cwd)
        os.execve(argv[0], argv, env)
    os.close(slave)
    answers = {b"\x1b[c": b"\x1b[?62;4;22c", b"\x1b[16t": b"\x1b[6;%d;%dt" % (cell[1], cell[0]),
               b"\x1b_Gi=31": b"\x1b_Gi=31;OK\x1b\\", b"\x1b_Ga=f,r=1,i=32": b"\x1b_Gi=32,r=1;OK\x1b\\"}
    bursts, total, last_byte, tail = [], 0, 0.0, b""
    marked_at = None
    start = time.monotonic()
    while True:
        r, _, _ = select.select([master], [], [], 0.05)
        now = time.monotonic()
        if r:
            try:
                data = os.read(master, 1 << 20)
            except OSError:
                break
            if not data:
                break
            # A gap of more than 2 ms between reads starts a new burst (frame).
            if not bursts or now - last_byte > 0.002:
                bursts.append(0)
            bursts[-1] += len(data)
            total += len(data)
            last_byte = now
            seen = tail + data
            for q, a in list(answers.items()):
                if q in seen:
                    os.write(master, a)
                    del answers[q]
            tail = seen[-16:]
        if marked_at is None and os.path.exists(mark):
            with open(mark) as f:
                text = f.read().strip()
            marked_at = float(text) if text else now
        if marked_at is not None and now - max(last_byte, marked_at) > 0.5:
            break
        if now - start > 600:
            break
    lag = last_byte - marked_at if marked_at is not None else float("nan")
    open(release, "w").close()
    try:
        os.kill(pid, 9)
    except ProcessLookupError:
        pass
    os.waitpid(pid, 0)
    os.close(master)
    seconds = (marked_at or last_byte) - start
    return total, seconds, bursts, lag


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(HERE, "..", "build", "bin"))
    ap.add_argument("--rows", type=int, default=31)
    ap.add_argument("--cell", default="10x20")
    ap.add_argument("--lines", type=int, default=5000)
    ap.add_argument("--pause-ms", type=float, default=0, help="pause of the archiver after each line")
    ap.add_argument("--varied", action="store_true", help="lines with file names of their own (else numbered)")
    args = ap.parse_args()
    os.environ["VPC_TEST_BIN"] = os.path.abspath(args.bin)
    import run_screen
    run_screen.BIN = os.path.abspath(args.bin)
    cell = tuple(int(v) for v in args.cell.split("x"))
    print("ZEMBRA's run screen, archiver printing %d %s lines (%.1f ms apart), terminal 80x%d, cells of %dx%d pixels"
          % (args.lines, "varied" if args.varied else "numbered", args.pause_ms, args.rows, *cell))
    print("%-6s %12s %9s %12s %8s %12s %14s" % ("view", "bytes", "seconds", "bytes/s", "frames",
                                               "bytes/frame", "last frame ms"))
    base = None
    for kind in ("cells", "sixel", "kitty"):
        rs = run_screen.RunScreen(lines=args.lines)
        try:
            env = dict(rs.env, TERM="xterm-256color", LANG="C.UTF-8", VPC_GRAPHICS=kind,
                       SLOW_ARCHIVER_STAMP="1", SLOW_ARCHIVER_PAUSE=str(args.pause_ms / 1000),
                       SLOW_ARCHIVER_NAMES="varied" if args.varied else "")
            total, seconds, bursts, lag = run(rs.argv(), env, rs.arc, args.rows, cell, rs.mark, rs.release)
        finally:
            rs.close()
        base = base or total
        print("%-6s %12d %9.2f %12.0f %8d %12.0f %14.1f   %.2fx the cells' bytes"
              % (kind, total, seconds, total / max(seconds, 1e-9), len(bursts), total / max(len(bursts), 1),
                 lag * 1000, total / base))


if __name__ == "__main__":
    main()
