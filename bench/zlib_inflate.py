#!/usr/bin/python3
"""Reads every file of a folder and inflates it as a package file is
inflated (a 4-byte length, then a zlib stream), as bench_packagearchive
does through the package archive's listing. Prints the median time of the
given number of rounds, without start-up."""
import os
import sys
import time
import zlib


def main():
    folder = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    names = sorted(os.listdir(folder))
    times = []
    inflated = 0
    for _ in range(rounds):
        start = time.perf_counter()
        inflated = 0
        for name in names:
            with open(os.path.join(folder, name), 'rb') as f:
                data = f.read()
            inflated += len(zlib.decompress(data[4:]))
        times.append(time.perf_counter() - start)
    times.sort()
    print(f"seconds={times[len(times) // 2]:.6f} files={len(names)} bytes={inflated}")


if __name__ == '__main__':
    main()
