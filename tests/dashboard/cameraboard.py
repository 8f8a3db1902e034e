#!/usr/bin/python3
"""A camera board on a loopback TCP port, for the camera feed's tests and
benchmark. It speaks the framed controller protocol and answers command 168:
FRAME (1) with a picture's id, length, age and first bytes, READ (2) with a
piece, STOP (3) with an acknowledgement. Pictures are JPEGs made with
ImageMagick at start.

    cameraboard.py serve [options]   prints "port N", then serves one tool
                                     after another and reports on stdout
    cameraboard.py client PORT N     fetches N pictures keeping 4 READs in
                                     flight; prints "pictures N seconds S"

Options of serve:
    --size WxH --color C --quality Q   the picture (default 320x240 #fe0000 60)
    --noise                            a busy picture (plasma) instead of one colour
    --head N                           bytes carried by the FRAME reply (40)
    --age MS                           the age the FRAME reply states (30)
    --busy-once                        the first FRAME is answered with result 7
    --result-once R                    the first FRAME is answered with result R
    --drop-read-once                   the first READ gets no answer
    --damage-once                      the first picture loses its end marker
    --batch                            READs are answered only once the tool
                                       has stopped sending for 50 ms; each
                                       batch is reported ("batch N")
    --drop-after-open                  closes every connection right away
    --quiet                            reports only its port
"""

import select
import socket
import struct
import subprocess
import sys
import time

CAMERA = 168


CRC_TABLE = []
for i in range(256):
    c = i << 8
    for _ in range(8):
        c = ((c << 1) ^ 0x1021) if c & 0x8000 else c << 1
        c &= 0xFFFF
    CRC_TABLE.append(c)


def crc16(data):
    crc = 0
    for b in data:
        crc = ((crc << 8) & 0xFFFF) ^ CRC_TABLE[((crc >> 8) ^ b) & 0xFF]
    return crc


def frame(payload):
    n = len(payload)
    head = bytes([2, n]) if n < 256 else bytes([3]) + n.to_bytes(2, "big")
    return head + payload + crc16(payload).to_bytes(2, "big") + b"\x03"


class Unframer:
    def __init__(self):
        self.buffer = b""

    def feed(self, data):
        self.buffer += data
        out = []
        while self.buffer:
            start = self.buffer[0]
            if start == 2 and len(self.buffer) >= 2:
                n, at = self.buffer[1], 2
            elif start == 3 and len(self.buffer) >= 3:
                n, at = int.from_bytes(self.buffer[1:3], "big"), 3
            elif start in (2, 3):
                break
            else:
                self.buffer = self.buffer[1:]
                continue
            if len(self.buffer) < at + n + 3:
                break
            payload = self.buffer[at:at + n]
            crc = int.from_bytes(self.buffer[at + n:at + n + 2], "big")
            if crc != crc16(payload) or self.buffer[at + n + 2] != 3:
                self.buffer = self.buffer[1:]
                continue
            out.append(payload)
            self.buffer = self.buffer[at + n + 3:]
        return out


def make_picture(size, color, quality, noise):
    source = "plasma:fractal" if noise else "xc:" + color
    args = ["/usr/bin/convert", "-size", size]
    if noise:
        args += ["-seed", "7"]
    args += [source, "-quality", str(quality), "jpg:-"]
    return subprocess.run(args, check=True, capture_output=True).stdout


def option(name, default=None, flag=False):
    if name not in sys.argv:
        return default
    if flag:
        return True
    return sys.argv[sys.argv.index(name) + 1]


QUIET = False


def say(text):
    if not QUIET:
        print(text, flush=True)


def serve():
    picture = make_picture(option("--size", "320x240"), option("--color", "#fe0000"),
                           int(option("--quality", "60")), option("--noise", False, True))
    head = int(option("--head", "40"))
    age = int(option("--age", "30"))
    busy_once = option("--busy-once", False, True)
    result_once = int(option("--result-once", "0"))
    drop_read_once = option("--drop-read-once", False, True)
    damage_once = option("--damage-once", False, True)
    batch = option("--batch", False, True)
    drop_after_open = option("--drop-after-open", False, True)

    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(4)
    print("port %d" % server.getsockname()[1], flush=True)
    global QUIET
    QUIET = option("--quiet", False, True)
    options = [busy_once, result_once, drop_read_once, damage_once, batch]
    while True:
        tool, _ = server.accept()
        tool.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        say("connected")
        if drop_after_open:
            tool.close()
            continue
        try:
            serve_tool(tool, picture, head, age, options)
        except (BrokenPipeError, ConnectionResetError):
            say("gone")
        tool.close()


def send(tool, data):
    """Sends to the tool; once it has gone, the rest of what it sent is still
    read (a STOP behind READs is reported), the replies are dropped."""
    try:
        tool.sendall(data)
    except (BrokenPipeError, ConnectionResetError):
        pass


def serve_tool(tool, picture, head, age, options):
    busy_once, result_once, drop_read_once, damage_once, batch = options
    unframer = Unframer()
    pending = []
    frame_id = serve_tool.frame_id
    pictures = {}
    while True:
        ready, _, _ = select.select([tool], [], [], 0.05 if pending else None)
        if not ready:
            say("batch %d" % len(pending))
            send(tool, b"".join(pending))
            pending = []
            continue
        try:
            data = tool.recv(65536)
        except ConnectionResetError:
            data = b""
        if not data:
            say("gone")
            return
        for payload in unframer.feed(data):
            if len(payload) < 2 or payload[0] != CAMERA:
                continue
            command = payload[1]
            if command == 1:
                quality = payload[2]
                last = struct.unpack(">I", payload[3:7])[0]
                size = payload[7:payload.index(0, 7)].decode("latin-1")
                say("frame %d %d %s" % (quality, last, size))
                if busy_once or result_once:
                    result = 7 if busy_once else result_once
                    busy_once, result_once = False, 0
                    send(tool, frame(bytes([CAMERA, 1, result]) + bytes(14)))
                    continue
                frame_id += 1
                serve_tool.frame_id = frame_id
                body = picture
                if damage_once:
                    damage_once = False
                    body = picture[:-2] + b"\x00\x00"
                pictures = {frame_id: body}
                reply = (bytes([CAMERA, 1, 0]) + struct.pack(">IIHHH", frame_id, len(body), age, 0, 0)
                         + body[:head])
                send(tool, frame(reply))
            elif command == 2:
                fid, offset, length = struct.unpack(">IIH", payload[2:12])
                say("read %d %d %d" % (fid, offset, length))
                if drop_read_once:
                    drop_read_once = False
                    continue
                body = pictures.get(fid)
                if body is None:
                    reply = bytes([CAMERA, 2, 9]) + struct.pack(">II", fid, offset)
                else:
                    reply = bytes([CAMERA, 2, 0]) + struct.pack(">II", fid, offset) + body[offset:offset + length]
                if batch:
                    pending.append(frame(reply))
                else:
                    send(tool, frame(reply))
            elif command == 3:
                say("stop")
                send(tool, frame(bytes([CAMERA, 3])))
        options[:] = [busy_once, result_once, drop_read_once, damage_once, batch]


serve_tool.frame_id = 0


def client(port, count):
    tool = socket.create_connection(("127.0.0.1", port))
    tool.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    unframer = Unframer()
    last = 0
    done = 0
    started = time.monotonic()

    def replies():
        while True:
            data = tool.recv(65536)
            if not data:
                raise SystemExit("board went away")
            got = unframer.feed(data)
            if got:
                return got

    while done < count:
        send(tool, frame(bytes([CAMERA, 1, 60]) + struct.pack(">I", last) + b"vga\x00"))
        reply = None
        while reply is None:
            for p in replies():
                if p[1] == 1:
                    reply = p
        fid, total = struct.unpack(">II", reply[3:11])
        data = bytearray(total)
        first = reply[17:]
        data[:len(first)] = first
        offsets = list(range(len(first), total, 480))
        asked = 0
        got = 0
        while asked < len(offsets) and asked < 4:
            send(tool, frame(bytes([CAMERA, 2]) + struct.pack(">IIH", fid, offsets[asked], 480)))
            asked += 1
        while got < len(offsets):
            for p in replies():
                if p[1] != 2:
                    continue
                offset = struct.unpack(">I", p[7:11])[0]
                data[offset:offset + len(p) - 11] = p[11:]
                got += 1
                if asked < len(offsets):
                    send(tool, frame(bytes([CAMERA, 2]) + struct.pack(">IIH", fid, offsets[asked], 480)))
                    asked += 1
        if not (data[:2] == b"\xff\xd8"):
            raise SystemExit("damaged picture")
        last = fid
        done += 1
    say("pictures %d seconds %.6f" % (done, time.monotonic() - started))
    tool.close()


if __name__ == "__main__":
    if sys.argv[1] == "serve":
        serve()
    elif sys.argv[1] == "client":
        client(int(sys.argv[2]), int(sys.argv[3]))
