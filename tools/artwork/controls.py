"""The small control pictures: choice marks, the start and settings buttons, the dialog tool icons."""

import math

from PIL import ImageDraw

from paint import (INK, PARCHMENT, SS, blur, circle, font, grow, linear, mask, minus, new, put, radial, reduce,
                   shift, text_mask, thick_line, times)

GOLD_ICON = [(0.0, (255, 240, 170)), (0.5, (238, 188, 76)), (1.0, (170, 108, 26))]


def mark(lit):
    """25 x 25: a round gem in a steel setting, dark (off) or glowing red-orange (on)."""
    img = new(25, 25)
    c = 12.5 * SS
    setting = mask(img.size, lambda d: circle(d, c, c, 11.6 * SS))
    gem = mask(img.size, lambda d: circle(d, c, c, 7.6 * SS))
    put(img, (20, 20, 24), setting)
    ring = grow(setting, -SS)
    put(img, linear(img.size[0], img.size[1], [(0.0, (250, 250, 252)), (0.5, (170, 174, 184)), (1.0, (84, 88, 100))],
                    angle=60), ring)
    # the seat of the gem is a darker groove
    put(img, (24, 22, 26), grow(gem, SS))
    if lit:
        put(img, (255, 120, 30), times(blur(grow(gem, SS * 2), SS * 2.2), ring), opacity=0.55)
        put(img, radial(img.size[0], img.size[1], c - SS, c - SS, 8.2 * SS,
                        [(0.0, (255, 250, 214)), (0.3, (255, 200, 90)), (0.72, (250, 104, 22)),
                         (1.0, (196, 40, 8))]), gem)
    else:
        put(img, radial(img.size[0], img.size[1], c - 2 * SS, c - 2 * SS, 9 * SS,
                        [(0.0, (120, 44, 30)), (0.55, (62, 18, 14)), (1.0, (26, 8, 8))]), gem)
    shine = mask(img.size, lambda d: d.ellipse((c - 5.4 * SS, c - 6.4 * SS, c + 2.2 * SS, c - 1.6 * SS), fill=255))
    put(img, (255, 255, 255), times(blur(shine, SS * 0.8), gem), opacity=0.75 if lit else 0.38)
    glint = mask(img.size, lambda d: d.ellipse((c + 1.5 * SS, c + 3.2 * SS, c + 4.5 * SS, c + 5.4 * SS), fill=255))
    put(img, (255, 230, 200) if lit else (200, 120, 100), times(blur(glint, SS * 0.6), gem), opacity=0.5)
    return reduce(img)


def cog_outline(cx, cy, r_out, r_in, teeth=8):
    pts = []
    for k in range(teeth):
        a0 = 2 * math.pi * k / teeth
        step = 2 * math.pi / teeth
        for frac, r in ((0.0, r_in), (0.12, r_out), (0.38, r_out), (0.5, r_in)):
            # inner arc stretches between teeth
            a = a0 + frac * step
            pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
        for i in range(1, 4):
            a = a0 + (0.5 + 0.5 * i / 4) * step
            pts.append((cx + r_in * math.cos(a), cy + r_in * math.sin(a)))
    return pts


BUTTON_FACE = [(0.0, (70, 110, 190)), (0.45, (32, 58, 128)), (1.0, (12, 24, 66))]
BUTTON_FACE_PRESSED = [(0.0, (8, 16, 46)), (0.5, (20, 38, 90)), (1.0, (30, 54, 116))]


def button(kind, pressed):
    """71 x 38 with transparent rounded corners: a blue face in a gold rim, a gold symbol over the label."""
    w, h = 71, 38
    img = new(w, h)
    size = img.size
    outer = mask(size, lambda d: d.rounded_rectangle((0, 0, w * SS - 1, h * SS - 1), radius=7 * SS, fill=255))
    rim = mask(size, lambda d: d.rounded_rectangle((SS, SS, (w - 1) * SS - 1, (h - 1) * SS - 1), radius=6 * SS,
                                                   fill=255))
    face = mask(size, lambda d: d.rounded_rectangle((2.6 * SS, 2.6 * SS, (w - 2.6) * SS, (h - 2.6) * SS),
                                                    radius=4.8 * SS, fill=255))
    put(img, (10, 12, 26), outer)
    rim_stops = [(0.0, (255, 236, 160)), (0.5, (214, 160, 58)), (1.0, (122, 78, 18))]
    if pressed:
        rim_stops = [(0.0, (140, 92, 24)), (0.5, (196, 144, 50)), (1.0, (236, 196, 110))]
    put(img, linear(size[0], size[1], rim_stops), rim)
    put(img, linear(size[0], size[1], BUTTON_FACE_PRESSED if pressed else BUTTON_FACE), face)
    if pressed:
        # pushed in: a shadow falls from the upper and left edges onto the face
        inner = minus(face, shift(face, 2.5 * SS, 2.5 * SS))
        put(img, (0, 0, 0), times(blur(inner, 1.6 * SS), face), opacity=0.8)
    else:
        gloss = mask(size, lambda d: d.rounded_rectangle((3 * SS, 3 * SS, (w - 3) * SS, 17 * SS), radius=4 * SS,
                                                         fill=255))
        put(img, linear(size[0], size[1], [(0.0, (255, 255, 255, 80)), (17 / 38, (255, 255, 255, 14)),
                                           (1.0, (255, 255, 255, 0))]), times(gloss, face))
    dx = dy = SS if pressed else 0
    cx = w / 2 * SS + dx
    symbol = mask(size, lambda d: None)
    d = ImageDraw.Draw(symbol)
    hole = None
    if kind == "start":
        top, bottom = 5.5 * SS + dy, 19.5 * SS + dy
        left = cx - 5 * SS
        d.polygon([(left, top), (left + 12.5 * SS, (top + bottom) / 2), (left, bottom)], fill=255)
        label = "Start"
    else:
        cy = 12.0 * SS + dy
        d.polygon(cog_outline(cx, cy, 8.2 * SS, 5.9 * SS), fill=255)
        hole = mask(size, lambda dd: circle(dd, cx, cy, 2.6 * SS))
        label = "Optionen"
    symbol = minus(symbol, hole) if hole is not None else symbol
    label_font = font("DejaVuSansCondensed-Bold.ttf", 12 * SS)
    text = text_mask(size, (cx, 32.5 * SS + dy), label, label_font, anchor="ms", spacing=0.3 * SS)
    shade = 0.88 if pressed else 1.0
    put(img, (0, 0, 0), times(blur(shift(grow(symbol, SS), SS * 0.5, SS), SS * 0.8), face), opacity=0.7)
    put(img, (0, 0, 0), times(blur(shift(grow(text, SS * 0.5), SS * 0.5, SS), SS * 0.7), face), opacity=0.8)
    put(img, linear(size[0], size[1], [(0.0, (255, 240, 170)), (0.35, (238, 188, 76)), (0.55, (180, 116, 30)),
                                       (1.0, (180, 116, 30))]), symbol, opacity=shade)
    put(img, PARCHMENT, text, opacity=shade)
    if pressed:
        put(img, (0, 0, 0), face, opacity=0.08)
    return reduce(img)


def dialog_icon(kind):
    """24 x 24: confirm (a green circle with a white tick) or cancel (a red circle with a white cross)."""
    img = new(24, 24)
    c = 12 * SS
    disc = mask(img.size, lambda d: circle(d, c, c, 11.2 * SS))
    inner = grow(disc, -SS)
    if kind == "confirm":
        stops = [(0.0, (150, 236, 120)), (0.5, (46, 168, 54)), (1.0, (14, 92, 26))]
        edge = (10, 60, 16)
    else:
        stops = [(0.0, (255, 150, 130)), (0.5, (214, 44, 34)), (1.0, (120, 12, 10))]
        edge = (74, 8, 8)
    put(img, edge, disc)
    put(img, radial(img.size[0], img.size[1], c - 3 * SS, c - 4 * SS, 16 * SS, stops), inner)
    gloss = mask(img.size, lambda d: d.ellipse((c - 7.5 * SS, c - 9.6 * SS, c + 7.5 * SS, c - 0.5 * SS), fill=255))
    put(img, linear(img.size[0], img.size[1], [(0.0, (255, 255, 255, 120)), (0.5, (255, 255, 255, 0))]),
        times(gloss, inner))
    sign = mask(img.size, lambda d: None)
    d = ImageDraw.Draw(sign)
    if kind == "confirm":
        thick_line(d, [(c - 5.5 * SS, c + 0.2 * SS), (c - 1.8 * SS, c + 4.2 * SS), (c + 5.6 * SS, c - 4.4 * SS)],
                   3.0 * SS)
    else:
        r = 4.6 * SS
        thick_line(d, [(c - r, c - r), (c + r, c + r)], 3.0 * SS)
        thick_line(d, [(c + r, c - r), (c - r, c + r)], 3.0 * SS)
    put(img, (0, 0, 0), blur(shift(sign, 0, SS * 0.8), SS * 0.8), opacity=0.45)
    put(img, (255, 255, 255), sign)
    return reduce(img)
