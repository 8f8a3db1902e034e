#!/usr/bin/python3
"""A raw stop-and-wait client of the package store's read-back, the
comparison side of bench_pkgcheck: it asks the store for its INFO reply,
then reads the code slot of each of the COUNT packages named "pkg<i>" in
400-byte requests, each answered before the next goes, and prints the
seconds and the bytes read.

    pkg_read_client.py PORT COUNT
"""
import os
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from file_transfer_client import Link  # noqa: E402

COMM_PKG = 166
READ_CHUNK = 400


def read_slot(link, name):
    data = b""
    total = 1
    while len(data) < total:
        link.send(bytes([COMM_PKG, 5, 1]) + name + b"\x00" + struct.pack(">IH", len(data), READ_CHUNK))
        reply = link.reply(COMM_PKG)
        while reply[0] != 5:
            reply = link.reply(COMM_PKG)
        total, offset = struct.unpack(">II", reply[2:10])
        if offset != len(data) or total == 0:
            raise RuntimeError("bad read reply")
        data += reply[10:10 + total - len(data)]
    return data


def main():
    port, count = int(sys.argv[1]), int(sys.argv[2])
    link = Link(port)
    start = time.perf_counter()
    link.send(bytes([COMM_PKG, 0]))
    link.reply(COMM_PKG)
    size = 0
    for i in range(count):
        size += len(read_slot(link, b"pkg%d" % i))
    print(f"read_s={time.perf_counter() - start:.6f} bytes={size}")


if __name__ == "__main__":
    main()
