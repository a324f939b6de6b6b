"""Drawing helpers shared by the artwork modules: palette, fonts, gradients, masks, compositing.

Everything is drawn at SS times the final size and reduced with a box filter at the end, which
gives clean anti-aliased edges from Pillow's plain polygon fill.
"""

import math

import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

SS = 4

# Picture pixels per final pixel: 1 for the pictures themselves, 2 for their @2x variants, which
# Qt's high-DPI loading picks on screens scaled to more than 100 %. Set by make_artwork.py.
OUTPUT_SCALE = 1

FONT_DIR = "/usr/share/fonts/truetype/dejavu/"

# Palette: deep blue night, gold and amber accents, parchment.
NIGHT_TOP = (5, 9, 26)
NIGHT = (18, 30, 70)
NIGHT_HAZE = (52, 72, 124)
HILL_FAR = (28, 40, 80)
HILL_MID = (14, 21, 48)
HILL_NEAR = (6, 9, 21)
GOLD_LIGHT = (255, 232, 150)
GOLD = (228, 176, 66)
GOLD_DARK = (128, 82, 20)
AMBER = (255, 168, 52)
PARCHMENT = (241, 228, 192)
MOONLIGHT = (250, 242, 212)
INK = (22, 16, 10)
BLUE_FIELD_LIGHT = (52, 88, 170)
BLUE_FIELD = (22, 42, 104)
BLUE_FIELD_DARK = (10, 20, 58)


def font(name, px):
    return ImageFont.truetype(FONT_DIR + name, int(round(px)))


def new(w, h, color=(0, 0, 0, 0)):
    """A transparent (or filled) canvas of w x h final pixels at supersampled size."""
    return Image.new("RGBA", (w * SS, h * SS), color)


def reduce(img):
    """From the supersampled canvas to the final size (box filter = exact area average)."""
    w, h = img.size
    return img.resize((w * OUTPUT_SCALE // SS, h * OUTPUT_SCALE // SS), Image.BOX)


def from_array(arr):
    return Image.fromarray(np.clip(arr + 0.5, 0, 255).astype(np.uint8), "RGBA")


def ramp(t, stops):
    """Colours along stops [(position 0..1, (r, g, b[, a])), ...] for an array t of positions."""
    t = np.asarray(t, dtype=np.float64)
    out = np.zeros(t.shape + (4,))
    pos = [s[0] for s in stops]
    for c in range(4):
        vals = [(s[1][c] if c < len(s[1]) else 255) for s in stops]
        out[..., c] = np.interp(t, pos, vals)
    return out


def linear(w, h, stops, angle=90.0):
    """Linear gradient image (already supersampled size w x h), angle 90 = top to bottom."""
    y, x = np.mgrid[0:h, 0:w].astype(np.float64)
    a = math.radians(angle)
    dx, dy = math.cos(a), math.sin(a)
    proj = x * dx + y * dy
    lo, hi = proj.min(), proj.max()
    t = (proj - lo) / max(hi - lo, 1e-9)
    return from_array(ramp(t, stops))


def radial(w, h, cx, cy, r, stops, sy=1.0):
    """Radial gradient image (supersampled coordinates), t = distance / r, clipped to 1."""
    y, x = np.mgrid[0:h, 0:w].astype(np.float64)
    d = np.sqrt((x - cx) ** 2 + ((y - cy) / sy) ** 2) / r
    return from_array(ramp(np.clip(d, 0, 1), stops))


def mask(size, paint):
    """An 8-bit mask of the given size; paint(draw) draws on it with fill=255."""
    m = Image.new("L", size, 0)
    paint(ImageDraw.Draw(m))
    return m


def solid(size, color):
    c = tuple(color) + ((255,) if len(color) == 3 else ())
    return Image.new("RGBA", size, c)


def put(dst, src, m=None, opacity=1.0):
    """Composite src (an image or a colour) over dst, through mask m, with an opacity."""
    if not isinstance(src, Image.Image):
        src = solid(dst.size, src)
    layer = src.copy()
    alpha = layer.getchannel("A")
    if m is not None:
        alpha = Image.fromarray(
            (np.asarray(alpha, dtype=np.float64) * np.asarray(m, dtype=np.float64) / 255.0 + 0.5).astype(np.uint8),
            "L",
        )
    if opacity != 1.0:
        alpha = alpha.point(lambda v: int(v * opacity + 0.5))
    layer.putalpha(alpha)
    dst.alpha_composite(layer)
    return dst


def blur(m, radius):
    return m.filter(ImageFilter.GaussianBlur(radius))


def grow(m, px):
    """Dilate (px > 0) or erode (px < 0) a mask by about px supersampled pixels."""
    if px == 0:
        return m
    size = 2 * abs(int(px)) + 1
    return m.filter(ImageFilter.MaxFilter(size) if px > 0 else ImageFilter.MinFilter(size))


def minus(a, b):
    """Mask a without mask b."""
    return Image.fromarray(
        np.clip(np.asarray(a, dtype=np.int16) - np.asarray(b, dtype=np.int16), 0, 255).astype(np.uint8), "L")


def times(a, b):
    return Image.fromarray(
        (np.asarray(a, dtype=np.float64) * np.asarray(b, dtype=np.float64) / 255.0 + 0.5).astype(np.uint8), "L")


def shift(m, dx, dy):
    out = Image.new(m.mode, m.size, 0)
    out.paste(m, (int(dx), int(dy)))
    return out


def text_mask(size, xy, text, fnt, anchor="la", spacing=0.0, stroke=0):
    """Mask of a text line; spacing adds extra pixels between letters."""
    m = Image.new("L", size, 0)
    d = ImageDraw.Draw(m)
    if spacing == 0:
        d.text(xy, text, font=fnt, fill=255, anchor=anchor, stroke_width=stroke, stroke_fill=255)
        return m
    total = sum(fnt.getlength(ch) for ch in text) + spacing * (len(text) - 1)
    x, y = xy
    if anchor[0] == "m":
        x -= total / 2
    elif anchor[0] == "r":
        x -= total
    for ch in text:
        d.text((x, y), ch, font=fnt, fill=255, anchor="l" + anchor[1], stroke_width=stroke, stroke_fill=255)
        x += fnt.getlength(ch) + spacing
    return m


def text_width(text, fnt, spacing=0.0):
    return sum(fnt.getlength(ch) for ch in text) + spacing * (len(text) - 1) if spacing else fnt.getlength(text)


def thick_line(d, points, width, fill=255):
    """A polyline with round joints and caps."""
    d.line(points, fill=fill, width=int(width), joint="curve")
    r = width / 2
    for x, y in (points[0], points[-1]):
        d.ellipse((x - r, y - r, x + r, y + r), fill=fill)


def circle(d, cx, cy, r, fill=255):
    d.ellipse((cx - r, cy - r, cx + r, cy + r), fill=fill)
