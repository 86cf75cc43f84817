#!/usr/bin/python3
"""Builds emoji.json, the emoji catalogue the picker and the reactions read.
The build runs it (app/shared/emoji/CMakeLists.txt) and bundles its output
as ":/assets/emoji/emoji.json".

Sources (all installed by the project's own install steps):
  - npm emojibase-data: the list, its order, the groups, the skin-tone
    variants and the English words ([label, ...tags]);
  - npm cldr-annotations-full + cldr-annotations-derived-full: the Turkish
    words ([name, ...keywords]);
  - Debian's Noto Color Emoji font (fonts-noto-color-emoji), read with
    python3-fonttools: only what the font draws is kept, since the
    application draws every emoji with it.

Usage: make_emoji_catalogue.py [--node-modules DIR] [--font FILE] --out FILE
The output is deterministic: re-running it on the same inputs gives the same
bytes.
"""

import argparse
import json
import os
import sys

from fontTools.ttLib import TTFont

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
VS16 = "\ufe0f"
TONES = 5  # light, medium-light, medium, medium-dark, dark
LANGUAGES_FROM_CLDR = ["tr"]


def key(text):
    return text.replace(VS16, "")


def from_hexcode(hexcode):
    return "".join(chr(int(part, 16)) for part in hexcode.split("-"))


def sent_form(item):
    """The emoji as inserted and sent. emojibase appends U+FE0F to some emoji
    that are shown as emoji by default (👍, ✋); the hexcode holds the
    sequence as Unicode qualifies it, so those are taken from it. Emoji that
    default to text (❤, ☺) keep the U+FE0F that asks for the emoji form."""
    hexcode = item.get("hexcode", "")
    if hexcode and "FE0F" not in hexcode.split("-") and item.get("type") == 1:
        return from_hexcode(hexcode)
    return item["emoji"]


class FontCoverage:
    """What a colour emoji font can draw: single code points through its
    character map, sequences through its ligature substitutions."""

    def __init__(self, path):
        font = TTFont(path, lazy=True)
        self.cmap = font.getBestCmap()
        self.ligatures = set()
        gsub = font["GSUB"].table if "GSUB" in font else None
        if gsub is not None:
            for lookup in gsub.LookupList.Lookup:
                for sub in lookup.SubTable:
                    if sub.LookupType == 7:  # extension
                        sub = sub.ExtSubTable
                    if getattr(sub, "LookupType", None) != 4:
                        continue
                    for first, ligs in sub.ligatures.items():
                        for lig in ligs:
                            self.ligatures.add((first, *lig.Component))

    def draws(self, text):
        points = [ord(c) for c in text]
        if len(points) == 1:
            return points[0] in self.cmap
        # Try the sequence as written, then without variation selectors.
        for candidate in (points, [p for p in points if p != 0xFE0F]):
            if len(candidate) == 1:
                if candidate[0] in self.cmap:
                    return True
                continue
            if any(p not in self.cmap for p in candidate):
                continue
            glyphs = tuple(self.cmap[p] for p in candidate)
            if glyphs in self.ligatures:
                return True
        return False


def load_json(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def cldr_words(node_modules, language):
    """Maps an emoji key to [name, ...keywords] in one language."""
    words = {}
    sources = [
        (os.path.join(node_modules, "cldr-annotations-full", "annotations", language,
                      "annotations.json"), "annotations"),
        (os.path.join(node_modules, "cldr-annotations-derived-full", "annotationsDerived",
                      language, "annotations.json"), "annotationsDerived"),
    ]
    for path, top in sources:
        table = load_json(path)[top]["annotations"]
        for emoji, value in table.items():
            tts = value.get("tts") or []
            default = value.get("default") or []
            if not tts and not default:
                continue
            name = tts[0] if tts else default[0]
            rest = [w for w in default if w != name]
            words.setdefault(key(emoji), [name] + rest)
    return words


def dedupe(words):
    seen = set()
    out = []
    for w in words:
        w = w.strip()
        if w and w not in seen:
            seen.add(w)
            out.append(w)
    return out


def build(node_modules, font_path):
    data = load_json(os.path.join(node_modules, "emojibase-data", "en", "data.json"))
    messages = load_json(os.path.join(node_modules, "emojibase-data", "en", "messages.json"))
    coverage = FontCoverage(font_path)
    other = {lang: cldr_words(node_modules, lang) for lang in LANGUAGES_FROM_CLDR}

    groups = sorted(messages["groups"], key=lambda g: g["order"])
    by_group = {g["order"]: [] for g in groups}
    for item in data:
        if item.get("group") in by_group:
            by_group[item["group"]].append(item)

    newest = 0.0
    out_groups = []
    dropped = 0
    for group in groups:
        if group["key"] == "component":
            continue
        entries = []
        for item in sorted(by_group[group["order"]], key=lambda e: e.get("order", 0)):
            emoji = sent_form(item)
            if not coverage.draws(emoji):
                dropped += 1
                continue
            newest = max(newest, float(item.get("version", 0)))
            entry = {"e": emoji}
            skins = [s for s in item.get("skins") or [] if isinstance(s.get("tone"), int)]
            skins.sort(key=lambda s: s["tone"])
            tones = [sent_form(s) for s in skins]
            if len(tones) == TONES and [s["tone"] for s in skins] == list(range(1, TONES + 1)) \
                    and all(coverage.draws(t) for t in tones):
                entry["t"] = tones
            entry["en"] = dedupe([item["label"]] + list(item.get("tags") or []))
            for lang, table in other.items():
                words = table.get(key(emoji))
                if words:
                    entry[lang] = dedupe(words)
            entries.append(entry)
        out_groups.append({"id": group["key"].replace("-", "_"), "emoji": entries})

    version = ("%.1f" % newest) if newest else "0"
    return {"unicode": version, "groups": out_groups}, dropped


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--node-modules", default=os.path.join(ROOT, "third_party", "node_modules"))
    parser.add_argument("--font", default="/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf")
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    catalogue, dropped = build(args.node_modules, args.font)
    text = json.dumps(catalogue, ensure_ascii=False, separators=(",", ":"))
    os.makedirs(os.path.dirname(args.out), exist_ok=True)
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(text)
        f.write("\n")
    total = sum(len(g["emoji"]) for g in catalogue["groups"])
    print("emoji: %d entries in %d groups (Unicode %s), %d not drawn by the font"
          % (total, len(catalogue["groups"]), catalogue["unicode"], dropped), file=sys.stderr)


if __name__ == "__main__":
    main()
