"""Shared helpers of the pixel checks: PNG pictures as colour indices, the VGA colours."""
import io

from PIL import Image

VGA_RGB = [(0x00, 0x00, 0x00), (0x00, 0x00, 0xAA), (0x00, 0xAA, 0x00), (0x00, 0xAA, 0xAA),
           (0xAA, 0x00, 0x00), (0xAA, 0x00, 0xAA), (0xAA, 0x55, 0x00), (0xAA, 0xAA, 0xAA),
           (0x55, 0x55, 0x55), (0x55, 0x55, 0xFF), (0x55, 0xFF, 0x55), (0x55, 0xFF, 0xFF),
           (0xFF, 0x55, 0x55), (0xFF, 0x55, 0xFF), (0xFF, 0xFF, 0x55), (0xFF, 0xFF, 0xFF)]


def nearest_vga(rgb):
    """The VGA colour number closest to an RGB triple (decoders round percentages)."""
    return min(range(16), key=lambda i: sum((a - b) ** 2 for a, b in zip(rgb, VGA_RGB[i])))


def colour_numbers(image):
    """Every pixel of a PIL image as a VGA colour number, row by row, and its size."""
    rgb = image.convert("RGB")
    cache = {}
    out = []
    for px in rgb.getdata():
        if px not in cache:
            cache[px] = nearest_vga(px)
        out.append(cache[px])
    return out, rgb.size


def first_difference(got, want, width):
    """(x, y, got, want) of the first differing pixel, or None."""
    for i, (a, b) in enumerate(zip(got, want)):
        if a != b:
            return (i % width, i // width, a, b)
    return None


def open_png(data):
    return Image.open(io.BytesIO(data))


def scaled(numbers, size, width, height):
    """Colour numbers of a picture scaled to width x height by nearest pixel: each target pixel
    takes the source pixel under its centre (exact integer arithmetic)."""
    sw, sh = size
    xs = [((2 * x + 1) * sw) // (2 * width) for x in range(width)]
    out = []
    for y in range(height):
        row = ((2 * y + 1) * sh) // (2 * height) * sw
        out.extend(numbers[row + sx] for sx in xs)
    return out
