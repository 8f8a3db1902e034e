#!/usr/bin/python3
"""Clip conditioning in numpy and scipy, for bench_audioclip to time beside
AudioClip::prepare: two first-order high-pass passes (scipy.signal.lfilter),
a box mean down to the output rate, peak normalising, tanh soft clip and
signed 8-bit scaling, all in float32.

Usage: audioclip_scipy.py in.f32 in_rate out_rate rounds
Prints "seconds=<best of the rounds> samples=<output length>"."""
import sys
import time

import numpy as np
from scipy.signal import lfilter


def condition(x, in_rate, out_rate, highpass_hz=120.0, compress=2.0):
    rc = np.float32(1) / (np.float32(highpass_hz) * np.float32(6.2831855))
    dt = np.float32(1) / np.float32(in_rate)
    a = np.float32(rc / (dt + rc))
    b_coef = np.array([a, -a], dtype=np.float32)
    a_coef = np.array([1, -a], dtype=np.float32)
    y = lfilter(b_coef, a_coef, x - x[0])
    y = lfilter(b_coef, a_coef, y - y[0]).astype(np.float32)
    step = in_rate // out_rate
    n = len(y) // step
    box = y[: n * step].reshape(n, step).mean(axis=1, dtype=np.float32)
    peak = np.max(np.abs(box))
    v = box * (np.float32(1) / peak if peak > 1e-6 else np.float32(0))
    k = np.float32(compress)
    v = np.tanh(v * k) / np.tanh(k)
    return np.clip(np.round(v * np.float32(127)), -127, 127).astype(np.int8)


def main():
    path, in_rate, out_rate, rounds = sys.argv[1:5]
    x = np.fromfile(path, dtype=np.float32)
    best = None
    out = None
    for _ in range(int(rounds)):
        t = time.perf_counter()
        out = condition(x, int(in_rate), int(out_rate))
        elapsed = time.perf_counter() - t
        best = elapsed if best is None else min(best, elapsed)
    print("seconds=%.6f samples=%d" % (best, len(out)))


if __name__ == "__main__":
    main()
