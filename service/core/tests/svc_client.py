#!/usr/bin/env python3
"""An independent client of the service's command port (Python sockets and the frame
helpers of shared/ipc/tests/framing_client.py, written from the format description): a
request is the tag byte, the body length as 8 bytes little-endian and the JSON body; a
response is the length and the body; a ping is the tag 1 alone, answered by one byte.

Usage: svc_client.py <port>
Checks, against a running, not enrolled service: pings, SvcRegistered, unknown tags
(each closes its own connection only), and a settings change that cannot be applied
(only that client's connection is closed). Prints FAIL lines; exit code 1 on a failure.
"""
import json
import os
import sys

# The frame helpers of the transport's own independent client.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "shared", "ipc", "tests"))
from framing_client import PING_TAG, check, closed_by_peer, connect, failures, read_response, request  # noqa: E402

GET_SVC_CFG_TAG = 26
SET_SVC_CFG_TAG = 27
SVC_REGISTERED_TAG = 36
UNKNOWN_TAGS = [0, 2, 28, 37, 255]


def call(sock, tag, body):
    sock.sendall(request(tag, json.dumps(body, separators=(",", ":")).encode()))
    answer = read_response(sock)
    return None if answer is None else json.loads(answer)


def ping(sock):
    sock.sendall(bytes([PING_TAG]))
    try:
        return sock.recv(1) == b"\x01"
    except ConnectionResetError:
        return False


def main():
    port = int(sys.argv[1])
    keeper = connect(port)
    check(ping(keeper), "ping answered")
    check(call(keeper, SVC_REGISTERED_TAG, {}) == {}, "SvcRegistered of a service not enrolled is {}")

    for tag in UNKNOWN_TAGS:
        sock = connect(port)
        sock.sendall(request(tag, b"{}"))
        check(closed_by_peer(sock), "tag %d closes its connection" % tag)
        sock.close()

    cfg = call(keeper, GET_SVC_CFG_TAG, {})
    check(cfg is not None and cfg.get("svc_cfg", {}).get("cfg_update_mins") == 720, "GetSvcCfg carries the counts")

    failing = connect(port)
    failing.sendall(request(SET_SVC_CFG_TAG, json.dumps({"cfg": {"inet": {}}, "#@from_od": False}).encode()))
    check(closed_by_peer(failing), "settings without counts close that client's connection")

    check(ping(keeper), "the other connection is still served")
    check(call(keeper, SVC_REGISTERED_TAG, {}) == {}, "and answered")
    keeper.close()
    print("done: %d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
