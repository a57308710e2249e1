#!/usr/bin/python3
"""Draws the editor's bitmap images into this folder.

    /usr/bin/python3 editor/images/draw_images.py

Needs Debian's python3-pil and fonts-dejavu-core; only for redrawing, not for building. Every
picture is drawn at four times its size and scaled down, which gives smooth edges. The noise
of the steel texture is seeded, so a redraw gives the same pixels. The two waves images are
SVG sources kept by hand beside this script.
"""

import math
import os
import random

from PIL import Image, ImageDraw, ImageFilter, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
FONTS = "/usr/share/fonts/truetype/dejavu"
SCALE = 4


def font(name, size):
    return ImageFont.truetype(os.path.join(FONTS, name), int(round(size * SCALE)))


def canvas(width, height):
    return Image.new("RGBA", (width * SCALE, height * SCALE), (0, 0, 0, 0))


def finish(image, width, height, name):
    image.resize((width, height), Image.LANCZOS).save(os.path.join(HERE, name), optimize=True)


def menu_button():
    """A round green button with a white triangle pointing down, 48 x 48."""
    size = 48
    image = canvas(size, size)
    draw = ImageDraw.Draw(image)
    s = SCALE

    # a soft shadow under the disc
    shadow = canvas(size, size)
    ImageDraw.Draw(shadow).ellipse((3 * s, 5 * s, 45 * s, 47 * s), fill=(0, 0, 0, 70))
    image.alpha_composite(shadow.filter(ImageFilter.GaussianBlur(2 * s)))

    # the disc, lighter at the top
    for i in range(42 * s):
        t = i / (42 * s)
        colour = (int(120 - 50 * t), int(186 - 50 * t), int(104 - 40 * t), 255)
        mask = Image.new("L", image.size, 0)
        ImageDraw.Draw(mask).ellipse((3 * s, 3 * s, 45 * s, 45 * s), fill=255)
        row = Image.new("RGBA", (image.size[0], 1), colour)
        y = 3 * s + i
        image.paste(row, (0, y), mask.crop((0, y, image.size[0], y + 1)))
    draw.ellipse((3 * s, 3 * s, 45 * s, 45 * s), outline=(52, 104, 44, 255), width=s)
    draw.arc((7 * s, 6 * s, 41 * s, 30 * s), 200, 340, fill=(255, 255, 255, 90), width=2 * s)

    # the triangle
    draw.polygon([(15 * s, 19 * s), (33 * s, 19 * s), (24 * s, 31 * s)], fill=(255, 255, 255, 255))
    finish(image, size, size, "menuButton.png")


def orvel_logo():
    """The maker's mark and name, 83 x 32, dark on a clear ground."""
    width, height = 83, 32
    image = canvas(width, height)
    draw = ImageDraw.Draw(image)
    s = SCALE

    # the mark: a ring with a wave running through it
    draw.ellipse((1 * s, 4 * s, 25 * s, 28 * s), outline=(64, 134, 58, 255), width=3 * s)
    points = []
    for i in range(61):
        x = 4 + 18 * i / 60
        y = 16 - 5 * math.sin(2 * math.pi * i / 60) * math.cos(math.pi * (i / 60 - 0.5))
        points.append((x * s, y * s))
    draw.line(points, fill=(64, 134, 58, 255), width=int(2.2 * s), joint="curve")

    draw.text((29 * s, 3 * s), "ORVEL", font=font("DejaVuSans-Bold.ttf", 13), fill=(40, 44, 48, 255))
    draw.text((29.5 * s, 18 * s), "DIGITAL", font=font("DejaVuSans.ttf", 8.5), fill=(64, 134, 58, 255))
    finish(image, width, height, "orvelDigitalLogo.png")


def arrow(direction, name):
    """A rounded triangle pointing left or right, 32 x 32."""
    size = 32
    image = canvas(size, size)
    draw = ImageDraw.Draw(image)
    s = SCALE
    tip, back = (26, 8) if direction > 0 else (6, 24)
    points = [(back * s, 6 * s), (tip * s, 16 * s), (back * s, 26 * s)]
    draw.polygon(points, fill=(60, 60, 60, 255))
    draw.line(points + [points[0]], fill=(60, 60, 60, 255), width=3 * s, joint="curve")
    finish(image, size, size, name)


def zentora_logo():
    """The publication's name plate, 120 x 37."""
    width, height = 120, 37
    image = canvas(width, height)
    draw = ImageDraw.Draw(image)
    s = SCALE

    draw.rounded_rectangle((1 * s, 2 * s, 119 * s, 35 * s), radius=5 * s, fill=(28, 34, 44, 235))
    draw.rounded_rectangle((1 * s, 2 * s, 119 * s, 35 * s), radius=5 * s, outline=(255, 218, 115, 255),
                           width=s)
    draw.text((60 * s, 15 * s), "ZENTORA", anchor="mm", font=font("DejaVuSans-Bold.ttf", 17),
              fill=(255, 218, 115, 255))
    draw.text((60 * s, 28 * s), "M A G A Z I N E", anchor="mm", font=font("DejaVuSans.ttf", 6.5),
              fill=(235, 238, 242, 255))
    finish(image, width, height, "zentoraLogo.png")


def periodic_noise(count, octaves, rng):
    """Smooth noise over `count` points that wraps around: a sum of sines of whole periods."""
    values = [0.0] * count
    for period in octaves:
        phase = rng.uniform(0, 2 * math.pi)
        amplitude = rng.uniform(0.6, 1.0) / math.sqrt(period)
        for i in range(count):
            values[i] += amplitude * math.sin(2 * math.pi * period * i / count + phase)
    return values


def steel():
    """Brushed steel that tiles every 350 pixels across and down, light enough for black text."""
    size = 350
    rng = random.Random(20261212)
    image = Image.new("RGB", (size, size))
    pixels = image.load()

    # Streaks run across: each row has its own brightness, and a slow wander along the row.
    # Every term has a whole number of periods over the tile, so the edges meet.
    rows = periodic_noise(size, [3, 7, 19, 41, 83, 131, 173], rng)
    rows = [r + rng.gauss(0, 0.35) for r in rows]
    # fine grain that wraps: smooth the row values circularly
    rows = [(rows[i - 1] + 2 * rows[i] + rows[(i + 1) % size]) / 4 for i in range(size)]
    wander = [periodic_noise(size, [1, 2, 5], rng) for _ in range(4)]

    for y in range(size):
        w = wander[y % 4]
        for x in range(size):
            v = 206 + 9 * rows[y] + 4 * w[x] + rng.gauss(0, 1.4)
            # a faint sheen from the upper left that also wraps
            v += 5 * math.cos(2 * math.pi * (x + y) / size)
            v = max(0, min(255, v))
            pixels[x, y] = (int(v - 5), int(v - 2), int(v + 3))

    image.save(os.path.join(HERE, "steel2.jpg"), quality=90, progressive=False, optimize=True)


if __name__ == "__main__":
    menu_button()
    orvel_logo()
    arrow(+1, "rightArrow.png")
    arrow(-1, "leftArrow.png")
    zentora_logo()
    steel()
