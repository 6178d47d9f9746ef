#!/usr/bin/env python3
"""Draws the teaching material the board ships beside its programs: page
backgrounds ("Media/background"), pictures for the picture browser
("Media/image") and the resource library's picture folders
("Resourse/<language>/Images"), with empty media and tool folders.

Usage: gen_material.py OUTPUT_FOLDER
"""
import math
import os
import struct
import sys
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


def main(out):
    folders = {
        "Media/background": [("chalkboard.png", chalkboard), ("squared_paper.png", squared_paper),
                             ("sky.png", sky), ("sunset.png", sunset)],
        "Media/image": [("circle.png", shape((220, 60, 60), circle)),
                        ("triangle.png", shape((60, 160, 80), triangle)),
                        ("square.png", shape((60, 90, 200), square))],
    }
    pictures = [("circle.png", shape((220, 60, 60), circle)), ("hexagon.png", shape((200, 150, 30), hexagon)),
                ("sky.png", sky)]
    for language in ("English", "Chinese"):
        folders["Resourse/%s/Images" % language] = pictures
        folders["Resourse/%s/Media" % language] = []
        folders["Resourse/%s/Tools" % language] = []
    for folder, files in folders.items():
        os.makedirs(os.path.join(out, folder), exist_ok=True)
        for name, pixel in files:
            png(os.path.join(out, folder, name), W, H, pixel)
    with open(os.path.join(out, "Media", ".stamp"), "w") as f:
        f.write("material\n")


if __name__ == "__main__":
    main(sys.argv[1])
