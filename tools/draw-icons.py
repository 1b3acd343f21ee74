#!/usr/bin/python3
"""Draws the Tavro logo and writes every icon file from that one drawing.

The logo: a white square with rounded corners that fills the image, and on it
the thick black outline of a capital T whose inside is white. The foot of the
stem steps: the left side stops one stroke above the bottom edge, and the
bottom edge starts one stroke further right.

Run by hand after changing the drawing (python3-pil, `tools/setup.sh --icons`),
and commit the files it writes:

    tools/draw-icons.py [REPOSITORY]
"""

import io
import struct
import sys
from pathlib import Path

from PIL import Image, ImageDraw, ImageFilter

# The drawing, on a 64 x 64 grid; rectangles are [x0, x1) x [y0, y1).
GRID = 64
CORNER_RADIUS = 9
STROKE_BANDS = [
    (11, 13, 53, 17),  # top of the bar
    (11, 13, 15, 29),  # left end of the bar
    (49, 13, 53, 29),  # right end of the bar
    (11, 25, 27, 29),  # underside of the bar, left of the stem
    (37, 25, 53, 29),  # underside of the bar, right of the stem
    (23, 25, 27, 46),  # left side of the stem, ending above the foot
    (37, 25, 41, 50),  # right side of the stem
    (27, 46, 41, 50),  # the foot, one stroke right of the left side
]
# Master pixels per grid unit: drawn once this large, then scaled down.
MASTER_UNIT = 64
# Blur radius that gives the outline its grey fringe, in pixels of the 64 x 64
# logo; smaller images get less of it, or their one-pixel strokes turn grey.
SOFTNESS = 0.4

PNG_FILES = {
    "ui/icon.png": 64,
    "icons/32x32.png": 32,
    "icons/128x128.png": 128,
    "icons/256x256.png": 256,
    "icons/icon.png": 512,
}
ICO_FILE = "icons/icon.ico"
ICO_SIZES = [16, 32, 48, 64, 128, 256]


def draw_master():
    """The outline (L, black on white) and the square's coverage (L) at master size."""
    size = GRID * MASTER_UNIT
    outline = Image.new("L", (size, size), 255)
    pen = ImageDraw.Draw(outline)
    for x0, y0, x1, y1 in STROKE_BANDS:
        u = MASTER_UNIT
        pen.rectangle((x0 * u, y0 * u, x1 * u - 1, y1 * u - 1), fill=0)
    square = Image.new("L", (size, size), 0)
    ImageDraw.Draw(square).rounded_rectangle(
        (0, 0, size - 1, size - 1), radius=CORNER_RADIUS * MASTER_UNIT, fill=255)
    return outline, square


def render(master, size):
    """The master scaled to size x size RGBA: area averaging gives the soft edges."""
    outline, square = master
    factor = outline.width / size
    soft = outline.filter(ImageFilter.GaussianBlur(SOFTNESS * min(1.0, size / GRID) * factor))
    grey = soft.resize((size, size), Image.Resampling.BOX)
    # Colour and coverage are scaled apart: outside the square the colour is
    # white, so no dark rim creeps in along the transparent corners.
    alpha = square.resize((size, size), Image.Resampling.BOX)
    return Image.merge("RGBA", (grey, grey, grey, alpha))


def png_bytes(image):
    out = io.BytesIO()
    image.save(out, "PNG", optimize=True)
    return out.getvalue()


def and_mask(image):
    """The 1-bit mask of an icon image: set where a pixel is fully transparent,
    rows bottom-up, each padded to four bytes."""
    width, height = image.size
    alpha = image.getchannel("A").load()
    row_bytes = (width + 31) // 32 * 4
    out = bytearray()
    for y in reversed(range(height)):
        row = bytearray(row_bytes)
        for x in range(width):
            if alpha[x, y] == 0:
                row[x // 8] |= 0x80 >> (x % 8)
        out += row
    return bytes(out)


def ico_image(image):
    """One image of the icon file: 32-bit BGRA rows, then the mask."""
    out = io.BytesIO()
    image.save(out, "DIB")  # header and BGRA rows, bottom-up
    dib = out.getvalue()
    # An icon's header counts the colour rows and the mask rows together.
    return dib[:8] + struct.pack("<i", 2 * image.height) + dib[12:] + and_mask(image)


def write_ico(path, images):
    # Written here rather than by PIL, which stores the images either as PNG
    # (refused by GdkPixbuf, whose ICO reader also garbles a file that mixes
    # PNG and bitmaps) or as bitmaps without the mask that an icon bitmap
    # carries. Bitmaps throughout are larger but every reader takes them.
    data = [ico_image(im) for im in images]
    out = struct.pack("<HHH", 0, 1, len(images))  # reserved, type icon, count
    offset = len(out) + 16 * len(images)
    for image, blob in zip(images, data):
        side = image.width if image.width < 256 else 0  # 0 stands for 256
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    Path(path).write_bytes(out + b"".join(data))


def main():
    root = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent
    master = draw_master()
    for name, size in PNG_FILES.items():
        (root / name).write_bytes(png_bytes(render(master, size)))
    write_ico(root / ICO_FILE, [render(master, size) for size in ICO_SIZES])


if __name__ == "__main__":
    main()
