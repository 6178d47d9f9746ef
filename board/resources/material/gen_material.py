#!/usr/bin/env python3
"""Makes the teaching material the board ships beside its programs: page
backgrounds ("Media/background"), pictures for the picture browser
("Media/image") and the resource library's material under
"Resourse/<language>/" in its three roots, Images, Media and Tools. The
library's tree lists folders only, so each root holds its material in named
subfolders: pictures of shapes and backgrounds, a short sound, and tool
pages (tables that drop onto the page as text).

Usage: gen_material.py OUTPUT_FOLDER
"""
import math
import os
import shutil
import struct
import sys
import wave
import zlib


def png(path, width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    data = b"\x89PNG\r\n\x1a\n"
    data += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    data += chunk(b"IEND", b"")
    tmp = path + ".part"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def mix(a, b, t):
    return tuple(int(a[i] + (b[i] - a[i]) * t) for i in range(3))


W, H = 320, 180


def chalkboard(x, y):
    n = ((x * 7919 + y * 104729) % 23) - 11
    return tuple(max(0, min(255, c + n)) for c in (34, 78, 52))


def squared_paper(x, y):
    return (180, 205, 230) if x % 16 == 0 or y % 16 == 0 else (252, 252, 246)


def sky(x, y):
    return mix((90, 150, 230), (235, 245, 255), y / (H - 1))


def sunset(x, y):
    return mix((250, 170, 80), (120, 60, 140), y / (H - 1))


def shape(fill, inside):
    def pixel(x, y):
        return fill if inside(x - W / 2, y - H / 2) else (255, 255, 255)
    return pixel


def circle(dx, dy):
    return dx * dx + dy * dy <= 70 * 70


def triangle(dx, dy):
    return -70 <= dy <= 60 and abs(dx) <= (dy + 70) * 0.6


def square(dx, dy):
    return abs(dx) <= 60 and abs(dy) <= 60


def hexagon(dx, dy):
    return all(abs(dx * math.cos(a) + dy * math.sin(a)) <= 65 for a in (0, math.pi / 3, 2 * math.pi / 3))


def chime(path, notes=(523.25, 659.25, 783.99, 1046.5), rate=22050, length=0.3):
    """A short rising chime: each note a sine with a quick fade in and out."""
    frames = bytearray()
    n = int(rate * length)
    for f in notes:
        for i in range(n):
            envelope = min(1.0, i / (rate * 0.01)) * (1.0 - i / n) ** 2
            frames += struct.pack("<h", int(12000 * envelope * math.sin(2 * math.pi * f * i / rate)))
    tmp = path + ".part"
    with wave.open(tmp, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(frames))
    os.replace(tmp, path)


def page(path, title, body):
    tmp = path + ".part"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write('<!DOCTYPE html>\n<html><head><meta charset="utf-8"><title>%s</title></head>\n<body>\n%s</body></html>\n'
                % (title, body))
    os.replace(tmp, path)


CELL = 'style="border: 1px solid #7a8ca8; padding: 4px 8px; text-align: center;"'


def multiplication_table(chinese):
    rows = []
    for a in range(1, 10):
        cells = []
        for b in range(1, a + 1):
            text = "%d×%d=%d" % (b, a, a * b)
            cells.append("<td %s>%s</td>" % (CELL, text))
        rows.append("<tr>%s</tr>" % "".join(cells))
    title = "九九乘法表" if chinese else "Multiplication table"
    return title, '<h3>%s</h3>\n<table style="border-collapse: collapse;">\n%s\n</table>\n' % (title, "\n".join(rows))


def hundred_chart(chinese):
    rows = []
    for r in range(10):
        cells = []
        for c in range(10):
            n = r * 10 + c + 1
            shade = ' background: #e6eefa;' if n % 10 == 0 else ""
            cells.append('<td %s>%d</td>' % (CELL[:-1] + shade + '"', n))
        rows.append("<tr>%s</tr>" % "".join(cells))
    title = "百数表" if chinese else "Hundred chart"
    return title, '<h3>%s</h3>\n<table style="border-collapse: collapse;">\n%s\n</table>\n' % (title, "\n".join(rows))


# Subfolder and file names of the library's material, by language.
NAMES = {
    "English": {"Shapes": "Shapes", "Backgrounds": "Backgrounds", "Sounds": "Sounds", "Tables": "Tables",
                "circle": "circle", "hexagon": "hexagon", "triangle": "triangle", "sky": "sky",
                "squared_paper": "squared paper", "chime": "chime"},
    "Chinese": {"Shapes": "形状", "Backgrounds": "背景", "Sounds": "声音", "Tables": "表格",
                "circle": "圆形", "hexagon": "六边形", "triangle": "三角形", "sky": "天空",
                "squared_paper": "方格纸", "chime": "铃声"},
}


def library(out, language):
    names = NAMES[language]
    chinese = language == "Chinese"
    root = os.path.join(out, "Resourse", language)
    pictures = {
        ("Images", names["Shapes"]): [(names["circle"], shape((220, 60, 60), circle)),
                                      (names["hexagon"], shape((200, 150, 30), hexagon)),
                                      (names["triangle"], shape((60, 160, 80), triangle))],
        ("Images", names["Backgrounds"]): [(names["sky"], sky), (names["squared_paper"], squared_paper)],
    }
    for (top, sub), files in pictures.items():
        folder = os.path.join(root, top, sub)
        os.makedirs(folder, exist_ok=True)
        for name, pixel in files:
            png(os.path.join(folder, name + ".png"), W, H, pixel)
    sounds = os.path.join(root, "Media", names["Sounds"])
    os.makedirs(sounds, exist_ok=True)
    chime(os.path.join(sounds, names["chime"] + ".wav"))
    tools = os.path.join(root, "Tools", names["Tables"])
    os.makedirs(tools, exist_ok=True)
    for make in (multiplication_table, hundred_chart):
        title, body = make(chinese)
        page(os.path.join(tools, title + ".html"), title, body)


def main(out):
    folders = {
        "Media/background": [("chalkboard.png", chalkboard), ("squared_paper.png", squared_paper),
                             ("sky.png", sky), ("sunset.png", sunset)],
        "Media/image": [("circle.png", shape((220, 60, 60), circle)),
                        ("triangle.png", shape((60, 160, 80), triangle)),
                        ("square.png", shape((60, 90, 200), square))],
    }
    for folder, files in folders.items():
        os.makedirs(os.path.join(out, folder), exist_ok=True)
        for name, pixel in files:
            png(os.path.join(out, folder, name), W, H, pixel)
    # The library's folders are this script's alone: made afresh, so material
    # an earlier version put elsewhere does not linger.
    shutil.rmtree(os.path.join(out, "Resourse"), ignore_errors=True)
    for language in ("English", "Chinese"):
        library(out, language)
    with open(os.path.join(out, "Media", ".stamp"), "w") as f:
        f.write("material\n")


if __name__ == "__main__":
    main(sys.argv[1])
