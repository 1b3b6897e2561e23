"""The sixel and kitty graphics streams of ZEMBRA's run screen, read by real decoders: libsixel's
sixel2png for sixel, Pillow's PNG decoder for the kitty images; each compared pixel for pixel with
the framebuffer's PNG at the same scale, first whole, then after the changed rows were sent."""
import base64
import os
import re
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
from pixel_check import colour_numbers, first_difference, open_png, scaled  # noqa: E402

STREAMS = os.environ.get("PIXEL_STREAMS", "")
PLACE = re.compile(rb"\x1b\[(\d+);(\d+)H(\x1bP.*?\x1b\\)", re.S)
KITTY = re.compile(rb"\x1b_G([^;]*);(.*?)\x1b\\", re.S)


def streams(cell_w, cell_h):
    d = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
    subprocess.run([STREAMS, d, str(cell_w), str(cell_h)], check=True)
    return d


def sixel_decode(data, d):
    src, dst = os.path.join(d, "one.six"), os.path.join(d, "one.png")
    with open(src, "wb") as f:
        f.write(data)
    subprocess.run(["sixel2png", "-i", src, "-o", dst], check=True)
    return Image.open(dst).convert("RGB")


def kitty_images(data):
    """(control keys, PNG bytes) of every graphics command, chunks joined."""
    out, keys, payload = [], None, b""
    for m in KITTY.finditer(data):
        control = dict(kv.split(b"=", 1) for kv in m.group(1).split(b","))
        if keys is None:
            keys = control
        payload += m.group(2)
        if control.get(b"m") == b"0":
            out.append((keys, base64.b64decode(payload)))
            keys, payload = None, b""
    return out


class Decoders(unittest.TestCase):
    def check_sixel(self, cell_w, cell_h):
        d = streams(cell_w, cell_h)
        w, h = 80 * cell_w, 30 * cell_h
        screen = Image.new("RGB", (w, h), (1, 2, 3))
        for name in ("frame", "after"):
            with open(os.path.join(d, name + ".six"), "rb") as f:
                data = f.read()
            placed = PLACE.findall(data)
            self.assertTrue(placed, name)
            if name == "after":
                self.assertNotIn(b"1", [row for row, _, _ in placed], "the frame band is not sent again")
                self.assertIn((b"9", b"41"), [(row, col) for row, col, _ in placed])
            for row, col, image in placed:
                screen.paste(sixel_decode(image, d), ((int(col) - 1) * cell_w, (int(row) - 1) * cell_h))
            got_px, size = colour_numbers(screen)
            want_px = scaled(*colour_numbers(Image.open(os.path.join(d, name + ".png"))), w, h)
            self.assertEqual(size, (w, h))
            self.assertIsNone(first_difference(got_px, want_px, w), "%s at %dx%d" % (name, cell_w, cell_h))

    def test_sixel_at_xterm_cells(self):
        self.check_sixel(6, 13)

    def test_sixel_at_vga_cells_and_larger(self):
        self.check_sixel(8, 16)
        self.check_sixel(10, 20)

    def test_kitty_png_images(self):
        d = streams(8, 16)
        screen = None
        for name in ("frame", "after"):
            with open(os.path.join(d, name + ".kitty"), "rb") as f:
                images = kitty_images(f.read())
            self.assertTrue(images, name)
            for keys, png in images:
                img = open_png(png).convert("RGB")
                if keys[b"a"] == b"T":
                    self.assertEqual((keys[b"c"], keys[b"r"]), (b"80", b"30"))
                    screen = img
                else:
                    self.assertEqual(keys[b"a"], b"f")
                    screen.paste(img, (int(keys[b"x"]), int(keys[b"y"])))
            if name == "after":
                self.assertNotEqual(images[0][0][b"y"], b"0", "the frame band is not sent again")
            got_px, size = colour_numbers(screen)
            want_px, _ = colour_numbers(Image.open(os.path.join(d, name + ".png")))
            self.assertEqual(size, (640, 480))
            self.assertIsNone(first_difference(got_px, want_px, 640), name)


if __name__ == "__main__":
    unittest.main()
