"""Decodes one page-data file on its own, as a second implementation would.

usage: decode_page.py ENCODED OUTPUT
Bytes 0-2 are "TEZ", bytes 3-10 the little-endian uncompressed size, and a zlib
stream follows from byte 11. Exits non-zero when the file does not match that.
"""
import sys
import zlib


def main(source, target):
    with open(source, "rb") as f:
        data = f.read()
    if data[:3] != b"TEZ":
        sys.exit("no TEZ magic")
    size = int.from_bytes(data[3:11], "little")
    plain = zlib.decompress(data[11:])
    if len(plain) != size:
        sys.exit("stored size %d, decoded %d" % (size, len(plain)))
    with open(target, "wb") as f:
        f.write(plain)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
