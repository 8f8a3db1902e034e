#!/usr/bin/python3
"""Reads a Standard MIDI File with mido and iterates its merged messages
(times in seconds, tempo applied), as bench_midifile does with MidiFile.
Prints the best time of the given number of rounds, without start-up."""
import sys
import time

import mido


def main():
    path = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    best = None
    notes = 0
    for _ in range(rounds):
        start = time.perf_counter()
        mid = mido.MidiFile(path)
        notes = 0
        for msg in mid:
            if msg.type == 'note_on' and msg.velocity > 0:
                notes += 1
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    print(f"seconds={best:.6f} notes={notes}")


if __name__ == '__main__':
    main()
