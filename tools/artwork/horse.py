"""The status area's animation: a rider on a galloping horse, five frames of 100 x 100 on black,
stored side by side as a 500 x 100 strip."""

import math

from PIL import Image, ImageDraw

from paint import SS, blur, circle, grow, linear, mask, minus, new, put, reduce, shift, thick_line

FRAMES = 5
SIZE = 100
GROUND = 86
SCALE = 0.88


def rot(p, c, a):
    """Point p rotated by a radians about c."""
    x, y = p[0] - c[0], p[1] - c[1]
    ca, sa = math.cos(a), math.sin(a)
    return (c[0] + x * ca - y * sa, c[1] + x * sa + y * ca)


def leg_points(joint, upper, lower, a_upper, a_lower):
    """Joint, knee and hoof of a leg; angles in degrees from straight down, positive = forward."""
    ua, la = math.radians(a_upper), math.radians(a_lower)
    knee = (joint[0] + upper * math.sin(ua), joint[1] + upper * math.cos(ua))
    hoof = (knee[0] + lower * math.sin(la), knee[1] + lower * math.cos(la))
    return joint, knee, hoof


def pose(k):
    """Leg angles, body pitch and rise for frame k of the gallop."""
    t = k / FRAMES
    legs = {}
    for name, phase, base, amp, bend in (("far_fore", 0.10, 8, 38, 85), ("near_fore", 0.0, 8, 38, 85),
                                         ("far_hind", 0.62, -6, 32, 55), ("near_hind", 0.52, -6, 32, 55)):
        w = 2 * math.pi * (t + phase)
        upper = base + amp * math.sin(w)
        swing = max(0.0, math.cos(w))
        if "fore" in name:
            lower = upper - bend * swing
        else:
            lower = upper - 15 - bend * swing + 20 * max(0.0, -math.cos(w))
        legs[name] = (upper, lower)
    pitch = 5 * math.sin(2 * math.pi * (t + 0.3))
    rise = 2.2 * math.sin(2 * math.pi * (t * 2 + 0.1))
    return legs, pitch, rise


def horse_mask(k, far):
    """The horse (and rider) as a mask for frame k; far selects the two legs on the far side."""
    m = Image.new("L", (SIZE * SS, SIZE * SS), 0)
    d = ImageDraw.Draw(m)
    legs, pitch, rise = pose(k)
    centre = (48, 50 - rise)
    a = math.radians(-pitch)

    def P(x, y):
        x, y = rot((x, y - rise), centre, a)
        # drawn a little larger than the frame, then scaled about the middle of the ground line
        x, y = 50 + (x - 50) * SCALE, GROUND + (y - GROUND) * SCALE
        return (x * SS, y * SS)

    def poly(pts):
        d.polygon([P(x, y) for x, y in pts], fill=255)

    def ell(cx, cy, rx, ry, turn=0.0, n=28):
        pts = []
        for i in range(n):
            u = 2 * math.pi * i / n
            x, y = rx * math.cos(u), ry * math.sin(u)
            x, y = rot((x, y), (0, 0), math.radians(turn))
            pts.append((cx + x, cy + y))
        poly(pts)

    def limb(name, joint, upper, lower, w_top, w_bottom):
        w_top, w_bottom = w_top * SCALE, w_bottom * SCALE
        a_up, a_low = legs[name]
        j, knee, hoof = leg_points(joint, upper, lower, a_up, a_low)
        jj, kk, hh = P(*j), P(*knee), P(*hoof)
        # upper part tapers from the body to the knee, the cannon is slim
        thick_line(d, [jj, kk], w_top * SS)
        thick_line(d, [kk, hh], w_bottom * SS)
        # hoof
        ha = math.atan2(hh[1] - kk[1], hh[0] - kk[0])
        hx, hy = hh
        r = 2.1 * SCALE * SS
        d.polygon([(hx - r * math.sin(ha) * 0.2 - r * math.cos(ha) * 0.3, hy + r * math.cos(ha) * 0.2),
                   (hx + r * math.cos(ha) + r * 1.3 * math.sin(ha) * 0.3, hy + r * math.sin(ha) + r * 0.5),
                   (hx + r * 1.5 * math.cos(ha - 1.2), hy + r * 1.2 * math.sin(ha - 1.2) + r * 0.6)], fill=255)

    if far:
        limb("far_fore", (62, 56), 14, 15, 5.0, 3.0)
        limb("far_hind", (31, 55), 15, 16, 6.0, 3.0)
        return m
    # body: hindquarters, barrel, chest
    ell(33, 49, 13, 11.5)
    ell(47, 51, 17, 10)
    ell(62, 50, 10, 10.5)
    # neck and head
    poly([(56, 43), (64, 38), (73, 24), (78, 21), (82, 24), (78, 30), (72, 47), (63, 56)])
    poly([(74, 21), (80, 20), (90, 32), (91, 36), (88, 38), (83, 36), (75, 29)])
    poly([(76, 22), (76.5, 16), (79.5, 21)])  # ear
    # mane flowing back
    wave = 1.5 * math.sin(2 * math.pi * k / FRAMES)
    poly([(74, 20), (70, 21 + wave), (66, 26), (61, 31 + wave), (57, 37), (52, 41 + wave), (58, 44), (66, 36),
          (72, 27)])
    # tail streaming behind
    tk = 2 * math.pi * k / FRAMES
    tail = [(22, 43), (14, 41 + 2.5 * math.sin(tk)), (7, 44 + 3 * math.sin(tk + 1)), (2, 49 + 3 * math.sin(tk + 2))]
    for i in range(len(tail) - 1):
        thick_line(d, [P(*tail[i]), P(*tail[i + 1])], (6.5 - 1.6 * i) * SCALE * SS)
    limb("near_fore", (63, 56), 14, 15, 5.5, 3.2)
    limb("near_hind", (33, 54), 15, 16, 6.5, 3.2)
    # rider: leg, body leaning into the gallop, helmeted head, cloak flying behind
    poly([(45, 41), (52, 40), (56, 48), (54, 58), (51, 58), (51, 49), (46, 46)])
    poly([(44, 42), (51, 42), (56, 26), (52, 22), (47, 25)])
    ell(55.5, 19.5, 4.6, 4.8)
    poly([(52, 17.5), (59, 16), (61, 18), (57, 20.5)])  # visor
    cl = 2.2 * math.sin(tk + 0.5)
    poly([(51, 23), (47, 24), (38, 28 + cl), (28, 31 - cl), (22, 36 + cl), (32, 37), (42, 36), (48, 34)])
    # arm holding a banner pole upright, the pennon streaming back
    thick_line(d, [P(53, 27), P(58, 33), P(62, 30)], 3.2 * SCALE * SS)
    thick_line(d, [P(60.5, 40), P(66, 2)], 1.5 * SS)
    pennon = [(65.8, 3), (52, 4.5 + 1.4 * wave), (44, 3.5 - wave), (50, 8 + wave), (56, 10.5 + 0.6 * wave),
              (65.2, 11)]
    d.polygon([P(*q) for q in pennon], fill=255)
    return m


def frame(k):
    img = new(SIZE, SIZE, (0, 0, 0, 255))
    size = img.size
    # the ground streams past: dashes move 4 pixels a frame, so five frames close the loop
    ground = Image.new("L", size, 0)
    gd = ImageDraw.Draw(ground)
    for x in range(-20, SIZE + 20, 20):
        x0 = x + 4 * k
        gd.line((x0 * SS, GROUND * SS + SS, (x0 + 11) * SS, GROUND * SS + SS), fill=255, width=SS)
    fade = linear(size[0], size[1], [(0.0, (0, 0, 0, 0)), (0.2, (255, 255, 255, 255)), (0.8, (255, 255, 255, 255)),
                                     (1.0, (0, 0, 0, 0))], angle=0).getchannel("A")
    put(img, (120, 70, 24), ground, opacity=0.9)
    put(img, (0, 0, 0), minus(Image.new("L", size, 255), fade))
    shadow = mask(size, lambda d: d.ellipse((26 * SS, (GROUND - 1.5) * SS, 74 * SS, (GROUND + 2.5) * SS), fill=255))
    put(img, (150, 90, 30), blur(shadow, 2 * SS), opacity=0.35)

    far, near = horse_mask(k, True), horse_mask(k, False)
    body_paint = linear(size[0], size[1], [(0.0, (255, 214, 130)), (0.45, (236, 160, 58)), (1.0, (150, 80, 20))])
    far_paint = linear(size[0], size[1], [(0.0, (170, 120, 60)), (1.0, (90, 48, 14))])
    both = far.copy()
    both.paste(255, (0, 0), near)
    put(img, (255, 150, 40), blur(grow(both, SS), 3 * SS), opacity=0.35)
    put(img, far_paint, far)
    put(img, (0, 0, 0), grow(near, SS // 2))
    put(img, body_paint, near)
    put(img, (255, 244, 210), minus(near, shift(near, 0, SS)), opacity=0.6)
    return reduce(img).convert("RGB")


def strip(mirrored):
    """Five frames side by side; mirrored turns the rider to face left."""
    out = Image.new("RGB", (SIZE * FRAMES, SIZE), (0, 0, 0))
    for k in range(FRAMES):
        f = frame(k)
        if mirrored:
            f = f.transpose(Image.FLIP_LEFT_RIGHT)
        out.paste(f, (SIZE * k, 0))
    return out
