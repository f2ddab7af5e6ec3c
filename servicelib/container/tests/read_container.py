"""Reads a mailing container of the current layout on its own.

usage: read_container.py CONTAINER INDEX_OUT
Writes the XML index to INDEX_OUT (for xmllint) and prints:
  pack <id> <items attribute> <trailer offset>
  item <name> <offset> <length> <role> <crc> <document or -> <crc-ok|crc-bad>
"""
import sys
import xml.etree.ElementTree as ET
import zlib


def main(source, index_out):
    with open(source, "rb") as f:
        data = f.read()
    start = int.from_bytes(data[-8:], "little", signed=True)
    index = data[start:-8]
    with open(index_out, "wb") as f:
        f.write(index)
    root = ET.fromstring(index)
    if root.tag != "vellomar":
        sys.exit("root is %s" % root.tag)
    pack = root.find("brindlex")
    print("pack", pack.get("id"), pack.get("items"), start)
    for item in pack.findall("mailitem"):
        offset = int(item.get("offset"))
        length = int(item.get("length"))
        crc = int(item.get("crc"))
        ok = zlib.crc32(data[offset:offset + length]) == crc and offset + length <= start
        print("item", item.get("name"), offset, length, item.get("role"), crc,
              item.get("document", "-"), "crc-ok" if ok else "crc-bad")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
