#!/usr/bin/python3
"""A vehicle peer for the vehicle benchmark: a board that is a motor
controller with CAN nodes behind it, all answering at once over framed TCP:
the firmware version, the CAN ping, motor configuration reads and writes
(each write copy acknowledged), forwarded to a node or not.

    vehiclepeer.py PORT BODYFILE NODES   serve one connection at a time; every
                                         controller starts with the motor
                                         configuration body in BODYFILE
    vehiclepeer.py --client PORT RUNS    a raw client doing a speed limit's
                                         exchange RUNS times: probe the board,
                                         scan, probe each node, then per
                                         controller read, write (two copies),
                                         wait for the acknowledgement; a closing
                                         read. Prints the mean seconds of a run.
"""
import socket
import struct
import sys
import time

sys.path.insert(0, __import__("os").path.dirname(__file__))
from fwpeer import Reader, frame  # noqa: E402

FW_VERSION, SET_MCCONF, GET_MCCONF, FORWARD_CAN, PING_CAN = 0, 13, 14, 34, 62


def fw_reply(node):
    uuid = bytes(range(11)) + bytes([node & 0xFF])
    return (bytes([FW_VERSION, 7, 1]) + b"FAKE75\x00" + uuid + bytes([0, 0, 0, 0, 0, 0, 0, 0])
            + b"bench\x00" + struct.pack(">I", 0))


def serve(port, body, nodes):
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", port))
    srv.listen(4)
    print("ready", flush=True)
    while True:
        conn, _ = srv.accept()
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        reader = Reader(conn)
        configs = {n: body for n in [-1] + nodes}
        while True:
            p = reader.payload()
            if p is None:
                break
            node = -1
            if len(p) >= 3 and p[0] == FORWARD_CAN:
                node, p = p[1], p[2:]
                if node not in configs:
                    continue
            cmd = p[0]
            if cmd == FW_VERSION:
                conn.sendall(frame(fw_reply(node)))
            elif cmd == PING_CAN and node == -1:
                conn.sendall(frame(bytes([PING_CAN] + nodes)))
            elif cmd == GET_MCCONF:
                conn.sendall(frame(bytes([GET_MCCONF]) + configs[node]))
            elif cmd == SET_MCCONF:
                configs[node] = p[1:]
                conn.sendall(frame(bytes([SET_MCCONF])))
        conn.close()


def client(port, runs):
    sock = socket.create_connection(("127.0.0.1", port))
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    reader = Reader(sock)

    def ask(payload, node, answer):
        request = payload if node < 0 else bytes([FORWARD_CAN, node]) + payload
        sock.sendall(frame(request))
        while True:
            reply = reader.payload()
            if reply[0] == answer:
                return reply

    total = 0.0
    for _ in range(runs):
        start = time.perf_counter()
        ask(bytes([FW_VERSION]), -1, FW_VERSION)
        nodes = list(ask(bytes([PING_CAN]), -1, PING_CAN)[1:])
        for node in nodes:
            ask(bytes([FW_VERSION]), node, FW_VERSION)
        for node in [-1] + nodes:
            body = ask(bytes([GET_MCCONF]), node, GET_MCCONF)[1:]
            write = bytes([SET_MCCONF]) + body
            request = write if node < 0 else bytes([FORWARD_CAN, node]) + write
            sock.sendall(frame(request))  # the first copy; the second follows
            ask(write, node, SET_MCCONF)
        ask(bytes([GET_MCCONF]), -1, GET_MCCONF)
        total += time.perf_counter() - start
    print("%.6f" % (total / runs), flush=True)


if __name__ == "__main__":
    if sys.argv[1] == "--client":
        client(int(sys.argv[2]), int(sys.argv[3]))
    else:
        with open(sys.argv[2], "rb") as f:
            serve(int(sys.argv[1]), f.read(), [int(n) for n in sys.argv[3].split(",")])
