#!/usr/bin/python3
"""An independent float32 rendering of the clip conditioning in numpy, for
tst_audioclip: high-pass twice, box-filter resampling, peak normalising,
optional tanh soft clip, signed 8-bit scaling.

Usage: audioclip_reference.py in.f32 in_rate out_rate limit_s highpass_hz compress
Reads raw float32 samples, writes the signed 8-bit samples to stdout."""
import sys

import numpy as np


def highpass(x, a):
    y = np.zeros_like(x)
    prev_x = x[0]
    prev_y = np.float32(0)
    for i in range(len(x)):
        prev_y = np.float32(a * (prev_y + x[i] - prev_x))
        prev_x = x[i]
        y[i] = prev_y
    return y


def main():
    path, in_rate, out_rate, limit, highpass_hz, compress = sys.argv[1:7]
    in_rate, out_rate = int(in_rate), int(out_rate)
    limit, highpass_hz, compress = float(limit), float(highpass_hz), float(compress)
    x = np.fromfile(path, dtype=np.float32)
    rc = np.float32(1) / (np.float32(max(highpass_hz, 1.0)) * np.float32(6.2831855))
    dt = np.float32(1) / np.float32(in_rate)
    a = np.float32(rc / (dt + rc))
    y = highpass(highpass(x, a), a)
    step = in_rate / out_rate
    n = int(len(y) / step)
    if limit > 0:
        n = min(n, int(limit * out_rate))
    out = np.zeros(n, dtype=np.float32)
    for i in range(n):
        b = int(step * i)
        e = min(len(y), int(step * (i + 1)))
        if e <= b:
            e = b + 1
        out[i] = np.float32(np.mean(y[b:e], dtype=np.float64))
    peak = np.max(np.abs(out)) if n else np.float32(0)
    gain = np.float32(1) / peak if peak > np.float32(1e-6) else np.float32(0)
    v = out * gain
    if compress > 0.01:
        k = np.float32(compress)
        v = np.tanh(v * k) / np.tanh(k)
    v = np.clip(v * np.float32(127), -127, 127)
    r = np.where(v >= 0, np.floor(v + 0.5), np.ceil(v - 0.5)).astype(np.int8)
    sys.stdout.buffer.write(r.tobytes())


if __name__ == "__main__":
    main()
