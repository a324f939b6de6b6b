"""The shard's arms (a blue shield with a gold tower over two crossed swords), the emblems of the
choice bar and the application icon, as PNG and as SVG from the same outlines."""

import math

from PIL import Image, ImageDraw

from paint import (BLUE_FIELD, BLUE_FIELD_DARK, BLUE_FIELD_LIGHT, INK, PARCHMENT, SS, blur, font, grow, linear,
                   mask, minus, new, put, radial, reduce, shift, text_mask, times)

# The arms are drawn in a 100 x 100 design box.

GOLD_STOPS = [(0.0, (255, 236, 160)), (0.45, (232, 182, 70)), (0.55, (200, 140, 40)), (1.0, (150, 96, 24))]
STEEL_STOPS = [(0.0, (246, 248, 252)), (0.5, (196, 204, 218)), (1.0, (118, 128, 146))]
BLUE_STOPS = [(0.0, BLUE_FIELD_LIGHT), (0.6, BLUE_FIELD), (1.0, BLUE_FIELD_DARK)]


def shield_outline(x0, y0, w, h, steps=24):
    """A heater shield: flat top, straight upper sides, curved lower sides meeting in a point."""
    side = 0.42 * h
    pts = [(x0, y0), (x0 + w, y0), (x0 + w, y0 + side)]
    # right curve: quadratic Bezier to the point, control below the upper side
    for i in range(1, steps + 1):
        t = i / steps
        p0, c, p1 = (x0 + w, y0 + side), (x0 + w, y0 + 0.78 * h), (x0 + w / 2, y0 + h)
        pts.append(bezier(p0, c, p1, t))
    for i in range(1, steps + 1):
        t = i / steps
        p0, c, p1 = (x0 + w / 2, y0 + h), (x0, y0 + 0.78 * h), (x0, y0 + side)
        pts.append(bezier(p0, c, p1, t))
    return pts


def bezier(p0, c, p1, t):
    u = 1 - t
    return (u * u * p0[0] + 2 * u * t * c[0] + t * t * p1[0], u * u * p0[1] + 2 * u * t * c[1] + t * t * p1[1])


def sword(tip, hilt_end, blade_w):
    """Polygons of a sword from its point to the end of the pommel: blade, guard, grip, pommel."""
    tx, ty = tip
    ex, ey = hilt_end
    length = math.hypot(ex - tx, ey - ty)
    ax, ay = (ex - tx) / length, (ey - ty) / length  # along the sword
    nx, ny = -ay, ax  # across it

    def at(a, c):
        return (tx + ax * a * length + nx * c, ty + ay * a * length + ny * c)

    hw = blade_w / 2
    blade = [at(0, 0), at(0.07, hw), at(0.75, hw), at(0.75, -hw), at(0.07, -hw)]
    guard = [at(0.745, 2.3 * hw), at(0.785, 2.3 * hw), at(0.785, -2.3 * hw), at(0.745, -2.3 * hw)]
    grip = [at(0.78, 0.5 * hw), at(0.915, 0.5 * hw), at(0.915, -0.5 * hw), at(0.78, -0.5 * hw)]
    cx, cy = at(0.95, 0)
    r = 0.95 * hw
    pommel = [(cx + r * math.cos(2 * math.pi * k / 16), cy + r * math.sin(2 * math.pi * k / 16)) for k in range(16)]
    fuller = [at(0.12, 0.12 * hw), at(0.71, 0.12 * hw), at(0.71, -0.12 * hw), at(0.12, -0.12 * hw)]
    return blade, fuller, guard, grip, pommel


def tower(cx, top, bottom, width):
    """A tower with three merlons, as one outline, and its door and window as holes."""
    hw = width / 2
    band = top + 0.22 * (bottom - top)
    m = width / 5.0
    pts = [(cx - hw - 0.06 * width, top), (cx - hw - 0.06 * width + m, top), (cx - hw - 0.06 * width + m, top + 0.1 * (bottom - top)),
           (cx - m / 2, top + 0.1 * (bottom - top)), (cx - m / 2, top), (cx + m / 2, top),
           (cx + m / 2, top + 0.1 * (bottom - top)), (cx + hw + 0.06 * width - m, top + 0.1 * (bottom - top)),
           (cx + hw + 0.06 * width - m, top), (cx + hw + 0.06 * width, top), (cx + hw + 0.06 * width, band),
           (cx + hw, band + 0.05 * (bottom - top)), (cx + hw + 0.05 * width, bottom),
           (cx - hw - 0.05 * width, bottom), (cx - hw, band + 0.05 * (bottom - top)),
           (cx - hw - 0.06 * width, band)]
    dw = 0.34 * width
    door_top = bottom - 0.36 * (bottom - top)
    door = [(cx - dw / 2, bottom)]
    for k in range(0, 13):
        a = math.pi + math.pi * k / 12
        door.append((cx + dw / 2 * math.cos(a), door_top + dw / 2 * math.sin(a)))
    door.append((cx + dw / 2, bottom))
    sw, sh = 0.1 * width, 0.16 * (bottom - top)
    slit_top = band + 0.1 * (bottom - top)
    window = [(cx - sw / 2, slit_top), (cx + sw / 2, slit_top), (cx + sw / 2, slit_top + sh), (cx - sw / 2, slit_top + sh)]
    return pts, door, window


def arms(with_swords=True):
    """The arms as a list of (polygon, fill, outline width) in the design box, back to front.

    fill is 'gold', 'steel', 'blue', 'hole' (field colour) or 'dark' (a shade line)."""
    shapes = []
    if with_swords:
        for tip, end in (((7, 5), (93, 94)), ((93, 5), (7, 94))):
            blade, fuller, guard, grip, pommel = sword(tip, end, 7.6)
            shapes += [(blade, "steel", 2.0), (fuller, "dark", 0), (grip, "leather", 1.6), (guard, "gold", 1.6),
                       (pommel, "gold", 1.6)]
    shapes.append((shield_outline(22, 14, 56, 74), "gold", 2.4))
    shapes.append((shield_outline(27.5, 19.5, 45, 62.5), "blue", 0))
    body, door, window = tower(50, 31, 66, 22)
    shapes += [(body, "gold", 1.4), (door, "hole", 0), (window, "hole", 0)]
    return shapes


def fill_image(kind, box, size):
    """The paint of a shape kind over its bounding box (supersampled pixels)."""
    x0, y0, x1, y1 = box
    w, h = size
    if kind == "gold":
        g = linear(max(int(x1 - x0), 1), max(int(y1 - y0), 1), GOLD_STOPS, angle=75)
    elif kind == "steel":
        g = linear(max(int(x1 - x0), 1), max(int(y1 - y0), 1), STEEL_STOPS, angle=45)
    elif kind == "blue":
        g = radial(max(int(x1 - x0), 1), max(int(y1 - y0), 1), 0.3 * (x1 - x0), 0.2 * (y1 - y0),
                   1.1 * max(x1 - x0, y1 - y0), BLUE_STOPS)
    else:
        colour = {"hole": (12, 24, 66), "dark": (110, 118, 134), "leather": (92, 50, 24)}[kind]
        return colour
    full = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    full.paste(g, (int(x0), int(y0)))
    return full


def draw_arms(img, shapes, scale, ox, oy, mirror_w=None):
    """Paint the arms on a supersampled canvas: design unit -> scale final pixels, offset (ox, oy)."""
    size = img.size

    def tr(p):
        x, y = p
        if mirror_w is not None:
            x = 100 - x
        return (SS * (ox + x * scale), SS * (oy + y * scale))

    for poly, kind, outline in shapes:
        pts = [tr(p) for p in poly]
        m = mask(size, lambda d: d.polygon(pts, fill=255))
        if outline:
            put(img, INK, grow(m, max(1, int(SS * outline * scale / 2))))
        xs, ys = [p[0] for p in pts], [p[1] for p in pts]
        box = (min(xs) - 1, min(ys) - 1, max(xs) + 1, max(ys) + 1)
        put(img, fill_image(kind, box, size), m)
        if kind in ("gold", "steel", "blue"):
            # a light edge along the top-left of each metal part
            put(img, (255, 255, 240), minus(m, shift(m, SS * 0.6 * max(scale * 1.2, 0.6), SS * 0.6 * max(scale * 1.2, 0.6))),
                opacity=0.35 if kind != "blue" else 0.2)


def scroll(img, x0, x1, yc, flip):
    """A parchment ribbon between x0 and x1 (final pixels) with a notched, folded tail at the outer end;
    flip mirrors it about the middle of the picture."""
    width = img.size[0] / SS

    def X(x):
        return SS * (width - x if flip else x)

    def Y(y):
        return SS * y

    def bow(x):
        t = (x - (x0 + x1) / 2) / ((x1 - x0) / 2)
        return -2.2 * t * t

    half = 9
    tail0, tail1 = x1 - 6, x1 + 11
    end = x1 - 1
    tail = [(X(tail0), Y(yc - half + 5)), (X(tail1), Y(yc - half + 5)), (X(tail1 - 5), Y(yc + 4.5)),
            (X(tail1), Y(yc + half + 4.5)), (X(tail0), Y(yc + half + 4.5))]
    fold = [(X(end), Y(yc + half + bow(end))), (X(tail0), Y(yc + half + 4.5)), (X(end), Y(yc + half + 4.5))]
    band = []
    for i in range(0, 41):
        x = x0 + (end - x0) * i / 40
        band.append((X(x), Y(yc - half + bow(x))))
    for i in range(40, -1, -1):
        x = x0 + (end - x0) * i / 40
        band.append((X(x), Y(yc + half + bow(x))))
    size = img.size
    for poly, colour in ((tail, (206, 186, 140)), (fold, (150, 122, 80)), (band, None)):
        m = mask(size, lambda d: d.polygon(poly, fill=255))
        put(img, INK, grow(m, SS))
        if colour is None:
            put(img, linear(size[0], size[1], [(0.0, PARCHMENT), ((yc - half - 3) / 47, PARCHMENT),
                                               ((yc + half) / 47, (214, 192, 146)), (1.0, (214, 192, 146))]), m)
            put(img, (255, 252, 236), minus(m, shift(m, 0, SS)), opacity=0.6)
        else:
            put(img, colour, m)


def emblem(side):
    """143 x 47, transparent: arms at the outer end, a ribbon with the shard's name toward the bar."""
    w, h = 143, 47
    img = new(w, h)
    flip = side == "right"
    arms_scale = 0.47
    # ribbon first: its inner end runs behind the shield
    scroll(img, 38, 128, 22.5, flip)
    ax = 1.5 if not flip else w - 1.5 - 100 * arms_scale
    draw_arms(img, arms(), arms_scale, ax, 0, mirror_w=100 if flip else None)
    name_font = font("DejaVuSerif-Bold.ttf", SS * 16)
    cx = (38 + 127) / 2 + 5
    if flip:
        cx = w - cx
    t = text_mask(img.size, (SS * cx, SS * 28.8), "TheQM", name_font, anchor="ms", spacing=SS * 1.2)
    put(img, (255, 250, 230), shift(t, 0, SS * 0.75), opacity=0.7)
    put(img, (96, 34, 18), t)
    return reduce(img)


def app_icon(px):
    img = new(px, px)
    scale = px / 100.0
    draw_arms(img, arms(), scale, 0, 0)
    return reduce(img)


def svg_icon():
    """The application icon as SVG, from the same outlines as the PNG."""
    grads = {
        "gold": ('<linearGradient id="gold" x1="0" y1="0" x2="0.27" y2="1">', GOLD_STOPS),
        "steel": ('<linearGradient id="steel" x1="0" y1="0" x2="1" y2="1">', STEEL_STOPS),
        "blue": ('<radialGradient id="blue" cx="0.3" cy="0.2" r="1.1">', BLUE_STOPS),
    }
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 100 100">', "<defs>"]
    for key, (head, stops) in grads.items():
        out.append(head)
        for pos, c in stops:
            out.append(f'<stop offset="{pos:g}" stop-color="#{c[0]:02x}{c[1]:02x}{c[2]:02x}"/>')
        out.append("</linearGradient>" if head.startswith("<linear") else "</radialGradient>")
    out.append("</defs>")
    ink = f"#{INK[0]:02x}{INK[1]:02x}{INK[2]:02x}"
    plain = {"hole": "#0c1842", "dark": "#6e7686", "leather": "#5c3218"}
    for poly, kind, outline in arms():
        d = "M" + " L".join(f"{x:.2f},{y:.2f}" for x, y in poly) + " Z"
        paint = f"url(#{kind})" if kind in grads else plain[kind]
        if outline:
            out.append(f'<path d="{d}" fill="{ink}" stroke="{ink}" stroke-width="{outline:g}" stroke-linejoin="round"/>')
        out.append(f'<path d="{d}" fill="{paint}"/>')
    out.append("</svg>")
    return "\n".join(out) + "\n"
