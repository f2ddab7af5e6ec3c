#!/usr/bin/env python3
"""An independent client of the command frame, built from the format description
alone (socket + struct + json), run against the test server program.

Usage: framing_client.py <path of ipc_test_server>
"""
import json
import socket
import struct
import subprocess
import sys

ECHO_TAG = 10
PING_TAG = 1
MAX_REQUEST = 0xA00000
LIMIT_SECONDS = 30

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def connect(port):
    sock = socket.create_connection(("127.0.0.1", port), timeout=LIMIT_SECONDS)
    sock.settimeout(LIMIT_SECONDS)
    return sock


def read_exact(sock, count):
    data = b""
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def request(tag, body):
    return struct.pack("<BQ", tag, len(body)) + body


def echo_body(text):
    return json.dumps({"text": text, "mode": "echo"}, separators=(",", ":")).encode()


def read_response(sock):
    head = read_exact(sock, 8)
    if head is None:
        return None
    (length,) = struct.unpack("<Q", head)
    return read_exact(sock, length)


def closed_by_peer(sock):
    try:
        return sock.recv(1) == b""
    except ConnectionResetError:
        return True


def run(port):
    with connect(port) as sock:
        sock.sendall(bytes([PING_TAG]))
        check(read_exact(sock, 1) == b"\x01", "ping is answered with the byte 1")

        sock.sendall(request(ECHO_TAG, echo_body("hi")))
        check(read_response(sock) == b'{"text":"hi"}', "echo answer is compact JSON with a little-endian length")

        # Pipelined: three requests and a ping in one write, answers in request order.
        sock.sendall(request(ECHO_TAG, echo_body("one")) + request(ECHO_TAG, echo_body("two"))
                     + bytes([PING_TAG]) + request(ECHO_TAG, echo_body("three")))
        answers = [read_response(sock), read_response(sock), read_exact(sock, 1), read_response(sock)]
        check(answers == [b'{"text":"one"}', b'{"text":"two"}', b"\x01", b'{"text":"three"}'],
              "pipelined answers come in request order: %r" % answers)

    at_limit = b'{"text":"' + b"x" * (MAX_REQUEST - 11) + b'"}'
    with connect(port) as sock:
        sock.sendall(request(ECHO_TAG, at_limit))
        check(read_response(sock) == at_limit, "a body of exactly 0xA00000 bytes is accepted")

    refused = {
        "length 0": struct.pack("<BQ", ECHO_TAG, 0),
        "length 0xA00001": struct.pack("<BQ", ECHO_TAG, MAX_REQUEST + 1),
        "unknown tag": bytes([200]),
        "body that is not an object": request(ECHO_TAG, b"[1,2]"),
        "body that is not UTF-8": request(ECHO_TAG, b'{"text":"\xff"}'),
        "object without the command's member": request(ECHO_TAG, b"{}"),
    }
    for what, frame in refused.items():
        with connect(port) as sock:
            sock.sendall(frame)
            check(closed_by_peer(sock), "the server closes the connection on " + what)

    with connect(port) as sock:
        sock.sendall(bytes([PING_TAG]))
        check(read_exact(sock, 1) == b"\x01", "the server still serves after the refusals")


def main():
    server = subprocess.Popen([sys.argv[1]], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        line = server.stdout.readline().split()
        if len(line) != 2 or line[0] != "port":
            print("FAIL: the server did not report its port")
            return 1
        run(int(line[1]))
    finally:
        server.stdin.close()
        try:
            server.wait(timeout=LIMIT_SECONDS)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait(timeout=LIMIT_SECONDS)
            failures.append("the server did not end when its input closed")
    print("%d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
