#!/usr/bin/python3
"""A pure-Python implementation of the motor tone synthesis (tone events
from timed notes with vibrato, four voices, shared current, and the LispBM
chunk commands), for bench_motorsound to time beside MotorSound.

Reads notes "start_ms end_ms note vibrato_hz depth_hz" one a line, and prints
the best time of the given number of rounds (without start-up), the number of
events and chunks, and the MD5 of the chunk commands joined by newlines."""
import hashlib
import math
import sys
import time

R = 0.05
L = 0.0001
CURRENT = 5.0
MAX_VOLTS = 5.0
VOICES = 4
INT_MIN = -2147483648
INT_MAX = 2147483647
PREFIX = "(send brd-tone-pid '(brd-tone-chunk ("
SUFFIX = ")))"


def frequency(note):
    return 440.0 * math.pow(2.0, (note - 69) / 12.0)


def impedance(f):
    x = 2.0 * math.pi * f * L
    return math.sqrt(R * R + x * x)


def tone_voltage(f):
    v = CURRENT * impedance(f)
    return MAX_VOLTS if MAX_VOLTS < v else v


def build_changes(notes, step):
    changes = []
    for i, (start, end, note, vib, depth) in enumerate(notes):
        f = frequency(note)
        changes.append((start, 1, i, f))
        changes.append((end, 0, i, 0.0))
        if vib > 0 and depth > 0:
            rate = min(vib, 10.0)
            s = max(step, 1000.0 / (8.0 * rate))
            k = 1
            while True:
                t = start + k * s
                if not (t < end - s / 2):
                    break
                hz = f + depth * math.sin(2.0 * math.pi * rate * (t - start) / 1000.0)
                changes.append((t, 2, i, max(hz, 1.0)))
                k += 1
    changes.sort(key=lambda c: (c[0], c[1]))
    return changes


def most_per_second(changes):
    most = 0
    first = 0
    for j in range(len(changes)):
        while changes[j][0] - changes[first][0] >= 1000.0:
            first += 1
        most = max(most, j - first + 1)
    return most


def events(notes):
    if not notes:
        return [], 0
    step = 40.0
    changes = build_changes(notes, step)
    if any(n[3] > 0 and n[4] > 0 for n in notes):
        while step <= 500 and most_per_second(changes) >= 31:
            step *= 1.5
            changes = build_changes(notes, step)
    held = [-1] * VOICES
    previous = changes[0][0]
    dropped = 0
    out = []
    for t, kind, index, f in changes:
        voice = -1
        if kind == 1:
            for v in range(VOICES):
                if held[v] < 0:
                    voice = v
                    break
            if voice < 0:
                lowest = 0
                for v in range(1, VOICES):
                    if notes[held[v]][2] < notes[held[lowest]][2]:
                        lowest = v
                if notes[held[lowest]][2] < notes[index][2]:
                    voice = lowest
                else:
                    dropped += 1
                    continue
            held[voice] = index
        else:
            for v in range(VOICES):
                if held[v] == index:
                    voice = v
                    break
            if voice < 0:
                continue
            if kind == 0:
                held[voice] = -1
        out.append([(t - previous) / 1000.0, voice, f, tone_voltage(f) if f > 0 else 0.0])
        previous = t
    sounding = [False] * VOICES
    most = 0
    for e in out:
        sounding[e[1]] = e[2] > 0
        most = max(most, sum(sounding))
    if most > 1:
        for e in out:
            if e[2] > 0:
                e[3] = min(MAX_VOLTS, (CURRENT / most) * impedance(e[2]))
    return out, dropped


def rounded(v):
    r = v + 0.5 if v >= 0 else v - 0.5
    r = min(max(r, float(INT_MIN)), float(INT_MAX))
    return int(r)


def chunks(evs, max_chars=380, max_seconds=2.0):
    out = []
    groups = ""
    length = 0.0
    for delay, voice, f, volts in evs:
        group = "%d %d %d %d" % (rounded(delay * 1000.0), voice, rounded(f * 10.0), rounded(volts * 1000.0))
        if groups and (len(PREFIX) + len(groups) + len(group) + len(SUFFIX) + 1 > max_chars
                       or length + delay > max_seconds):
            out.append(PREFIX + groups + SUFFIX)
            groups = ""
        if not groups:
            length = 0.0
            groups = group
        else:
            groups += " " + group
        length += delay
    if groups:
        out.append(PREFIX + groups + SUFFIX)
    return out


def main():
    notes = []
    with open(sys.argv[1]) as f:
        for line in f:
            start, end, note, vib, depth = line.split()
            notes.append((float(start), float(end), int(note), float(vib), float(depth)))
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    best = None
    for _ in range(rounds):
        begin = time.perf_counter()
        evs, dropped = events(notes)
        cs = chunks(evs)
        elapsed = time.perf_counter() - begin
        best = elapsed if best is None else min(best, elapsed)
    digest = hashlib.md5("\n".join(cs).encode()).hexdigest()
    print(f"seconds={best:.6f} events={len(evs)} chunks={len(cs)} dropped={dropped} md5={digest}")


if __name__ == '__main__':
    main()
