#!/usr/bin/python3
"""An independent encoder of the hub's pairing texts, and a board for the
relay tests, both on python3-cryptography and the standard library.

    hubpeer.py makecert CERT KEY [CN [PADDING]]  a P-256 key and self-signed certificate
    hubpeer.py describe CERT                 fingerprint text, check code, friend ID (JSON)
    hubpeer.py invite CERT NAME HOST PORT SECRETHEX
    hubpeer.py board RELAYPORT SECRETHEX CERT KEY TOOLCERT MODE
               a TLS 1.2 board behind the transit relay (see board())
"""

import base64
import datetime
import hashlib
import hmac
import json
import socket
import ssl
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID

TOKEN_LABEL = b"brindlow hub token v1"
BOARD_SIDE_LABEL = b"brindlow hub side board v1"


def hkdf(ikm, info, length):
    prk = hmac.new(b"\0" * 32, ikm, hashlib.sha256).digest()
    out, block, i = b"", b"", 1
    while len(out) < length:
        block = hmac.new(prk, block + info + bytes([i]), hashlib.sha256).digest()
        out += block
        i += 1
    return out[:length]


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode("ascii")


def load_cert(path):
    with open(path, "rb") as f:
        return x509.load_pem_x509_certificate(f.read())


def makecert(cert_path, key_path, cn="board", padding="0"):
    """padding: bytes of an extension no one reads, to make a long certificate."""
    key = ec.generate_private_key(ec.SECP256R1())
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, cn)])
    builder = (x509.CertificateBuilder().subject_name(name).issuer_name(name).public_key(key.public_key())
               .serial_number(x509.random_serial_number())
               .not_valid_before(datetime.datetime(2020, 1, 1))
               .not_valid_after(datetime.datetime(2099, 1, 1)))
    if int(padding) > 0:
        builder = builder.add_extension(
            x509.UnrecognizedExtension(x509.ObjectIdentifier("1.3.6.1.4.1.55555.1"), b"\x04\x82"
                                       + int(padding).to_bytes(2, "big") + b"p" * int(padding)), critical=False)
    cert = builder.sign(key, hashes.SHA256())
    with open(cert_path, "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    with open(key_path, "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.TraditionalOpenSSL,
                                  serialization.NoEncryption()))


def describe(cert_path):
    der = load_cert(cert_path).public_bytes(serialization.Encoding.DER)
    fp = hashlib.sha256(der).digest()
    code = fp[:6].hex().upper()
    print(json.dumps({
        "fingerprintText": ":".join("%02X" % b for b in fp),
        "checkCode": "%s-%s-%s" % (code[0:4], code[4:8], code[8:12]),
        "friendId": "brindlow-friend:" + b64url(der),
    }))


def invite(cert_path, name, host, port, secret_hex):
    der = load_cert(cert_path).public_bytes(serialization.Encoding.DER)
    n = name.encode("utf-8")[:255]
    h = host.encode("utf-8")
    record = bytes([1, len(n)]) + n + bytes([len(h)]) + h + int(port).to_bytes(2, "big") \
        + bytes.fromhex(secret_hex) + der
    print("brindlow-invite:" + b64url(record))


def crc16(data):
    crc = 0
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc


def frame(payload):
    return bytes([2, len(payload)]) + payload + crc16(payload).to_bytes(2, "big") + b"\x03"


def board(relay_port, secret_hex, cert_path, key_path, tool_cert_path, mode, fw_hex=""):
    """Waits at the relay as the board, then serves TLS 1.2 and requires the
    tool's certificate. Modes: "serve" answers every framed payload with the
    same payload (the list of its tools and their removal as a board does,
    see provision()) and reports the bytes it got on stdout; "close-once"
    closes right after the relay joined the first time, then serves."""
    secret = bytes.fromhex(secret_hex)
    token = hkdf(secret, TOKEN_LABEL, 32)
    side = hkdf(secret, BOARD_SIDE_LABEL, 8)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.maximum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(cert_path, key_path)
    context.verify_mode = ssl.CERT_REQUIRED
    context.load_verify_locations(tool_cert_path)
    closes_left = 1 if mode == "close-once" else 0
    tool_fp = hashlib.sha256(load_cert(tool_cert_path).public_bytes(serialization.Encoding.DER)).digest()
    while True:
        raw = socket.create_connection(("127.0.0.1", relay_port), timeout=60)
        raw.sendall(b"please relay " + token.hex().encode() + b" for side " + side.hex().encode() + b"\n")
        answer = b""
        while not answer.endswith(b"\n"):
            c = raw.recv(1)
            if not c:
                raise SystemExit("relay closed")
            answer += c
        assert answer == b"ok\n", answer
        print("joined", flush=True)
        if closes_left:
            closes_left -= 1
            raw.close()
            continue
        try:
            tls = context.wrap_socket(raw, server_side=True)
        except ssl.SSLError as e:
            print("handshake failed: %s" % e, flush=True)
            raw.close()
            continue
        print("secure", flush=True)
        serve(tls, bytes.fromhex(fw_hex), tool_fp, quiet=(mode == "bench"))
        return


def provision(payload, tool_fp):
    """A board's answer to hub provisioning (command 160) about its tools: it
    lists one owner, the tool it trusts, and refuses every removal (the last
    owner stays, and it holds no one else). None for other sub-commands."""
    if payload[1:2] == b"\x0a":
        return bytes([160, 10, 1, 0]) + tool_fp
    if payload[1:2] == b"\x0b":
        return bytes([160, 11, 0])
    return None


def serve(tls, fw_reply, tool_fp, quiet=False):
    buffer = b""
    first = True
    while True:
        try:
            data = tls.recv(65536)
        except (ConnectionResetError, ssl.SSLError):
            return
        if not data:
            return
        if first:
            print("first " + data[:6].hex(), flush=True)
            first = False
        buffer += data
        # Echo whole frames: [2][len][payload][crc16][3].
        while len(buffer) >= 2 and buffer[0] == 2 and len(buffer) >= buffer[1] + 5:
            n = buffer[1]
            whole, buffer = buffer[:n + 5], buffer[n + 5:]
            payload = whole[2:2 + n]
            if payload == b"\x1e":
                print("alive", flush=True)
                continue
            if payload[:1] == b"\x00" and fw_reply:
                tls.sendall(frame(fw_reply))
                continue
            if not quiet:
                print("payload " + payload.hex(), flush=True)
            answer = provision(payload, tool_fp) if payload[:1] == b"\xa0" else None
            tls.sendall(frame(answer) if answer else whole)
        if buffer and buffer[0] != 2:
            buffer = b""


def client(relay_port, secret_hex, cert_path, key_path, board_cert_path, count):
    """The tool's side in Python: through the relay, TLS 1.2 with this
    tool's certificate, `count` framed round trips; prints the median in us."""
    import time
    secret = bytes.fromhex(secret_hex)
    token = hkdf(secret, TOKEN_LABEL, 32)
    side = hkdf(secret, b"brindlow hub side tool v1", 8)
    raw = socket.create_connection(("127.0.0.1", relay_port), timeout=60)
    raw.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    raw.sendall(b"please relay " + token.hex().encode() + b" for side " + side.hex().encode() + b"\n")
    answer = b""
    while not answer.endswith(b"\n"):
        answer += raw.recv(1)
    assert answer == b"ok\n", answer
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.maximum_version = ssl.TLSVersion.TLSv1_2
    context.check_hostname = False
    context.load_verify_locations(board_cert_path)
    context.load_cert_chain(cert_path, key_path)
    tls = context.wrap_socket(raw)
    request = frame(bytes([200]) + b"x" * 15)
    times = []
    for _ in range(int(count)):
        start = time.perf_counter()
        tls.sendall(request)
        got = b""
        while len(got) < len(request):
            got += tls.recv(len(request) - len(got))
        assert got == request
        times.append((time.perf_counter() - start) * 1e6)
    times.sort()
    print("%.1f" % times[len(times) // 2], flush=True)
    tls.close()


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "makecert":
        makecert(*sys.argv[2:])
    elif command == "describe":
        describe(sys.argv[2])
    elif command == "invite":
        invite(*sys.argv[2:])
    elif command == "board":
        board(int(sys.argv[2]), *sys.argv[3:])
    elif command == "client":
        client(int(sys.argv[2]), *sys.argv[3:])
