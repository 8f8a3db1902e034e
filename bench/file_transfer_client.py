#!/usr/bin/python3
"""A small stop-and-wait client of the controller's file commands, the
comparison side of bench_filetransfer: it writes a file in 384-byte chunks,
each acknowledged before the next goes, then reads it back chunk by chunk,
and prints the seconds each direction took.

    file_transfer_client.py PORT SIZE
"""
import binascii
import socket
import struct
import sys
import time

FILE_READ, FILE_WRITE = 141, 142
CHUNK = 384


def frame(payload):
    n = len(payload)
    head = bytes([2, n]) if n < 256 else bytes([3]) + struct.pack(">H", n)
    return head + payload + struct.pack(">H", binascii.crc_hqx(payload, 0)) + b"\x03"


class Link:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buf = b""

    def send(self, payload):
        self.sock.sendall(frame(payload))

    def _need(self, n):
        while len(self.buf) < n:
            data = self.sock.recv(65536)
            if not data:
                raise EOFError("peer closed")
            self.buf += data

    def receive(self):
        self._need(1)
        start = self.buf[0]
        lenbytes = {2: 1, 3: 2, 4: 3}[start]
        self._need(1 + lenbytes)
        n = int.from_bytes(self.buf[1:1 + lenbytes], "big")
        total = 1 + lenbytes + n + 3
        self._need(total)
        payload = self.buf[1 + lenbytes:1 + lenbytes + n]
        self.buf = self.buf[total:]
        return payload

    def reply(self, command):
        while True:
            payload = self.receive()
            if payload[0] == command:
                return payload[1:]


def main():
    port, size = int(sys.argv[1]), int(sys.argv[2])
    path = b"/bench/python.bin\x00"
    data = bytes((i * 7) & 0xFF for i in range(size))
    link = Link(port)

    start = time.perf_counter()
    offset = 0
    while offset < size:
        chunk = data[offset:offset + CHUNK]
        link.send(bytes([FILE_WRITE]) + path + struct.pack(">ii", offset, size) + chunk)
        ack_offset, ok = struct.unpack(">ib", link.reply(FILE_WRITE)[:5])
        if ack_offset != offset or not ok:
            raise RuntimeError("write refused at %d" % offset)
        offset += len(chunk)
    write_s = time.perf_counter() - start

    start = time.perf_counter()
    received = bytearray()
    while len(received) < size:
        link.send(bytes([FILE_READ]) + path + struct.pack(">i", len(received)))
        reply = link.reply(FILE_READ)
        reply_offset, _ = struct.unpack(">ii", reply[:8])
        if reply_offset != len(received) or len(reply) == 8:
            raise RuntimeError("read failed at %d" % len(received))
        received += reply[8:]
    read_s = time.perf_counter() - start
    if bytes(received[:size]) != data:
        raise RuntimeError("read back differs")
    print(f"write_s={write_s:.6f} read_s={read_s:.6f}")


if __name__ == "__main__":
    main()
