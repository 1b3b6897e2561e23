"""ZEMBRA's run screen in a real xterm (VT340 terminal id, so it draws sixel) under Xvfb: a
screenshot of the window, its frame region compared pixel for pixel with the framebuffer scaled
to xterm's cells, and the image gone once ZEMBRA leaves mode 12h; once with room for the whole
image, once at 80x24 (image fitted to the rows); and the whole picture after an archiver's
output has scrolled it for some hundred lines, a few at a time (xterm moving the image itself).
Exits with 77 (skipped), saying why, where Xvfb or xterm cannot start."""
import os
import shutil
import subprocess
import sys
import time

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
from pixel_check import colour_numbers, first_difference, scaled  # noqa: E402
from run_screen import RunScreen  # noqa: E402

CELL_W, CELL_H = 6, 13   # xterm's default font, fixed 6x13
FRAME_ROWS = 3           # the frame band and its title: rows 1 to 3, pixel rows 0 to 47


def skip(why):
    print("skipped: " + why)
    sys.exit(77)


def start_xvfb(tools=("Xvfb", "xterm", "import")):
    for tool in tools:
        if not shutil.which(tool):
            skip(tool + " is not installed")
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                            pass_fds=(w,), stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    end = time.monotonic() + 20
    while not number.endswith(b"\n") and time.monotonic() < end:
        chunk = os.read(r, 16)
        if not chunk:
            break
        number += chunk
    os.close(r)
    if not number.strip().isdigit():
        xvfb.kill()
        skip("Xvfb did not start (no display number)")
    return xvfb, ":" + number.strip().decode()


def wait_for(path, seconds):
    end = time.monotonic() + seconds
    while not os.path.exists(path):
        if time.monotonic() > end:
            return False
        time.sleep(0.05)
    return True


def screenshot_frame(display, rows, lines=20, pause=0.0):
    run = RunScreen(lines=lines)
    try:
        want_png = run.framebuffer_png(after=lines > 20)
        env = dict(run.env, DISPLAY=display, SLOW_ARCHIVER_PAUSE=str(pause))
        xterm = subprocess.Popen(["xterm", "-ti", "vt340", "-bw", "0", "-b", "0", "-geometry", "80x%d+0+0" % rows,
                                  "-e", *run.argv()], cwd=run.arc, env=env, stderr=subprocess.DEVNULL)
        try:
            if not wait_for(run.mark, 30):
                if xterm.poll() is not None:
                    skip("xterm did not start on %s (status %s)" % (display, xterm.returncode))
                raise AssertionError("the archiver did not start in xterm")
            time.sleep(1.0)  # the frame is shown within a frame interval; xterm draws it
            shot = os.path.join(run.root, "shot.png")
            subprocess.run(["import", "-display", display, "-window", "root", shot], check=True, timeout=30)
            got = Image.open(shot).convert("RGB")
            # The archiver ends; no archive was made, so ZEMBRA shows its text-mode screen and
            # waits for a key: the image must be gone.
            open(run.release, "w").close()
            time.sleep(2.0)
            subprocess.run(["import", "-display", display, "-window", "root", shot], check=True, timeout=30)
            after = Image.open(shot).convert("RGB")
        finally:
            open(run.release, "w").close()
            xterm.terminate()
            xterm.wait(10)
        return got, after, Image.open(want_png)
    finally:
        run.close()


def check(display, rows):
    got, after, want = screenshot_frame(display, rows)
    image_rows = min(rows - 1, 30)  # a sixel image keeps a 30-row terminal's last row free
    w, h = 80 * CELL_W, image_rows * CELL_H
    want_px = scaled(*colour_numbers(want), w, h)
    band = next(y for y in range(h) if ((2 * y + 1) * 480) // (2 * h) >= FRAME_ROWS * 16)
    got_px, _ = colour_numbers(got.crop((0, 0, w, band)))
    diff = first_difference(got_px, want_px[:w * band], w)
    assert diff is None, "80x%d: frame region differs at (x, y, got, want) %r" % (rows, diff)
    # Below the band the output rows are drawn too: some white text on black.
    below, _ = colour_numbers(got.crop((0, band, w, h)))
    assert 15 in below and 0 in below, "80x%d: no archiver output below the frame" % rows
    print("ok xterm 80x%d: frame region %dx%d pixels as the framebuffer" % (rows, w, band))
    # The frame's cyan field in VGA colours (sixel percentages round to within a step) is gone.
    cyan = sum(1 for r, g, b in after.crop((0, 0, w, h)).getdata() if r < 8 and abs(g - 170) < 4 and abs(b - 170) < 4)
    assert cyan == 0, "80x%d: %d pixels of the image are left in text mode" % (rows, cyan)
    print("ok xterm 80x%d: leaving mode 12h took the image away" % rows)


def check_scrolled(display):
    # 300 lines, a few a frame: most frames scroll the picture, some send alike lines in place.
    got, _, want = screenshot_frame(display, 31, lines=300, pause=0.003)
    w, h = 80 * CELL_W, 30 * CELL_H
    got_px, _ = colour_numbers(got.crop((0, 0, w, h)))
    diff = first_difference(got_px, scaled(*colour_numbers(want), w, h), w)
    assert diff is None, "after 300 lines: picture differs at (x, y, got, want) %r" % (diff,)
    print("ok xterm 80x31: the whole picture as the framebuffer after 300 lines of output")


def main():
    xvfb, display = start_xvfb()
    try:
        check(display, 31)
        check(display, 24)
        check_scrolled(display)
    finally:
        xvfb.terminate()
        xvfb.wait(10)
    print("5 passed, 0 failed")


if __name__ == "__main__":
    main()
