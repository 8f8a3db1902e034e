#!/usr/bin/python3
"""Boards and tools on loopback that talk to a plain TCP hub.

    tcphub_peers.py PORT SCENARIO

Each scenario plays one situation against the hub at 127.0.0.1:PORT and exits
0 after printing "ok", or fails with a traceback.
"""

import hashlib
import socket
import sys
import time

TIMEOUT = 10


def connect(port, line=None):
    s = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    if line is not None:
        s.sendall(line)
    return s


def read_until_closed(s):
    data = b""
    while True:
        try:
            chunk = s.recv(65536)
        except ConnectionResetError:
            return data
        if not chunk:
            return data
        data += chunk


def expect_closed(s, what):
    data = read_until_closed(s)
    assert data == b"", "%s: expected a close, got %r" % (what, data)
    s.close()


def recv_exactly(s, n):
    data = b""
    while len(data) < n:
        chunk = s.recv(n - len(data))
        assert chunk, "closed after %d of %d bytes" % (len(data), n)
        data += chunk
    return data


def ping(port, uuid):
    s = connect(port, b"PING:%s:0\n" % uuid)
    answer = read_until_closed(s)
    s.close()
    return answer


def wait_for_ping(port, uuid, answer):
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        if ping(port, uuid) == answer:
            return
    raise AssertionError("ping %r never answered %r" % (uuid, answer))


def expect_open(s):
    """Nothing arrives and the socket stays open."""
    s.settimeout(0.05)
    try:
        data = s.recv(1)
        raise AssertionError("expected an open, silent socket, got %r" % data)
    except socket.timeout:
        pass
    finally:
        s.settimeout(TIMEOUT)


def exchange(board, tool):
    tool.sendall(b"to board")
    assert recv_exactly(board, 8) == b"to board"
    board.sendall(b"to tool")
    assert recv_exactly(tool, 7) == b"to tool"


def case_and_spaces(port):
    board = connect(port, b"ruxo: abc 123 :pw\n")
    wait_for_ping(port, b"ABC123", b"PONG\n")
    # PING with the UUID in lower case: exactly "PONG\n", then a close.
    assert ping(port, b"abc123") == b"PONG\n"
    assert ping(port, b"other1") == b"NULL\n"
    expect_closed(connect(port, b"RUXOTOOL:abc123:PW\n"), "password in other case")
    tool = connect(port, b"RUXOTOOL:abc123:pw\n")
    exchange(board, tool)
    tool.close()
    board.close()
    wait_for_ping(port, b"ABC123", b"NULL\n")


def refusals(port):
    expect_closed(connect(port, b"RUXO:ab:pw\n"), "two-character UUID")
    expect_closed(connect(port, b"RUXO:abc123\n"), "two fields")
    expect_closed(connect(port, b"RUXO:abc123:pw:x\n"), "four fields")
    expect_closed(connect(port, b"BOARD:abc123:pw\n"), "unknown type")
    expect_closed(connect(port, b"RUXOTOOL:nosuch1:pw\n"), "tool without a board")
    expect_closed(connect(port, b"RUXO:" + b"x" * 5000), "line without a newline")
    assert ping(port, b"ab") == b"", "a too short UUID gets no answer"
    assert ping(port, b"abc123") == b"NULL\n"
    assert ping(port, b"ABC") == b"NULL\n"


def wrong_password(port):
    board = connect(port, b"RUXO:abc123:secret-registered\n")
    wait_for_ping(port, b"ABC123", b"PONG\n")
    expect_closed(connect(port, b"RUXOTOOL:abc123:secret-offered\n"), "wrong password")
    board.close()


def second_board(port):
    first = connect(port, b"RUXO:abc123:pw\n")
    wait_for_ping(port, b"ABC123", b"PONG\n")
    second = connect(port, b"RUXO:abc123:pw2\n")
    expect_closed(first, "the replaced board")
    # The first board's disconnect left the second one registered.
    wait_for_ping(port, b"ABC123", b"PONG\n")
    expect_closed(connect(port, b"RUXOTOOL:abc123:pw\n"), "the old board's password")
    tool = connect(port, b"RUXOTOOL:abc123:pw2\n")
    exchange(second, tool)
    second.close()
    expect_closed(tool, "the tool of a gone board")
    wait_for_ping(port, b"ABC123", b"NULL\n")


def second_tool(port):
    board = connect(port, b"RUXO:abc123:pw\n")
    wait_for_ping(port, b"ABC123", b"PONG\n")
    first = connect(port, b"RUXOTOOL:abc123:pw\n")
    exchange(board, first)
    second = connect(port, b"RUXOTOOL:abc123:pw\n")
    expect_closed(first, "the replaced tool")
    exchange(board, second)
    # A tool that leaves does not take the board with it.
    second.close()
    third = connect(port, b"RUXOTOOL:abc123:pw\n")
    exchange(board, third)
    expect_open(board)
    board.close()
    expect_closed(third, "the tool of a gone board")


def line_and_frame(port):
    board = connect(port, b"RUXO:abc123:pw\nbytes the board sent too early")
    wait_for_ping(port, b"ABC123", b"PONG\n")
    frame = bytes([2, 1, 0, 0, 0, 3])
    tool = connect(port, b"RUXOTOOL:abc123:pw\n" + frame)
    assert recv_exactly(board, len(frame)) == frame
    board.sendall(b"reply")
    # Nothing the board sent before the tool came reaches the tool.
    assert recv_exactly(tool, 5) == b"reply"
    tool.close()
    board.close()


def idle_connections(port):
    idle = [connect(port) for _ in range(5)]
    start = time.monotonic()
    board = connect(port, b"RUXO:abc123:pw\n")
    wait_for_ping(port, b"ABC123", b"PONG\n")
    elapsed = time.monotonic() - start
    # Far less than the 5 s that an idle connection may wait for its line.
    assert elapsed < 1.0, "registered after %.3f s" % elapsed
    for s in idle:
        expect_open(s)
    print("registered after %.1f ms" % (elapsed * 1000))
    board.close()
    for s in idle:
        s.close()


def slow_board(port):
    """10 MB from a tool to a board that reads nothing until the tool has
    sent it all or is held back, then reads 32 KiB every 2 ms."""
    board = connect(port, b"RUXO:abc123:pw\n")
    board.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 64 * 1024)
    wait_for_ping(port, b"ABC123", b"PONG\n")
    tool = connect(port, b"RUXOTOOL:abc123:pw\n")
    total = 10 * 1000 * 1000
    block = hashlib.sha256(b"hub").digest() * 2048  # 64 KiB
    sent_hash = hashlib.sha256()
    progress = {"sent": 0}
    import threading

    def send():
        while progress["sent"] < total:
            chunk = block[: min(len(block), total - progress["sent"])]
            tool.sendall(chunk)
            sent_hash.update(chunk)
            progress["sent"] += len(chunk)

    sender = threading.Thread(target=send)
    sender.start()
    # Wait until the sender is done or has made no progress for 300 ms.
    last, still_since = -1, time.monotonic()
    while progress["sent"] < total and time.monotonic() - still_since < 0.3:
        if progress["sent"] != last:
            last, still_since = progress["sent"], time.monotonic()
        time.sleep(0.01)
    print("tool sent %d bytes before the board read" % progress["sent"])
    got = 0
    got_hash = hashlib.sha256()
    while got < total:
        chunk = board.recv(32 * 1024)
        assert chunk, "board closed after %d bytes" % got
        got_hash.update(chunk)
        got += len(chunk)
        time.sleep(0.002)
    sender.join()
    assert got_hash.digest() == sent_hash.digest(), "the bytes changed on the way"
    tool.close()
    board.close()


def flooding_board(port):
    """A board sends 10 MB while no tool listens: the hub drops it."""
    board = connect(port, b"RUXO:abc123:pw\n")
    wait_for_ping(port, b"ABC123", b"PONG\n")
    block = b"z" * 65536
    for _ in range(160):
        board.sendall(block)
    tool = connect(port, b"RUXOTOOL:abc123:pw\n")
    tool.sendall(b"hello")
    assert recv_exactly(board, 5) == b"hello"
    board.sendall(b"!")
    # What was still on its way when the tool came may reach it; what the
    # hub had read before was dropped.
    stale = 0
    while True:
        data = tool.recv(65536)
        assert data, "the tool never got the board's reply"
        stale += len(data.rstrip(b"!"))
        assert data.rstrip(b"!") == b"z" * len(data.rstrip(b"!")), "the tool got %r" % data[:20]
        if data.endswith(b"!"):
            break
    assert stale < 5 * 1000 * 1000, "%d bytes sent before the tool came reached it" % stale
    tool.close()
    board.close()


def attached_pair(port):
    """A board and a tool stay attached until the hub goes away."""
    board = connect(port, b"RUXO:abc123:pw\n")
    wait_for_ping(port, b"ABC123", b"PONG\n")
    tool = connect(port, b"RUXOTOOL:abc123:pw\n")
    exchange(board, tool)
    print("attached", flush=True)
    expect_closed(board, "the board when the hub is destroyed")
    expect_closed(tool, "the tool when the hub is destroyed")


SCENARIOS = {f.__name__: f for f in (case_and_spaces, refusals, wrong_password, second_board,
                                     second_tool, line_and_frame, idle_connections, slow_board,
                                     flooding_board, attached_pair)}

if __name__ == "__main__":
    SCENARIOS[sys.argv[2]](int(sys.argv[1]))
    print("ok", flush=True)
