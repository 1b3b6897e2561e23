"""ZEMBRA's run screen in a real kitty under Xvfb (software OpenGL), kitty graphics chosen by
the terminal's own answer: after an archiver's output has scrolled the picture for some hundred
lines at a few hundred lines a second (the image's rows kept turned under two placements), a screenshot of the window compared
pixel by pixel with the framebuffer, light or dark (kitty scales the image with filtering, so
colours at edges blend; a row shown out of place differs in thousands of pixels).
Exits with 77 (skipped), saying why, where Xvfb or kitty cannot start."""
import os
import re
import subprocess
import sys
import time

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
from run_screen import RunScreen  # noqa: E402
from xterm_test import skip, start_xvfb, wait_for  # noqa: E402

EDGE_PIXELS = 100  # pixels that may differ (filtered edges); one row out of place makes thousands


def light(rgb):
    return sum(rgb) > 3 * 85


def kitty_window(display):
    """Width and height of kitty's window, or None."""
    tree = subprocess.run(["xwininfo", "-display", display, "-root", "-tree"], capture_output=True, text=True).stdout
    m = re.search(r'\("kitty" "kitty"\)\s+(\d+)x(\d+)\+0\+0', tree)
    return (int(m.group(1)), int(m.group(2))) if m else None


def differing_pixels(got, size, fb):
    """Framebuffer pixels whose screen pixel nearest their centre is on the other side of light
    and dark: kitty's filtered scaling blends colour edges, but the pixel nearest a centre stays
    on its own side. The image lies over 80x30 of the window's 80x31 cells."""
    w, h = size[0] // 80 * 80, size[1] // 31 * 30
    differ = 0
    for y in range(480):
        sy = int((y + 0.5) * h / 480)
        for x in range(640):
            if light(got.getpixel((int((x + 0.5) * w / 640), sy))) != light(fb.getpixel((x, y))):
                differ += 1
    return differ


def main():
    xvfb, display = start_xvfb(("Xvfb", "kitty", "import", "xwininfo"))
    run = RunScreen(lines=300)
    try:
        want = Image.open(run.framebuffer_png(after=True))
        env = dict(run.env, DISPLAY=display, LIBGL_ALWAYS_SOFTWARE="1", TERM="xterm-kitty",
                   SLOW_ARCHIVER_PAUSE="0.003")
        kitty = subprocess.Popen(["kitty", "--config", "NONE", "-o", "initial_window_width=80c",
                                  "-o", "initial_window_height=31c", "-o", "window_padding_width=0",
                                  "-o", "placement_strategy=top-left", "-o", "remember_window_size=no",
                                  *run.argv()], cwd=run.arc, env=env, stderr=subprocess.DEVNULL)
        try:
            if not wait_for(run.mark, 60):
                if kitty.poll() is not None:
                    skip("kitty did not start on %s (status %s)" % (display, kitty.returncode))
                raise AssertionError("the archiver did not start in kitty")
            # kitty renders on its own time, much later on a loaded machine (software OpenGL on two
            # busy cores): the picture is taken again, for up to 30 s, until it shows the whole
            # framebuffer.
            fb = want.convert("RGB")
            for _ in range(20):
                time.sleep(1.5)
                size = kitty_window(display)
                assert size, "no kitty window found"
                shot = os.path.join(run.root, "shot.png")
                subprocess.run(["import", "-display", display, "-window", "root", shot], check=True, timeout=30)
                differ = differing_pixels(Image.open(shot).convert("RGB"), size, fb)
                if differ <= EDGE_PIXELS:
                    break
        finally:
            open(run.release, "w").close()
            kitty.terminate()
            kitty.wait(10)
        assert differ <= EDGE_PIXELS, "after 300 lines: %d of 640x480 pixels differ" % differ
        print("ok kitty: the picture as the framebuffer after 300 lines (%d pixels differ)" % differ)
    finally:
        run.close()
        xvfb.terminate()
        xvfb.wait(10)
    print("1 passed, 0 failed")


if __name__ == "__main__":
    main()
