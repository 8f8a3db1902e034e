#!/usr/bin/python3
"""Times opening the generated one-hour realtime log into columns against
pandas' read_csv(sep=';') of the same file, and the column CSV writer
against DataFrame.to_csv of the same 72,000 x 52 table. Rounds alternate
between the two, each run in a process of its own, and the medians are
compared. Run by hand:

    bench/pandas_compare.py build/bench/bench_logdata [rounds]
"""
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time


def pandas_round(mode, path):
    import io
    import pandas

    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    if mode == "read":
        start = time.perf_counter()
        frame = pandas.read_csv(path, sep=";")
        seconds = time.perf_counter() - start
        peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        print(f"open_s={seconds:.6f} rows={len(frame)} peak_rss_kb={peak} base_rss_kb={before}")
    else:
        frame = pandas.read_csv(path, sep=";")
        start = time.perf_counter()
        out = io.StringIO()
        frame.to_csv(out, sep=";", index=False)
        seconds = time.perf_counter() - start
        print(f"csv_s={seconds:.6f} bytes={len(out.getvalue())}")


def fields(text):
    return {k: float(v) for k, v in (item.split("=") for item in text.split())}


def run(command):
    return fields(subprocess.run(command, check=True, capture_output=True, text=True).stdout)


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--pandas":
        pandas_round(sys.argv[2], sys.argv[3])
        return
    bench = sys.argv[1] if len(sys.argv) > 1 else "build/bench/bench_logdata"
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    me = os.path.abspath(__file__)
    with tempfile.TemporaryDirectory() as tmp:
        log = os.path.join(tmp, "ride.csv")
        columns = os.path.join(tmp, "columns.csv")
        subprocess.run([bench, "--write-log", log], check=True)
        size_kb = os.path.getsize(log) / 1024
        ours, theirs, our_csv, their_csv = [], [], [], []
        for _ in range(rounds):
            ours.append(run([bench, "--open", log]))
            theirs.append(run([sys.executable, me, "--pandas", "read", log]))
            our_csv.append(run([bench, "--csv", log, columns]))
            their_csv.append(run([sys.executable, me, "--pandas", "write", columns]))

    def median(runs, key):
        return statistics.median(r[key] for r in runs)

    open_ours, open_theirs = median(ours, "open_s"), median(theirs, "open_s")
    csv_ours, csv_theirs = median(our_csv, "csv_s"), median(their_csv, "csv_s")
    rss_ours = median(ours, "peak_rss_kb")
    rss_theirs = median(theirs, "peak_rss_kb") - median(theirs, "base_rss_kb")
    print(f"log: {size_kb / 1024:.1f} MiB, {int(ours[0]['rows'])} rows, {rounds} rounds, medians")
    print(f"open:  ours {open_ours * 1000:.1f} ms, pandas read_csv {open_theirs * 1000:.1f} ms, "
          f"ratio {open_ours / open_theirs:.3f} (goal <= 0.5)")
    print(f"peak memory: ours {rss_ours / 1024:.1f} MiB = {rss_ours / size_kb:.2f}x the file (goal <= 2), "
          f"pandas above its start {rss_theirs / 1024:.1f} MiB")
    print(f"csv:   ours {csv_ours * 1000:.1f} ms, pandas to_csv {csv_theirs * 1000:.1f} ms, "
          f"ratio {csv_ours / csv_theirs:.3f}")


if __name__ == "__main__":
    main()
