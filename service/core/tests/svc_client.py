#!/usr/bin/env python3
"""An independent client of the service's command port, written from the frame format
alone (socket + struct + json): a request is the tag byte, the body length as 8 bytes
little-endian and the JSON body; a response is the length and the body; a ping is the
tag 1 alone, answered by one byte.

Usage: svc_client.py <port>
Checks, against a running, not enrolled service: pings, SvcRegistered, unknown tags
(each closes its own connection only), and a settings change that cannot be applied
(only that client's connection is closed). Prints FAIL lines; exit code 1 on a failure.
"""
import json
import socket
import struct
import sys

PING_TAG = 1
GET_SVC_CFG_TAG = 26
SET_SVC_CFG_TAG = 27
SVC_REGISTERED_TAG = 36
UNKNOWN_TAGS = [0, 2, 28, 37, 255]
LIMIT_SECONDS = 20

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
        try:
            chunk = sock.recv(count - len(data))
        except ConnectionResetError:
            return None
        if not chunk:
            return None
        data += chunk
    return data


def request(sock, tag, body):
    raw = json.dumps(body, separators=(",", ":")).encode()
    sock.sendall(struct.pack("<BQ", tag, len(raw)) + raw)
    head = read_exact(sock, 8)
    if head is None:
        return None
    (length,) = struct.unpack("<Q", head)
    answer = read_exact(sock, length)
    return None if answer is None else json.loads(answer)


def ping(sock):
    sock.sendall(bytes([PING_TAG]))
    return read_exact(sock, 1) is not None


def closed(sock):
    return read_exact(sock, 1) is None


def main():
    port = int(sys.argv[1])
    keeper = connect(port)
    check(ping(keeper), "ping answered")
    check(request(keeper, SVC_REGISTERED_TAG, {}) == {}, "SvcRegistered of a service not enrolled is {}")

    for tag in UNKNOWN_TAGS:
        sock = connect(port)
        sock.sendall(struct.pack("<BQ", tag, 2) + b"{}")
        check(closed(sock), "tag %d closes its connection" % tag)
        sock.close()

    cfg = request(keeper, GET_SVC_CFG_TAG, {})
    check(cfg is not None and cfg.get("svc_cfg", {}).get("cfg_update_mins") == 720, "GetSvcCfg carries the counts")

    failing = connect(port)
    failing.sendall(struct.pack("<B", SET_SVC_CFG_TAG))
    body = json.dumps({"cfg": {"inet": {}}, "#@from_od": False}).encode()
    failing.sendall(struct.pack("<Q", len(body)) + body)
    check(closed(failing), "settings without counts close that client's connection")

    check(ping(keeper), "the other connection is still served")
    check(request(keeper, SVC_REGISTERED_TAG, {}) == {}, "and answered")
    keeper.close()
    print("done: %d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
