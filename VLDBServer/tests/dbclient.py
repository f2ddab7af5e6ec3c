"""A framing client of the database commands, independent of the C++ transport.

request:  tag (1 byte) | length (8 bytes, little-endian) | JSON object
response:                length (8 bytes, little-endian) | JSON object
Raw payloads announced by "sz" follow their JSON body.
"""
import json
import socket
import struct


class Client:
    def __init__(self, port, timeout=30):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)

    def close(self):
        self.sock.close()

    def send_raw(self, data):
        self.sock.sendall(data)

    def send(self, tag, obj, payload=b""):
        body = json.dumps(obj).encode()
        self.sock.sendall(bytes([tag]) + struct.pack("<Q", len(body)) + body + payload)

    def read_exact(self, count):
        data = b""
        while len(data) < count:
            chunk = self.sock.recv(count - len(data))
            if not chunk:
                raise EOFError("connection closed")
            data += chunk
        return data

    def recv(self):
        (length,) = struct.unpack("<Q", self.read_exact(8))
        return json.loads(self.read_exact(length))

    def closed(self):
        """True when the server closes the connection without answering."""
        try:
            return self.sock.recv(1) == b""
        except ConnectionResetError:
            return True

    def stream(self):
        """The messages of a progress stream, up to its end marker {}."""
        messages = []
        while True:
            msg = self.recv()
            if msg == {}:
                return messages
            messages.append(msg)
