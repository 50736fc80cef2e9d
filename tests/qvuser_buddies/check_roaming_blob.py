#!/usr/bin/env python3
"""Checks a roaming copy of the buddies book as the PBX stores it, written
from the blob's description alone: one zlib stream holding a version and a
length (signed 64-bit little-endian) and that many bytes of XML on one line,
root "AddressBook" titled "Buddies" with a "Vocabluary" and one "Book".

Prints "version=<v> entries=<n> groups=<title>:<entries>,..." and exits 0
for a well-formed blob; prints the fault and exits 1 otherwise."""

import struct
import sys
import xml.etree.ElementTree as ET
import zlib


def check(blob):
    work = zlib.decompress(blob)
    if len(work) < 16:
        raise ValueError("shorter than its header")
    version, length = struct.unpack_from("<qq", work, 0)
    if version != 1:
        raise ValueError("version %d" % version)
    text = work[16:]
    if length != len(text):
        raise ValueError("length %d, %d bytes follow" % (length, len(text)))
    if b"\n" in text:
        raise ValueError("the XML is not on one line")
    root = ET.fromstring(text)
    if root.tag != "AddressBook" or root.get("title") != "Buddies":
        raise ValueError("root %s titled %r" % (root.tag, root.get("title")))
    if root.find("Vocabluary") is None:
        raise ValueError("no Vocabluary")
    books = root.findall("Book")
    if len(books) != 1 or books[0].get("title") != "Buddies":
        raise ValueError("%d books under the root" % len(books))
    book = books[0]
    entries = book.find("Entries")
    count = 0 if entries is None else len(entries.findall("Entry"))
    groups = []
    for group in book.findall("Book"):
        inner = group.find("Entries")
        groups.append("%s:%d" % (group.get("title"), 0 if inner is None else len(inner.findall("Entry"))))
    return "version=%d entries=%d groups=%s" % (version, count, ",".join(groups))


def main():
    with open(sys.argv[1], "rb") as f:
        blob = f.read()
    try:
        print(check(blob))
    except (ValueError, zlib.error, struct.error, ET.ParseError) as fault:
        print("refused: %s" % fault)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
