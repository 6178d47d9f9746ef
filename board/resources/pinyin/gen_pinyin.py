#!/usr/bin/env python3
"""Writes the board's pinyin tables from the Unihan readings file.

For every character that GBK encodes: its toneless lower-case readings from
kMandarin first, then kXHC1983; kHanyuPinyin only for a character that has
neither. One distinct reading goes to py.dat ("char,reading"), more than one
to dyz.dat ("char,r1,r2,..."). Records are joined by ':' with no line break
and no trailing white space, in GBK, since the board's reader trims nothing.
The vowel u with diaeresis stays "ü" (GBK 0xA8B9).

usage: gen_pinyin.py Unihan_Readings.txt.bz2 OUT_DIR
"""
import bz2
import os
import sys
import unicodedata

FIELDS = ("kMandarin", "kXHC1983", "kHanyuPinyin")


def toneless(reading):
    # Tone marks go; the diaeresis of ü stays.
    decomposed = unicodedata.normalize("NFD", reading.strip().lower())
    kept = "".join(c for c in decomposed
                   if not unicodedata.combining(c) or c == "\u0308")
    return unicodedata.normalize("NFC", kept)


def readings_of(field, value):
    if field == "kMandarin":
        return value.split()
    out = []
    # "0121.040:cháng 1456.020:zhǎng" / "10093.130:xī,lǔ 74609.020:lè,yuè"
    for entry in value.split():
        _, _, readings = entry.partition(":")
        out.extend(r for r in readings.split(",") if r)
    return out


def load(path):
    table = {}
    with bz2.open(path, "rt", encoding="utf-8") as f:
        for line in f:
            if not line.startswith("U+"):
                continue
            parts = line.rstrip("\n").split("\t")
            if len(parts) != 3 or parts[1] not in FIELDS:
                continue
            cp = int(parts[0][2:], 16)
            table.setdefault(cp, {})[parts[1]] = readings_of(parts[1], parts[2])
    return table


def distinct(readings):
    seen = []
    for r in readings:
        t = toneless(r)
        if t and t not in seen:
            seen.append(t)
    return seen


def gbk_or_none(text):
    try:
        return text.encode("gbk")
    except UnicodeEncodeError:
        return None


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    table = load(argv[1])
    single, poly = [], []
    for cp in sorted(table):
        ch = chr(cp)
        if gbk_or_none(ch) is None:
            continue
        fields = table[cp]
        raw = fields.get("kMandarin", []) + fields.get("kXHC1983", [])
        if not raw:
            raw = fields.get("kHanyuPinyin", [])
        readings = [r for r in distinct(raw) if gbk_or_none(r) is not None
                    and "," not in r and ":" not in r]
        if not readings:
            continue
        record = ",".join([ch] + readings).encode("gbk")
        (single if len(readings) == 1 else poly).append(record)
    os.makedirs(argv[2], exist_ok=True)
    for name, records in (("py.dat", single), ("dyz.dat", poly)):
        tmp = os.path.join(argv[2], name + ".tmp")
        with open(tmp, "wb") as f:
            f.write(b":".join(records))
        os.replace(tmp, os.path.join(argv[2], name))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
