#!/usr/bin/python3
"""Makes the call and shortcut sounds the application bundles as
":/audio/<name>.wav" (app/core/calls/CMakeLists.txt). Every sound is
synthesised here from sine tones; nothing is read. The output is committed
next to this file (audio/) and is deterministic: re-running the script gives
the same bytes.

Usage: make_tones.py [--out DIR]   (default: the audio/ folder beside it)
"""

import argparse
import math
import os
import struct
import wave

RATE = 22050
PEAK = 0.7  # of full scale, before the players' own volume
FADE_S = 0.006  # edges of every note, so nothing clicks


def note(freqs, seconds, level=1.0):
    """A chord of sine tones with faded edges, as floats."""
    count = int(round(seconds * RATE))
    fade = max(1, int(FADE_S * RATE))
    out = []
    for i in range(count):
        t = i / RATE
        value = sum(math.sin(2 * math.pi * f * t) for f in freqs) / len(freqs)
        edge = min(1.0, i / fade, (count - 1 - i) / fade)
        out.append(value * level * edge)
    return out


def silence(seconds):
    return [0.0] * int(round(seconds * RATE))


def write(path, samples):
    frames = b"".join(struct.pack("<h", int(round(max(-1.0, min(1.0, s * PEAK)) * 32767))) for s in samples)
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(frames)


SOUNDS = {
    # Incoming call: two quick rising pairs, then a pause (the loop's period
    # is 2 s).
    "ring": note([659.25], 0.14) + note([880.0], 0.14) + silence(0.08)
    + note([659.25], 0.14) + note([880.0], 0.14) + silence(1.36),
    # Outgoing call while the peer rings: a soft dual tone, 1 s on, 2 s off.
    "ringback": note([440.0, 480.0], 1.0, 0.8) + silence(2.0),
    # The call came up: a rising third.
    "call_connected": note([523.25], 0.12) + note([659.25], 0.18),
    # The call ended: a falling third.
    "call_ended": note([659.25], 0.12) + note([523.25], 0.22),
    # The peer is busy or refused: three short low beeps.
    "call_busy": note([480.0, 620.0], 0.25, 0.8) + silence(0.2)
    + note([480.0, 620.0], 0.25, 0.8) + silence(0.2)
    + note([480.0, 620.0], 0.25, 0.8),
    # A shortcut turned something on: a short high blip.
    "shortcut_on": note([1046.5], 0.08),
    # A shortcut turned something off: a short lower blip.
    "shortcut_off": note([784.0], 0.08),
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "audio"))
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    for name, samples in SOUNDS.items():
        write(os.path.join(args.out, name + ".wav"), samples)


if __name__ == "__main__":
    main()
