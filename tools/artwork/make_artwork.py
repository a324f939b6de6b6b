#!/usr/bin/python3
"""Draws every picture of the launcher into resources/ (see README.md in this folder).

Deterministic: fixed seeds, no time stamps, so running it again gives the same files.
Needs Python 3 with Pillow and NumPy (Debian: python3-pil python3-numpy) and fonts-dejavu-core.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import banner  # noqa: E402
import controls  # noqa: E402
import heraldry  # noqa: E402
import horse  # noqa: E402
import paint  # noqa: E402

DEFAULT_OUT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources"))


def pictures():
    """(file name, picture) pairs; the picture is an Image or, for the SVG, its text."""
    yield "banner.png", banner.make()
    yield "emblem-left.png", heraldry.emblem("left")
    yield "emblem-right.png", heraldry.emblem("right")
    yield "mark-off.png", controls.mark(False)
    yield "mark-on.png", controls.mark(True)
    for kind in ("start", "settings"):
        yield f"{kind}-up.png", controls.button(kind, False)
        yield f"{kind}-pressed.png", controls.button(kind, True)
    # "Pferd" plays at the right edge of the status area and rides toward the middle, "Pferd2"
    # at the left edge likewise.
    yield "pferd.png", horse.strip(mirrored=True)
    yield "pferd2.png", horse.strip(mirrored=False)
    yield "confirm.png", controls.dialog_icon("confirm")
    yield "cancel.png", controls.dialog_icon("cancel")
    yield "app-icon.png", heraldry.app_icon(256)
    yield "app-icon-48.png", heraldry.app_icon(48)
    yield "app-icon-32.png", heraldry.app_icon(32)
    yield "app-icon.svg", heraldry.svg_icon()


# The pictures the window draws that also come at twice their size (name@2x.png).
HIGH_DPI = ("banner.png", "emblem-left.png", "emblem-right.png", "mark-off.png", "mark-on.png",
            "start-up.png", "start-pressed.png", "settings-up.png", "settings-pressed.png")


def high_dpi_pictures():
    """The @2x variants: the same drawings, reduced to twice the final size."""
    paint.OUTPUT_SCALE = 2
    try:
        for name, picture in pictures():
            if name in HIGH_DPI:
                yield name[:-len(".png")] + "@2x.png", picture
    finally:
        paint.OUTPUT_SCALE = 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=DEFAULT_OUT, help="folder to write into (default: resources/)")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    for name, picture in list(pictures()) + list(high_dpi_pictures()):
        path = os.path.join(args.out, name)
        if isinstance(picture, str):
            with open(path, "w", encoding="utf-8", newline="\n") as f:
                f.write(picture)
        else:
            picture.save(path, "PNG", optimize=True)
        print(path)


if __name__ == "__main__":
    main()
