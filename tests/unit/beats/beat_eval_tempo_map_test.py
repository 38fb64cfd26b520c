#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The evaluation set's check that a MIDI file's tempo map is where the music's beats are.

Small pieces written here: ones whose grid is right must be kept however syncopated or swung they
are, ones on another pulse than their tempo map must be left out, or every figure the benchmark
reports is measured against beats the music does not have."""
import importlib.util
import os
import sys
import tempfile
import unittest

try:
    import mido
except ImportError:
    print("SKIP: python3-mido is not installed (scripts/install-deps.sh installs it)")
    sys.exit(77)

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "..", "scripts", "beat-eval", "build-set.py")
found = importlib.util.spec_from_file_location("build_set", SCRIPT)
build_set = importlib.util.module_from_spec(found)
found.loader.exec_module(build_set)

TPB = 480
KICK, SNARE, HAT, RIDE = 36, 38, 42, 51


def write(path, notes, metre=(4, 4), bars=16):
    """notes: (channel, note, quarter notes into the bar) repeated every bar of `metre`, or
    (channel, note, quarter notes, "abs") from the start."""
    numerator, denominator = metre
    events = []
    for bar in range(bars):
        for ch, note, beat, *absolute in notes:
            at = beat if absolute else bar * numerator * 4 / denominator + beat
            events.append((round(at * TPB), ch, note))
    events.sort()
    mid = mido.MidiFile(ticks_per_beat=TPB)
    track = mido.MidiTrack()
    mid.tracks.append(track)
    track.append(mido.MetaMessage("set_tempo", tempo=500000, time=0))
    track.append(mido.MetaMessage("time_signature", numerator=numerator, denominator=denominator, time=0))
    last = 0
    for tick, ch, note in events:
        track.append(mido.Message("note_on", channel=ch, note=note, velocity=90, time=tick - last))
        track.append(mido.Message("note_off", channel=ch, note=note, velocity=0, time=0))
        last = tick
    mid.save(path)


def backbeat(hats_per_beat=2):
    drums = [(9, KICK, 0), (9, KICK, 2), (9, SNARE, 1), (9, SNARE, 3)]
    return drums + [(9, HAT, k / hats_per_beat) for k in range(4 * hats_per_beat)]


def pieces():
    """(what, notes, metre, part of the reason or None when the grid is right)."""
    dotted = []
    # A bass in steady dotted sixteenths, a phrase of sixteen notes, under 120 BPM and 4/4.
    phrase = [45, 38, 45, 38, 43, 38, 45, 38, 45, 38, 47, 38, 45, 38, 43, 38]
    for k in range(16 * 64 // 6):
        dotted.append((1, phrase[k % 16], k * 0.375, "abs"))
        if k % 2 == 0:
            dotted.append((9, KICK if k % 4 == 0 else SNARE, k * 0.375, "abs"))
    one_and_a_half = []
    # Ride, hats and bass in a cycle of one and a half beats (a sequencer's default 4/4 over it).
    for c in range(64 * 4 * 2 // 3):
        at = c * 1.5
        one_and_a_half += [(9, RIDE, at, "abs"), (9, RIDE, at + 0.75, "abs"), (9, RIDE, at + 1.25, "abs"),
                           (9, HAT, at + 0.75, "abs"), (9, KICK, at, "abs"), (2, 40, at, "abs"),
                           (2, 47, at + 1.25, "abs")]
    unrelated = [(0, 60 + k % 12, k * 37 / TPB, "abs") for k in range(1500)]
    # A jig: its figure recurs every dotted quarter, the beat of 6/8.
    jig = [(9, KICK, 0), (9, SNARE, 1.5), (1, 40, 0), (1, 43, 1.5)] + [
        (0, pitch, half + k * 0.5) for half in (0, 1.5) for k, pitch in enumerate((67, 64, 62))]
    return [
        ("rock: backbeat and eighth hats", backbeat() + [(1, 40, 0), (1, 40, 2), (1, 43, 3.5)], (4, 4), None),
        ("tresillo bass (3+3+2) over a backbeat", backbeat(1) + [(1, 40, 0), (1, 40, 1.5), (1, 43, 3)], (4, 4), None),
        ("anticipated chords: pushed an eighth early",
         backbeat(1) + [(0, 60, 0), (0, 64, 1.5), (0, 67, 2.5), (0, 62, 3.5)], (4, 4), None),
        ("triplet shuffle", [(9, KICK, 0), (9, SNARE, 1), (9, KICK, 2), (9, SNARE, 3)] +
         [(9, HAT, b + t) for b in range(4) for t in (0, 2 / 3)] + [(1, 40, 0), (1, 40, 2 + 2 / 3)], (4, 4), None),
        ("waltz", [(1, 40, 0), (0, 64, 1), (0, 67, 1), (0, 64, 2), (0, 67, 2)], (3, 4), None),
        ("jig in 6/8", jig, (6, 8), None),
        ("bass in dotted sixteenths under a default tempo", dotted, (4, 4), "fractions of its beat"),
        ("a cycle of one and a half beats", one_and_a_half, (4, 4), "fractions of its beat"),
        ("notes timed in fixed ticks under a placeholder tempo", unrelated, (4, 4), "every point of its beat"),
    ]


class TempoMapCheck(unittest.TestCase):
    def test_pieces(self):
        with tempfile.TemporaryDirectory() as tmp:
            for what, notes, metre, reason in pieces():
                with self.subTest(what):
                    path = os.path.join(tmp, "piece.mid")
                    write(path, notes, metre, bars=16 if all(len(n) == 3 for n in notes) else 1)
                    misfit = build_set.why_tempo_map_misfits(path)
                    if reason is None:
                        self.assertIsNone(misfit)
                    else:
                        self.assertIsNotNone(misfit)
                        self.assertIn(reason, misfit)


if __name__ == "__main__":
    unittest.main()
