#!/usr/bin/python3
"""A raw stop-and-wait client of the controller's code-write command, the
comparison side of bench_lispupload: it writes a slot container of SIZE
body bytes in 384-byte chunks, each acknowledged before the next goes, and
prints the seconds the upload took.

    lisp_upload_client.py PORT SIZE
"""
import binascii
import os
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from file_transfer_client import Link  # noqa: E402

LISP_WRITE_CODE = 131
CHUNK = 384


def main():
    port, size = int(sys.argv[1]), int(sys.argv[2])
    body = bytes(2) + bytes((i * 7) & 0x7F or 1 for i in range(size - 2))
    container = struct.pack(">IH", len(body) - 2, binascii.crc_hqx(body, 0)) + body
    link = Link(port)

    start = time.perf_counter()
    offset = 0
    while offset < len(container):
        chunk = container[offset:offset + CHUNK]
        link.send(bytes([LISP_WRITE_CODE]) + struct.pack(">I", offset) + chunk)
        ok, _ = struct.unpack(">bI", link.reply(LISP_WRITE_CODE)[:5])
        if not ok:
            raise RuntimeError("write refused at %d" % offset)
        offset += len(chunk)
    print(f"upload_s={time.perf_counter() - start:.6f}")


if __name__ == "__main__":
    main()
