#!/usr/bin/python3
"""A controller peer for the upload benchmark: answers the firmware version,
erases and chunk writes over framed TCP, as fast as it can.

    fwpeer.py PORT            serve one connection at a time
    fwpeer.py --client PORT SIZE [random|compressible] [lzo]
                              a raw stop-and-wait client: erases, then sends
                              the 6-byte header and SIZE bytes in 384-byte
                              chunks, each after the previous reply, and
                              prints the seconds it took; with "lzo" a
                              chunk goes LZO1X-1 packed where that saves more
                              than 2 bytes, as the tool's upload does
"""
import os
import random
import socket
import struct
import sys
import time


def crc16(data):
    crc = 0
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) & 0xFFFF if crc & 0x8000 else (crc << 1) & 0xFFFF
    return crc


# Precomputed table: the per-byte loop above is too slow for a benchmark peer.
TABLE = []
for i in range(256):
    c = i << 8
    for _ in range(8):
        c = ((c << 1) ^ 0x1021) & 0xFFFF if c & 0x8000 else (c << 1) & 0xFFFF
    TABLE.append(c)


def crc16_fast(data):
    crc = 0
    for b in data:
        crc = ((crc << 8) & 0xFFFF) ^ TABLE[((crc >> 8) ^ b) & 0xFF]
    return crc


def frame(payload):
    n = len(payload)
    head = bytes([2, n]) if n <= 255 else bytes([3]) + struct.pack(">H", n)
    return head + payload + struct.pack(">H", crc16_fast(payload)) + b"\x03"


class Reader:
    def __init__(self, sock):
        self.sock = sock
        self.buf = bytearray()

    def payload(self):
        while True:
            if len(self.buf) >= 2:
                start = self.buf[0]
                if start == 2:
                    n, head = self.buf[1], 2
                elif start == 3 and len(self.buf) >= 3:
                    n, head = struct.unpack(">H", self.buf[1:3])[0], 3
                else:
                    n = None
                if n is not None and len(self.buf) >= head + n + 3:
                    p = bytes(self.buf[head:head + n])
                    del self.buf[:head + n + 3]
                    return p
            chunk = self.sock.recv(65536)
            if not chunk:
                return None
            self.buf += chunk


def fw_reply():
    return (bytes([0, 7, 1]) + b"FAKE75\x00" + bytes(range(12)) + bytes([0, 0, 0, 0, 0, 0, 0, 0])
            + b"bench\x00" + struct.pack(">I", 0))


def serve(port):
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", port))
    srv.listen(4)
    print("ready", flush=True)
    while True:
        conn, _ = srv.accept()
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        reader = Reader(conn)
        while True:
            p = reader.payload()
            if p is None:
                break
            cmd = p[0]
            if cmd == 0:
                conn.sendall(frame(fw_reply()))
            elif cmd in (2, 73):
                conn.sendall(frame(bytes([cmd, 1])))
            elif cmd in (3, 81):
                conn.sendall(frame(bytes([3, 1]) + p[1:5]))
        conn.close()


def chunk_frame(addr, chunk, packer):
    if packer is not None:
        packed = packer(chunk)
        if len(packed) + 2 < len(chunk):
            return frame(bytes([81]) + struct.pack(">IH", addr, len(chunk)) + packed)
    return frame(bytes([3]) + struct.pack(">I", addr) + chunk)


def client(port, size, kind, use_lzo):
    packer = None
    if use_lzo:
        import lzo  # Debian's python3-lzo
        packer = lambda chunk: lzo.compress(chunk, 1, False)
    rng = random.Random(7)
    if kind == "random":
        data = bytes(rng.getrandbits(8) for _ in range(size))
    else:
        data = bytes((i * 7 // 3) & 0x3F for i in range(size))
    sock = socket.create_connection(("127.0.0.1", port))
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    reader = Reader(sock)
    start = time.perf_counter()
    # As the tool's upload: the image behind its header (size and CRC), after
    # the erase of the new-app area.
    sent = struct.pack(">IH", size, crc16_fast(data)) + data
    sock.sendall(frame(bytes([2]) + struct.pack(">I", size)))
    reply = reader.payload()
    assert reply[0] == 2 and reply[1] == 1
    for addr in range(0, len(sent), 384):
        sock.sendall(chunk_frame(addr, sent[addr:addr + 384], packer))
        reply = reader.payload()
        assert reply[0] == 3 and reply[1] == 1
    print("%.6f" % (time.perf_counter() - start), flush=True)


if __name__ == "__main__":
    if sys.argv[1] == "--client":
        client(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5:6] == ["lzo"])
    else:
        serve(int(sys.argv[1]))
