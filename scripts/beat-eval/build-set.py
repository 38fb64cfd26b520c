#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Builds the beat tracker's evaluation set: music nobody here wrote, with exact beat grids.

Two kinds of piece, both listed in pieces.tsv beside this script with their tuning/held-out split:
  music   human-composed MIDI files shipped in Debian packages (freedoom: BSD-style licence;
          openttd-openmsx: GPL-2), rendered with fluidsynth and the FluidR3 General MIDI font;
  groove  grooves written by grooves.py (humanised timing, swing, syncopation, tempo ramps,
          half-time, fills, sparse breaks), rendered the same way.
Each piece becomes NAME.mp3 (at most --seconds long) and NAME.beats (one beat time a line, from
the MIDI file's tempo map and time signatures, between the first and the last note), and
manifest.tsv lists them for the benchmark. The audio is not kept in the repository: this script
makes it again from the installed packages.

  scripts/beat-eval/build-set.py OUTDIR [-j N] [--seconds S] [--only NAME...]
"""
import argparse
import bisect
import concurrent.futures
import hashlib
import os
import struct
import subprocess
import sys
import tempfile

import mido

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import grooves  # noqa: E402

SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
SOURCES = {
    "freedoom1": "/usr/share/games/doom/freedoom1.wad",
    "freedoom2": "/usr/share/games/doom/freedoom2.wad",
    "openmsx": "/usr/share/games/openttd/baseset/openmsx",
}


def wad_lump(path, name):
    data = open(path, "rb").read()
    _, count, offset = struct.unpack("<4sii", data[:12])
    for i in range(count):
        at, size, raw = struct.unpack("<ii8s", data[offset + 16 * i: offset + 16 * i + 16])
        if raw.rstrip(b"\0").decode("ascii", "replace") == name:
            return data[at: at + size]
    raise KeyError(f"{name} not in {path}")


def midi_bytes(source, item):
    """The MIDI file of one listed piece, from the installed package."""
    if source.startswith("freedoom"):
        return wad_lump(SOURCES[source], item)
    return open(os.path.join(SOURCES[source], item), "rb").read()


def beat_ticks(tpb, numerator, denominator):
    """The beat of a time signature in ticks: its denominator, except in compound metres (6/8,
    9/8, 12/8), where it is the dotted quarter, as a listener taps them."""
    step = tpb * 4 // denominator
    return step * 3 if denominator == 8 and numerator in (6, 9, 12) else step


def beat_grid(midi_path, seconds):
    """Beat times from the tempo map and time signatures (beat_ticks), within the notes' span and
    `seconds`."""
    mid = mido.MidiFile(midi_path)
    tpb = mid.ticks_per_beat
    tempos, sigs, notes = [], [], []
    for track in mid.tracks:
        tick = 0
        for msg in track:
            tick += msg.time
            if msg.type == "set_tempo":
                tempos.append((tick, msg.tempo))
            elif msg.type == "time_signature":
                sigs.append((tick, msg.numerator, msg.denominator))
            elif msg.type == "note_on" and msg.velocity > 0:
                notes.append(tick)
    if not notes:
        return []
    # Stable: of two events at one tick the later in the file holds.
    tempos.sort(key=lambda e: e[0])
    sigs.sort(key=lambda e: e[0])
    if not tempos or tempos[0][0] > 0:
        tempos.insert(0, (0, 500000))
    if not sigs or sigs[0][0] > 0:
        sigs.insert(0, (0, 4, 4))

    def to_seconds(tick):
        t, last_tick, last_tempo = 0.0, 0, tempos[0][1]
        for at, tempo in tempos:
            if at >= tick:
                break
            t += (at - last_tick) * last_tempo / 1e6 / tpb
            last_tick, last_tempo = at, tempo
        return t + (tick - last_tick) * last_tempo / 1e6 / tpb

    first, last = min(notes), max(notes)
    beats = []
    for i, (at, num, den) in enumerate(sigs):
        end = sigs[i + 1][0] if i + 1 < len(sigs) else last + 1
        step = beat_ticks(tpb, num, den)
        tick = at
        while tick < end:
            if tick >= first - tpb // 8 and tick <= last:
                beats.append(to_seconds(tick))
            tick += step
    return [b for b in beats if b <= seconds]


def note_onsets(midi_path):
    """The file's ticks per quarter note, the beat in ticks of the time signature that lasts
    longest (beat_ticks), and the onset ticks of each (channel, note), in order."""
    mid = mido.MidiFile(midi_path)
    tpb = mid.ticks_per_beat
    onsets, sigs = {}, []
    for track in mid.tracks:
        tick = 0
        for msg in track:
            tick += msg.time
            if msg.type == "time_signature":
                sigs.append((tick, msg.numerator, msg.denominator))
            elif msg.type == "note_on" and msg.velocity > 0:
                onsets.setdefault((msg.channel, msg.note), []).append(tick)
    for ticks in onsets.values():
        ticks.sort()
    sigs.sort(key=lambda e: e[0])
    if not sigs or sigs[0][0] > 0:
        sigs.insert(0, (0, 4, 4))
    end = max((ticks[-1] for ticks in onsets.values()), default=0) + 1
    lasting = {}
    for i, (at, num, den) in enumerate(sigs):
        until = sigs[i + 1][0] if i + 1 < len(sigs) else max(end, at)
        beat = beat_ticks(tpb, num, den)
        lasting[beat] = lasting.get(beat, 0) + until - at
    return tpb, max(lasting, key=lasting.get), onsets


def onsets_on_few_points(tpb, onsets):
    """Whether most onsets fall on a few points of the tempo map's beat.

    Some pieces were converted from a format timed in fixed ticks (140 a second) and carry a
    placeholder tempo; their notes spread evenly over every point of that beat, so its grid says
    nothing about where the music's beats are."""
    points = [0] * 48
    for ticks in onsets.values():
        for tick in ticks:
            points[round((tick % tpb) / tpb * 48) % 48] += 1
    count = sum(points)
    # Quantised or humanised music puts most of its onsets on a quarter of the 48 points (an
    # eighth, sixteenth or triplet grid); unrelated timing puts about a quarter there.
    return count > 0 and sum(sorted(points)[-12:]) >= 0.5 * count


def repeats_at(tpb, onsets, lag):
    """The share of onsets that the same note of the same channel sounds again `lag` ticks later."""
    tolerance = max(1, tpb // 24)
    again = total = 0
    for ticks in onsets.values():
        for tick in ticks:
            if tick + lag > ticks[-1] + tolerance:
                break
            total += 1
            i = bisect.bisect_left(ticks, tick + lag - tolerance)
            again += i < len(ticks) and ticks[i] <= tick + lag + tolerance
    return again / total if total else 0.0


def repeats_in_whole_beats(tpb, beat, onsets):
    """Whether the music repeats after whole beats of the tempo map more than after fractions of one.

    A sequencer's default tempo (120 BPM, or a tempo set by ear) over notes written on another
    pulse keeps every onset on a fine grid of the beat, so onsets_on_few_points passes, yet the
    music's figures recur every three quarters or two thirds of that beat and never after a whole
    one: a bass in steady dotted sixteenths, a cycle of one and a half beats. Real pieces recur
    after whole beats and bars far more than after any fraction."""
    whole = [repeats_at(tpb, onsets, k * beat) for k in range(1, 9)]
    three_quarters = [repeats_at(tpb, onsets, round(k * beat * 3 / 4)) for k in range(1, 11) if k % 4]
    two_thirds = [repeats_at(tpb, onsets, round(k * beat * 2 / 3)) for k in range(1, 13) if k % 3]
    mean = lambda xs: sum(xs) / len(xs)
    return mean(whole) > max(mean(three_quarters), mean(two_thirds))


def why_tempo_map_misfits(midi_path):
    """None when the tempo map's beats are the music's, else what is wrong with them."""
    tpb, beat, onsets = note_onsets(midi_path)
    if not onsets_on_few_points(tpb, onsets):
        return "its notes spread over every point of its beat (a placeholder tempo)"
    if not repeats_in_whole_beats(tpb, beat, onsets):
        return "its music repeats after fractions of its beat, not after whole beats (a tempo that is not the pulse of its notes)"
    return None


def render(midi_path, out_mp3, seconds):
    with tempfile.TemporaryDirectory() as tmp:
        wav, cut = os.path.join(tmp, "full.wav"), os.path.join(tmp, "cut.wav")
        subprocess.run(["fluidsynth", "-ni", "-q", "-r", "44100", "-F", wav, SOUNDFONT, midi_path],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["sox", "-V1", wav, cut, "trim", "0", str(seconds)], check=True)
        subprocess.run(["lame", "--quiet", "-b", "160", cut, out_mp3], check=True)


def read_pieces():
    pieces = []
    with open(os.path.join(HERE, "pieces.tsv")) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            name, kind, split, source, item = line.rstrip("\n").split("\t")
            pieces.append({"name": name, "kind": kind, "split": split, "source": source, "item": item})
    return pieces


def build_one(piece, outdir, seconds):
    mid = os.path.join(outdir, piece["name"] + ".mid")
    if piece["kind"] == "groove":
        grooves.write(piece["item"], mid)
    else:
        with open(mid, "wb") as f:
            f.write(midi_bytes(piece["source"], piece["item"]))
    misfit = why_tempo_map_misfits(mid)
    if misfit:
        return piece["name"], misfit, 0
    beats = beat_grid(mid, seconds)
    with open(os.path.join(outdir, piece["name"] + ".beats"), "w") as f:
        f.writelines(f"{b:.4f}\n" for b in beats)
    mp3 = os.path.join(outdir, piece["name"] + ".mp3")
    if not os.path.exists(mp3):
        render(mid, mp3, seconds)
    return piece["name"], None, len(beats)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("outdir")
    ap.add_argument("-j", type=int, default=min(6, os.cpu_count() or 1))
    ap.add_argument("--seconds", type=float, default=120)
    ap.add_argument("--only", nargs="*")
    args = ap.parse_args()
    missing = [p for p in [SOUNDFONT, *SOURCES.values()] if not os.path.exists(p)]
    if missing:
        sys.exit("build-set: missing " + ", ".join(missing) + " (run scripts/install-deps.sh)")
    os.makedirs(args.outdir, exist_ok=True)
    pieces = [p for p in read_pieces() if not args.only or p["name"] in args.only]
    done = 0
    left_out = set()
    with concurrent.futures.ThreadPoolExecutor(args.j) as pool:
        futures = {pool.submit(build_one, p, args.outdir, args.seconds): p for p in pieces}
        for fut in concurrent.futures.as_completed(futures):
            name, misfit, count = fut.result()
            done += 1
            if misfit:
                left_out.add(name)
                print(f"[{done}/{len(pieces)}] {name}: left out, {misfit}: no known beats", flush=True)
            else:
                print(f"[{done}/{len(pieces)}] {name}: {count} beats", flush=True)
    with open(os.path.join(args.outdir, "manifest.tsv"), "w") as f:
        f.write("# name\tkind\tsplit\n")
        for p in read_pieces():
            if p["name"] in left_out:
                for ext in (".beats", ".mp3"):
                    if os.path.exists(os.path.join(args.outdir, p["name"] + ext)):
                        os.remove(os.path.join(args.outdir, p["name"] + ext))
            elif os.path.exists(os.path.join(args.outdir, p["name"] + ".mp3")):
                f.write(f"{p['name']}\t{p['kind']}\t{p['split']}\n")


if __name__ == "__main__":
    main()
