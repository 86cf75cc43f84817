#!/usr/bin/env python3
"""Merges the latin and latin-ext subsets of one static font weight into one
TrueType file whose family name is the plain family ("Archivo"), so that
Qt sees one family with four weights and finds the Turkish letters (which
live in latin-ext) in the same face as the basic letters.

usage: merge_subsets.py FAMILY WEIGHT LATIN.woff LATIN_EXT.woff OUT.ttf
"""
import sys

from fontTools.merge import Merger
from fontTools.ttLib import TTFont

STYLE_NAMES = {400: "Regular", 500: "Medium", 600: "SemiBold", 700: "Bold"}


def main():
    family, weight, latin, latin_ext, out = sys.argv[1:6]
    weight = int(weight)
    style = STYLE_NAMES[weight]
    # The merger wants plain sfnt files: decompress the WOFF wrappers first.
    plain = []
    for index, path in enumerate((latin, latin_ext)):
        font = TTFont(path)
        font.flavor = None
        target = f"{out}.part{index}.ttf"
        font.save(target)
        plain.append(target)
    merged = Merger().merge(plain)
    names = merged["name"]
    for record in list(names.names):
        if record.nameID in (1, 2, 4, 6, 16, 17):
            names.removeNames(nameID=record.nameID)
    names.setName(family, 1, 3, 1, 0x409)
    names.setName(style, 2, 3, 1, 0x409)
    names.setName(f"{family} {style}", 4, 3, 1, 0x409)
    names.setName(f"{family}-{style}", 6, 3, 1, 0x409)
    merged["OS/2"].usWeightClass = weight
    # Bold bit only for 700; regular bit only for 400.
    fs = merged["OS/2"].fsSelection & ~((1 << 5) | (1 << 6) | (1 << 0))
    if weight == 700:
        fs |= 1 << 5
    elif weight == 400:
        fs |= 1 << 6
    merged["OS/2"].fsSelection = fs
    merged["head"].macStyle = 1 if weight == 700 else 0
    merged.save(out)


if __name__ == "__main__":
    main()
