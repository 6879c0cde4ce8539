#!/usr/bin/env python3
"""Writes the program's own short tones as wave files.

Every sound the GPS features and the voice acknowledgement play is a short
sequence of sine notes with soft edges: 16 kHz, mono, 16-bit PCM, so each
file stays a few kilobytes. The build runs it into the build folder and
compiles the files in from there (gps/wave/CMakeLists.txt lists their names:
a new tune needs its name there too).

    python3 scripts/make_tones.py folder
"""
import math
import os
import struct
import sys
import wave

RATE = 16000
VOLUME = 0.45  # of full scale: audible, never clipping after the fades
FADE = 0.006   # seconds of fade in and out per note, so no note clicks

# name: [(frequency in Hz or 0 for a pause, seconds), ...]
TUNES = {
    # a recognised voice command: a quick rising pair
    "Acknowledged.Wav": [(880, 0.07), (0, 0.02), (1320, 0.09)],
    # tracking begins / ends: three notes up / down
    "TrackingStarted.Wav": [(523, 0.08), (659, 0.08), (784, 0.12)],
    "TrackingStopped.Wav": [(784, 0.08), (659, 0.08), (523, 0.14)],
    # no valid report for a while: two low notes
    "TrackingLull.Wav": [(330, 0.12), (0, 0.06), (330, 0.12)],
    # the live position passed an intersection's centre: one short blip
    "NodeCrossed.Wav": [(1000, 0.08)],
    # a trip-log point or an intersection coordinate was recorded
    "GPSPointRecorded.Wav": [(1480, 0.05)],
    # arrival against the green band: high notes early, low notes late,
    # three notes where two would be "just" early or late
    "EarlyArrival.Wav": [(988, 0.07), (0, 0.04), (988, 0.07)],
    "TooEarlyArrival.Wav": [(988, 0.07), (0, 0.04), (988, 0.07), (0, 0.04), (988, 0.07)],
    "LateArrival.Wav": [(440, 0.09), (0, 0.04), (392, 0.09)],
    "TooLateArrival.Wav": [(440, 0.09), (0, 0.04), (392, 0.09), (0, 0.04), (349, 0.12)],
}


def samples(tune):
    out = []
    for freq, seconds in tune:
        n = int(round(seconds * RATE))
        fade = int(FADE * RATE)
        for i in range(n):
            if freq == 0:
                out.append(0)
                continue
            edge = min(1.0, i / fade, (n - 1 - i) / fade) if fade else 1.0
            value = VOLUME * edge * math.sin(2 * math.pi * freq * i / RATE)
            out.append(int(round(value * 32767)))
    return out


def write(folder, name, tune):
    data = samples(tune)
    with wave.open(os.path.join(folder, name), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(struct.pack("<%dh" % len(data), *data))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_tones.py folder")
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, tune in TUNES.items():
        write(folder, name, tune)


if __name__ == "__main__":
    main()
