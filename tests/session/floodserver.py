#!/usr/bin/python3
"""A web server on the loopback interface that sends a body faster and longer
than any download may take: "declared" announces 10 GB, "endless" announces
nothing and closes only when the reader does. It prints its port, then
"sent N" with the bytes it got out for each GET once the reader stopped it.
It stops by itself after a bounded amount or time.

Usage: floodserver.py declared|endless
"""

import http.server
import sys
import time

MODE = sys.argv[1]
PIECE = bytes(1024 * 1024)
MOST_BYTES = 3 * 1024 * 1024 * 1024
MOST_SECONDS = 60


class Flood(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def head(self):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if MODE == "declared":
            self.send_header("Content-Length", str(10 * 1000 * 1000 * 1000))
        self.send_header("Connection", "close")
        self.end_headers()

    def do_HEAD(self):
        self.head()

    def do_GET(self):
        self.head()
        sent = 0
        started = time.monotonic()
        try:
            while sent < MOST_BYTES and time.monotonic() - started < MOST_SECONDS:
                self.wfile.write(PIECE)
                sent += len(PIECE)
        except (BrokenPipeError, ConnectionResetError):
            pass
        print("sent", sent, flush=True)
        self.close_connection = True

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Flood)
print(server.server_address[1], flush=True)
deadline = time.monotonic() + 5 * MOST_SECONDS
server.timeout = 1
while time.monotonic() < deadline:
    server.handle_request()
