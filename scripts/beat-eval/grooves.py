#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Grooves for the beat tracker's evaluation: drum, bass and chord parts written as MIDI files.

Made independently of the game's song synthesiser: General MIDI instruments rendered by fluidsynth,
with humanised timing and velocity, swing, syncopation, tempo ramps, half-time feels, fills and
sparse breaks. The beat grid is the MIDI file's own tempo map; the played notes stray from it by
the humanisation, as a drummer's do.

  scripts/beat-eval/grooves.py NAME OUT.mid     (NAME from GROOVES; `--list` prints them)
"""
import math
import random
import sys

import mido

TPB = 480
KICK, SNARE, RIM, CLAP, HAT, OPEN_HAT, RIDE, CRASH = 36, 38, 37, 39, 42, 46, 51, 49
TOMS = (50, 47, 45, 43)

# Step patterns over one bar, `sub` steps a beat: x loud, o soft, . rest.
STYLES = {
    "rock": dict(sub=4, beats=4, kick="x.......x.x.....", snare="....x.......x...", hat="x.x.x.x.x.x.x.x.",
                 bass="x.......x.x.....", chords="x.......x......."),
    "funk": dict(sub=4, beats=4, kick="x..x..x...x..x..", snare="....x..o.o..x..o", hat="xoxoxoxoxoxoxoxo",
                 bass="x..x..x.x.x..x.o", chords="..x...x...x.x..."),
    "shuffle-offbeat": dict(sub=3, beats=4, kick="..x..x..x..x", snare="...o.....o..", hat="x..x..x..x..",
                            bass="..x..x..x..x", chords="x.....x....."),
    "shuffle": dict(sub=3, beats=4, kick="x.....x.x...", snare="...x.....x..", hat="x.xx.xx.xx.x",
                    bass="x.xx.xx.xx.x", chords="x.....x....."),
    "halftime": dict(sub=4, beats=4, kick="x.........x.....", snare="........x.......", hat="x.x.x.x.x.x.x.x.",
                     bass="x.........x.....", chords="x..............."),
    "one-drop": dict(sub=4, beats=4, kick="........x.......", snare="........x.......", hat="..x...x...x...x.",
                     bass="x.....x.x.......", chords="..x...x...x...x."),
    "four-floor": dict(sub=4, beats=4, kick="x...x...x...x...", snare="....x.......x...", hat="..x...x...x...x.",
                       bass="..x...x...x...x.", chords="x......x........"),
    "dnb": dict(sub=4, beats=4, kick="x.........x.....", snare="....x.......x...", hat="x.x.x.x.x.x.x.x.",
                bass="x.........x..x..", chords="x..............."),
    "waltz": dict(sub=4, beats=3, kick="x...........", snare="....o...o...", hat="x.x.x.x.x.x.",
                  bass="x...........", chords="....x...x..."),
    "compound": dict(sub=3, beats=4, kick="x.....x.x...", snare="...x.....x..", hat="xoxxoxxoxxox",
                     bass="x.....x.....", chords="x.....x....."),
    "bossa": dict(sub=4, beats=4, kick="x..xx..xx..xx..x", snare="x..x..x...x..x..", hat="x.x.x.x.x.x.x.x.",
                  bass="x..xx..xx..xx..x", chords="x..x..x...x..x.."),
    "double-kick": dict(sub=4, beats=4, kick="xoxoxoxoxoxoxoxo", snare="....x.......x...", hat="x...x...x...x...",
                        bass="x.x.x.x.x.x.x.x.", chords="x.......x......."),
    "sparse": dict(sub=4, beats=4, kick="x...............", snare="", hat="", bass="x.......x.......",
                   chords="x.......x......."),
    "syncopated": dict(sub=4, beats=4, kick="x..x...x..x....x", snare="....x.......x...", hat="x.xxx.xxx.xxx.xx",
                       bass="x..x...x..x....x", chords="...x...x...x...x"),
}

# name: style, tempo (start, end), bars, swing (0 straight .. 1 triplet), timing spread (ms),
# fill every N bars (0 none), break (bars of no drums, every N bars), seed.
GROOVES = {
    "g-rock-118": ("rock", (118, 118), 48, 0.0, 8, 4, 0, 1),
    "g-rock-ramp-120-140": ("rock", (120, 140), 64, 0.0, 8, 8, 0, 2),
    "g-funk-98": ("funk", (98, 98), 48, 0.0, 10, 4, 0, 3),
    "g-funk-swing-92": ("funk", (92, 92), 48, 0.6, 10, 8, 0, 4),
    "g-shuffle-offbeat-112": ("shuffle-offbeat", (112, 112), 48, 0.0, 8, 0, 0, 5),
    "g-shuffle-offbeat-96": ("shuffle-offbeat", (96, 96), 40, 0.0, 12, 8, 0, 6),
    "g-shuffle-128": ("shuffle", (128, 128), 48, 0.0, 8, 4, 0, 7),
    "g-halftime-140": ("halftime", (140, 140), 56, 0.0, 6, 8, 0, 8),
    "g-halftime-84": ("halftime", (84, 84), 32, 0.0, 10, 0, 0, 9),
    "g-one-drop-76": ("one-drop", (76, 76), 32, 0.0, 10, 8, 0, 10),
    "g-one-drop-swing-80": ("one-drop", (80, 80), 32, 1.0, 12, 0, 0, 11),
    "g-four-floor-124": ("four-floor", (124, 124), 56, 0.0, 3, 8, 16, 12),
    "g-four-floor-ramp-128-112": ("four-floor", (128, 112), 64, 0.0, 4, 0, 16, 13),
    "g-dnb-174": ("dnb", (174, 174), 64, 0.0, 5, 8, 0, 14),
    "g-waltz-150": ("waltz", (150, 150), 48, 0.0, 10, 8, 0, 15),
    "g-waltz-96": ("waltz", (96, 96), 40, 0.3, 12, 0, 0, 16),
    "g-compound-66": ("compound", (66, 66), 28, 0.0, 12, 4, 0, 17),
    "g-compound-84": ("compound", (84, 84), 32, 0.0, 10, 0, 12, 18),
    "g-bossa-136": ("bossa", (136, 136), 48, 0.0, 8, 8, 0, 19),
    "g-double-kick-182": ("double-kick", (182, 182), 64, 0.0, 4, 4, 0, 20),
    "g-sparse-72": ("sparse", (72, 72), 28, 0.0, 15, 0, 0, 21),
    "g-sparse-ramp-70-90": ("sparse", (70, 90), 36, 0.0, 15, 0, 0, 22),
    "g-syncopated-104": ("syncopated", (104, 104), 48, 0.0, 8, 4, 0, 23),
    "g-syncopated-swing-100": ("syncopated", (100, 100), 48, 1.0, 10, 8, 0, 24),
    "g-rock-break-132": ("rock", (132, 132), 56, 0.0, 8, 8, 12, 25),
    "g-funk-ramp-96-116": ("funk", (96, 116), 64, 0.3, 10, 8, 0, 26),
    # More of each style at other tempi and seeds, so that every style is heard in both parts.
    "g-rock-100": ("rock", (100, 100), 48, 0.0, 9, 4, 0, 101),
    "g-rock-150": ("rock", (150, 150), 64, 0.0, 7, 8, 0, 102),
    "g-rock-ramp-110-130": ("rock", (110, 130), 64, 0.0, 8, 8, 0, 103),
    "g-rock-break-124": ("rock", (124, 124), 56, 0.0, 8, 8, 12, 104),
    "g-funk-108": ("funk", (108, 108), 48, 0.0, 10, 4, 0, 105),
    "g-funk-swing-102": ("funk", (102, 102), 48, 0.5, 10, 8, 0, 106),
    "g-funk-ramp-104-124": ("funk", (104, 124), 64, 0.3, 10, 8, 0, 107),
    "g-shuffle-100": ("shuffle", (100, 100), 48, 0.0, 10, 4, 0, 108),
    "g-shuffle-offbeat-104": ("shuffle-offbeat", (104, 104), 44, 0.0, 10, 8, 0, 109),
    "g-compound-72": ("compound", (72, 72), 28, 0.0, 12, 4, 0, 110),
    "g-compound-96": ("compound", (96, 96), 36, 0.0, 10, 0, 12, 111),
    "g-bossa-120": ("bossa", (120, 120), 48, 0.0, 8, 8, 0, 112),
    "g-dnb-166": ("dnb", (166, 166), 64, 0.0, 5, 8, 0, 113),
    "g-double-kick-170": ("double-kick", (170, 170), 64, 0.0, 4, 4, 0, 114),
    "g-waltz-176": ("waltz", (176, 176), 56, 0.0, 10, 8, 0, 115),
    "g-four-floor-ramp-118-132": ("four-floor", (118, 132), 64, 0.0, 4, 0, 16, 116),
    "g-halftime-150": ("halftime", (150, 150), 56, 0.0, 6, 8, 0, 117),
    "g-sparse-80": ("sparse", (80, 80), 28, 0.0, 15, 0, 0, 118),
    # The ends of each style's tempo range: a brisk shuffle, a slow 12/8, a deep swing, a very
    # fast double kick, a slower sparse piece.
    "g-shuffle-140": ("shuffle", (140, 140), 56, 0.0, 8, 4, 0, 119),
    "g-compound-60": ("compound", (60, 60), 26, 0.0, 12, 4, 0, 120),
    "g-funk-swing-86": ("funk", (86, 86), 40, 0.75, 10, 8, 0, 121),
    "g-double-kick-192": ("double-kick", (192, 192), 64, 0.0, 4, 8, 0, 122),
    "g-sparse-64": ("sparse", (64, 64), 28, 0.0, 15, 0, 0, 123),
    "g-shuffle-offbeat-120-fills": ("shuffle-offbeat", (120, 120), 52, 0.0, 12, 4, 0, 124),
}

CHORDS = [(0, 4, 7), (9, 12, 16), (5, 9, 12), (7, 11, 14)]  # I vi IV V


def step_offset(step, sub, swing):
    """Beats from the bar's start of `step`: with swing the second eighth of a beat moves towards
    the third triplet (1 = full triplet swing), and 16ths move with it."""
    beat, within = divmod(step, sub)
    pos = within / sub
    if sub == 4 and swing > 0:
        shift = swing * (2 / 3 - 0.5)
        pos = {0: 0, 1: 0.25 + shift / 2, 2: 0.5 + shift, 3: 0.75 + shift / 2}[within]
    return beat + pos


def write(name, out_path):
    style_name, (bpm0, bpm1), bars, swing, spread_ms, fill_every, break_every, seed = GROOVES[name]
    style = STYLES[style_name]
    rnd = random.Random(seed)
    sub, beats = style["sub"], style["beats"]
    total_beats = bars * beats
    root = 40 + rnd.randrange(8)

    def bpm_at(beat):
        return bpm0 + (bpm1 - bpm0) * min(1.0, beat / max(1, total_beats - 1))

    events = []  # (tick, channel, note, velocity, length ticks)

    def add(beat_pos, channel, note, velocity, length_beats):
        # Timing spread in beats at the local tempo, never far enough to reach the next step.
        jitter = rnd.gauss(0, spread_ms / 1000 * bpm_at(beat_pos) / 60)
        jitter = max(-0.12, min(0.12, jitter))
        tick = max(0, round((beat_pos + jitter) * TPB))
        vel = max(20, min(127, round(velocity * (1 + rnd.gauss(0, 0.08)))))
        events.append((tick, channel, note, vel, max(30, round(length_beats * TPB))))

    for bar in range(bars):
        start = bar * beats
        in_break = break_every and bar % break_every >= break_every - 4 and bar > 0
        fill = fill_every and bar % fill_every == fill_every - 1 and not in_break
        chord = CHORDS[bar % len(CHORDS)]
        if bar % 8 == 0 and not in_break:
            add(start, 9, CRASH, 100, 1)
        for part, channel in (("kick", 9), ("snare", 9), ("hat", 9), ("bass", 0), ("chords", 1)):
            pattern = style[part]
            if in_break and channel == 9:
                continue
            for step, ch in enumerate(pattern):
                if ch == ".":
                    continue
                if fill and channel == 9 and step >= len(pattern) - sub:
                    continue  # the fill replaces the drums of the bar's last beat
                pos = start + step_offset(step, sub, swing)
                loud = 1.0 if ch == "x" else 0.45
                if part == "kick":
                    add(pos, 9, KICK, 110 * loud, 0.25)
                elif part == "snare":
                    add(pos, 9, RIM if style_name in ("one-drop", "bossa") else SNARE, 100 * loud, 0.25)
                elif part == "hat":
                    accent = 1.0 if step % sub == 0 else 0.7
                    add(pos, 9, OPEN_HAT if style_name == "four-floor" else HAT, 80 * loud * accent, 0.2)
                elif part == "bass":
                    note = root + (chord[0] if step < len(pattern) // 2 or rnd.random() < 0.7 else chord[2])
                    add(pos, 0, note, 95 * loud, 0.9 / sub * 2)
                else:
                    for interval in chord:
                        add(pos, 1, root + 24 + interval, 60 * loud, 1.5 if style_name == "sparse" else 0.5)
        if fill:
            for i in range(sub):
                add(start + beats - 1 + i / sub, 9, TOMS[i % len(TOMS)], 105, 0.2)

    mid = mido.MidiFile(ticks_per_beat=TPB)
    meta = mido.MidiTrack()
    mid.tracks.append(meta)
    num, den = (12, 8) if sub == 3 and style_name == "compound" else (beats, 4)
    meta.append(mido.MetaMessage("time_signature", numerator=num, denominator=den, time=0))
    last = 0
    for beat in range(total_beats + 1):
        if beat == 0 or bpm0 != bpm1:
            tick = beat * TPB
            meta.append(mido.MetaMessage("set_tempo", tempo=round(60e6 / bpm_at(beat)), time=tick - last))
            last = tick
    if style_name == "compound":
        # Compound metre: the tempo above counts dotted quarters; the file's quarter note is 2/3 of one.
        for msg in meta:
            if msg.type == "set_tempo":
                msg.tempo = round(msg.tempo * 2 / 3)
        events = [(round(t * 3 / 2), c, n, v, round(l * 3 / 2)) for t, c, n, v, l in events]
    track = mido.MidiTrack()
    mid.tracks.append(track)
    track.append(mido.Message("program_change", channel=0, program=33, time=0))
    track.append(mido.Message("program_change", channel=1, program=89 if style_name == "sparse" else 4, time=0))
    timeline = []
    for tick, channel, note, vel, length in events:
        timeline.append((tick, 1, mido.Message("note_on", channel=channel, note=note, velocity=vel)))
        timeline.append((tick + length, 0, mido.Message("note_off", channel=channel, note=note, velocity=0)))
    timeline.sort(key=lambda e: (e[0], e[1]))
    now = 0
    for tick, _, msg in timeline:
        msg.time = tick - now
        now = tick
        track.append(msg)
    mid.save(out_path)


if __name__ == "__main__":
    if len(sys.argv) == 2 and sys.argv[1] == "--list":
        print("\n".join(GROOVES))
    elif len(sys.argv) == 3 and sys.argv[1] in GROOVES:
        write(sys.argv[1], sys.argv[2])
    else:
        sys.exit(__doc__)
