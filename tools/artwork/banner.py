"""The title picture: a moonlit night, a castle on a crag, the launcher's lettering."""

import math
import random

import numpy as np
from PIL import Image, ImageDraw

from paint import (AMBER, GOLD_DARK, HILL_FAR, HILL_MID, HILL_NEAR, INK, MOONLIGHT, NIGHT, NIGHT_HAZE,
                   NIGHT_TOP, PARCHMENT, SS, blur, circle, font, grow, linear, mask, minus, new, put, radial,
                   reduce, shift, text_mask, text_width, times)

W, H = 602, 240
MOON = (522, 56, 23)  # centre x, centre y, radius in final pixels
# The credit caption is drawn over this rectangle (final pixels, inclusive): it stays plain and dark.
CAPTION = (6, 225, 97, 236)


def s(v):
    return v * SS


def ridge(seed, base, waves, x_step=2):
    """Points of a hill line: base height plus a few seeded sine waves."""
    rnd = random.Random(seed)
    parts = [(amp, length, rnd.uniform(0, 2 * math.pi)) for amp, length in waves]
    pts = []
    for x in range(0, W + x_step, x_step):
        y = base(x) + sum(a * math.sin(2 * math.pi * x / ln + ph) for a, ln, ph in parts)
        pts.append((s(x), s(y)))
    return pts


def land(pts):
    return mask((s(W), s(H)), lambda d: d.polygon(pts + [(s(W + 2), s(H + 2)), (-s(2), s(H + 2))], fill=255))


def sky(img):
    put(img, linear(s(W), s(H), [(0.0, NIGHT_TOP), (0.45, NIGHT), (0.78, NIGHT_HAZE), (1.0, NIGHT_HAZE)]))
    mx, my, r = MOON
    put(img, radial(s(W), s(H), s(mx), s(my), s(170),
                    [(0.0, (120, 130, 170, 120)), (0.35, (70, 86, 140, 50)), (1.0, (40, 60, 120, 0))], sy=0.8))


def stars(img):
    rnd = random.Random(1201)
    mx, my, r = MOON
    d = ImageDraw.Draw(img)
    for _ in range(230):
        x = rnd.uniform(0, W)
        y = rnd.uniform(0, 150) ** 1.0
        y = 150 * (y / 150) ** 1.6  # thinner towards the horizon
        if math.hypot(x - mx, y - my) < r * 2.6:
            continue
        bright = rnd.random() ** 2.2
        size = 0.35 + 0.9 * bright
        tint = rnd.choice([(255, 255, 255), (220, 230, 255), (255, 240, 210)])
        a = int(110 + 145 * bright)
        circle(d, s(x), s(y), s(size) / 2 + 0.5, fill=tint + (a,))
        if bright > 0.8:
            for dx, dy in ((1, 0), (0, 1)):
                d.line((s(x - 2.6 * dx), s(y - 2.6 * dy), s(x + 2.6 * dx), s(y + 2.6 * dy)),
                       fill=tint + (110,), width=2)


def moon(img):
    mx, my, r = MOON
    halo = mask(img.size, lambda d: circle(d, s(mx), s(my), s(r * 1.2)))
    put(img, (255, 236, 180), blur(halo, s(14)), opacity=0.45)
    put(img, (255, 246, 220), blur(halo, s(4)), opacity=0.45)
    disc = mask(img.size, lambda d: circle(d, s(mx), s(my), s(r)))
    put(img, radial(img.size[0], img.size[1], s(mx - 7), s(my - 8), s(r * 1.9),
                    [(0.0, (255, 252, 236)), (0.6, MOONLIGHT), (1.0, (214, 196, 150))]), disc)
    rnd = random.Random(77)
    maria = Image.new("L", img.size, 0)
    md = ImageDraw.Draw(maria)
    for _ in range(7):
        a = rnd.uniform(0, 2 * math.pi)
        dist = rnd.uniform(0, r * 0.62)
        rr = rnd.uniform(r * 0.12, r * 0.3)
        circle(md, s(mx + dist * math.cos(a)), s(my + dist * math.sin(a)), s(rr))
    put(img, (190, 174, 140), times(blur(maria, s(2.2)), disc), opacity=0.3)


def castle_mask():
    """The castle's silhouette on its crag, drawn in final-pixel coordinates times SS."""
    m = Image.new("L", (s(W), s(H)), 0)
    d = ImageDraw.Draw(m)

    def rect(x0, y0, x1, y1):
        d.rectangle((s(x0), s(y0), s(x1), s(y1)), fill=255)

    def battlement(x0, x1, top, merlon=3, gap=3):
        rect(x0, top + 3, x1, 190)
        x = x0
        while x + merlon <= x1 + 0.01:
            rect(x, top, x + merlon, top + 3)
            x += merlon + gap

    def roof(x0, x1, base, apex, flag=True):
        cx = (x0 + x1) / 2
        d.polygon([(s(x0 - 2), s(base)), (s(cx), s(apex)), (s(x1 + 2), s(base))], fill=255)
        if flag:
            rect(cx - 0.4, apex - 9, cx + 0.4, apex)
            d.polygon([(s(cx + 0.4), s(apex - 9)), (s(cx + 9), s(apex - 7.2)), (s(cx + 6), s(apex - 6)),
                       (s(cx + 8.5), s(apex - 4.6)), (s(cx + 0.4), s(apex - 5))], fill=255)

    battlement(384, 548, 124)        # curtain wall
    rect(378, 104, 396, 190)         # west tower
    roof(378, 396, 104, 82)
    battlement(408, 424, 108)        # wall tower
    battlement(430, 478, 88)         # keep
    rect(455, 62, 471, 100)          # watch tower on the keep
    roof(455, 471, 62, 38)
    rect(486, 96, 500, 130)          # gate tower
    roof(486, 500, 96, 80, flag=False)
    rect(534, 106, 552, 190)         # east tower
    roof(534, 552, 106, 86)
    return m


def castle_windows():
    lit = Image.new("L", (s(W), s(H)), 0)
    d = ImageDraw.Draw(lit)
    for x, y, w, h in [(386, 114, 2, 4), (386, 132, 2, 4), (440, 100, 2, 4), (450, 100, 2, 4), (466, 104, 2, 4),
                       (461, 70, 2, 5), (445, 116, 3, 5), (542, 118, 2, 4), (415, 118, 2, 3), (492, 106, 2, 3),
                       (520, 134, 2, 3)]:
        d.rectangle((s(x), s(y), s(x + w), s(y + h)), fill=255)
    return lit


def landscape(img):
    peaks = land(ridge(3, lambda x: 150 - 30 * math.exp(-((x - 330) / 120) ** 2) - 18 * math.exp(-((x - 590) / 60) ** 2),
                       [(6, 83), (4, 37), (1.5, 13)]))
    put(img, (44, 62, 112), peaks, opacity=0.55)
    far = land(ridge(11, lambda x: 150 - 14 * math.exp(-((x - 250) / 90) ** 2), [(5, 170), (3, 61), (1.2, 23)]))
    put(img, linear(img.size[0], img.size[1], [(0.55, (40, 56, 104)), (0.75, HILL_FAR)]), far)

    haze = mask(img.size, lambda d: d.ellipse((s(-80), s(150), s(W + 80), s(182)), fill=255))
    put(img, NIGHT_HAZE, blur(haze, s(7)), opacity=0.55)

    crag = land(ridge(23, lambda x: 188 - 36 * math.exp(-((x - 466) / 115) ** 6) - 8 * math.exp(-((x - 120) / 140) ** 2),
                      [(2.0, 97), (1.1, 31), (0.5, 11)]))
    building = castle_mask()
    body = grow(crag, 0)
    body.paste(255, (0, 0), building)
    put(img, HILL_MID, body)
    # Moonlight catches the edges that face the moon.
    rim = minus(body, shift(body, -SS, SS))
    put(img, (150, 160, 196), rim, opacity=0.55)
    lit = castle_windows()
    put(img, AMBER, blur(grow(lit, SS), s(2.2)), opacity=0.9)
    put(img, (255, 214, 130), lit)

    haze2 = mask(img.size, lambda d: d.ellipse((s(-60), s(176), s(W + 60), s(204)), fill=255))
    put(img, NIGHT_HAZE, blur(haze2, s(6)), opacity=0.4)

    near = land(ridge(37, lambda x: 202 + 10 * math.sin(x / 95.0) - 6 * math.exp(-((x - 40) / 60) ** 2),
                      [(2.0, 53), (0.8, 17)]))
    trees = Image.new("L", img.size, 0)
    td = ImageDraw.Draw(trees)
    rnd = random.Random(5)
    for x0, count, base_h in ((2, 7, 34), (548, 5, 30)):
        x = x0
        for _ in range(count):
            h = base_h * rnd.uniform(0.65, 1.05)
            foot = 205 + 8 * math.sin(x / 95.0)
            pine(td, x, foot, h)
            x += rnd.uniform(7, 13)
    body = near.copy()
    body.paste(255, (0, 0), trees)
    put(img, HILL_NEAR, body)
    put(img, (70, 84, 126), minus(body, shift(body, -SS, SS)), opacity=0.45)


def pine(d, x, foot, h):
    """A fir tree silhouette: a trunk and stacked, narrowing tiers."""
    d.rectangle((s(x - 0.7), s(foot - h * 0.2), s(x + 0.7), s(foot + 4)), fill=255)
    tiers = 5
    for i in range(tiers):
        t0 = i / tiers
        top = foot - h * (0.25 + 0.75 * (i + 1) / tiers) - h * 0.05
        bottom = foot - h * (0.12 + 0.75 * t0)
        half = h * 0.28 * (1 - 0.75 * t0)
        d.polygon([(s(x - half), s(bottom)), (s(x), s(top)), (s(x + half), s(bottom))], fill=255)


def lettering(img):
    size = img.size
    title_font = font("DejaVuSerif-Bold.ttf", s(50))
    title = "RU-Zivoduv"
    tx, ty = 30, 104  # left end of the baseline
    fill_m = text_mask(size, (s(tx), s(ty)), title, title_font, anchor="ls", spacing=s(0.6))
    outline = grow(fill_m, s(2))

    put(img, (0, 0, 0), blur(shift(outline, s(2), s(3)), s(3)), opacity=0.85)
    put(img, AMBER, blur(grow(fill_m, s(3)), s(9)), opacity=0.33)
    put(img, INK, outline)
    top, bottom = ty - 37, ty + 2
    metal = linear(size[0], size[1], [(0.0, (255, 246, 196)), ((top + 0.42 * (bottom - top)) / H, (244, 200, 92)),
                                      ((top + 0.55 * (bottom - top)) / H, (178, 118, 30)),
                                      ((top + 1.0 * (bottom - top)) / H, (246, 196, 98)), (1.0, (246, 196, 98))])
    # the gradient above runs over the whole picture height; pin its stops to the letters' rows
    put(img, metal, fill_m)
    put(img, (255, 252, 230), minus(fill_m, shift(fill_m, 0, s(1))), opacity=0.55)

    # "TheQM" between two gold rules with diamond ends, centred under the title.
    title_w = text_width(title, title_font, s(0.6)) / SS
    cx = tx + title_w / 2
    sub_font = font("DejaVuSerif-Bold.ttf", s(23))
    sub = "TheQM"
    sub_y = 141
    sub_w = text_width(sub, sub_font, s(3)) / SS
    sub_m = text_mask(size, (s(cx), s(sub_y)), sub, sub_font, anchor="ms", spacing=s(3))
    rules = Image.new("L", size, 0)
    rd = ImageDraw.Draw(rules)
    ry = sub_y - 8
    for sign in (-1, 1):
        inner = cx + sign * (sub_w / 2 + 10)
        outer = cx + sign * (title_w / 2 - 2)
        rd.line((s(inner), s(ry), s(outer), s(ry)), fill=255, width=int(s(1.3)))
        for px, r in ((outer, 3.6), (inner - sign * 1, 2.2)):
            rd.polygon([(s(px - r), s(ry)), (s(px), s(ry - r)), (s(px + r), s(ry)), (s(px), s(ry + r))], fill=255)
    put(img, (0, 0, 0), blur(shift(grow(sub_m, s(1.5)), s(1.5), s(2)), s(2)), opacity=0.9)
    put(img, (0, 0, 0), blur(shift(grow(rules, s(1)), s(1), s(1.5)), s(1.5)), opacity=0.8)
    put(img, INK, grow(sub_m, s(1.2)))
    put(img, PARCHMENT, sub_m)
    put(img, (226, 178, 76), rules)


def vignette(img):
    put(img, radial(img.size[0], img.size[1], s(W / 2), s(H * 0.45), s(W * 0.62),
                    [(0.0, (0, 0, 0, 0)), (0.7, (0, 0, 0, 0)), (1.0, (0, 0, 0, 110))], sy=0.5))


def caption_area(img):
    """Even, dark ground under the credit caption, blended softly into the hills."""
    x0, y0, x1, y1 = CAPTION
    m = mask(img.size, lambda d: d.rounded_rectangle((s(x0 - 4), s(y0 - 4), s(x1 + 6), s(y1 + 3)), radius=s(4),
                                                     fill=255))
    put(img, HILL_NEAR, blur(m, s(2)))


def make():
    img = new(W, H, (0, 0, 0, 255))
    sky(img)
    stars(img)
    moon(img)
    landscape(img)
    lettering(img)
    vignette(img)
    caption_area(img)
    out = reduce(img).convert("RGB")
    return out
