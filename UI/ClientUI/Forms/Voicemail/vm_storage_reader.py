#!/usr/bin/python3
"""Lists a voicemail compound file the way an independent reader sees it.

Reads the file with olefile (not with the program's own code), walks every
"messages.vmb" stream as a block heap and decodes every "messages.vmi"
stream as message images, both from the stored formats:

  heap:  "HEAP", then gap, block, gap, ... gap, then the word 0. Words are
         32-bit little-endian absolute positions. A gap's opening word
         holds its closing position, its closing word its opening one; a
         block's word at h holds h + n, followed by n data bytes. The next
         chain word after a word at p holding v is at v + 4.
  image: values of the binary value encoding of stored forms (a one-byte
         tag, then data): the integer 0xD0F00D, then key and value pairs,
         then the integer 0.

Prints one line per element, sorted, for a test to compare.
"""
import struct
import sys

import olefile

KIND = "6F21553BF7364F9D95D1F00E651A"
NAME = "2C5DEBE8301544FAA099C3DBA1C1"


def word(data, at):
    if at + 4 > len(data):
        raise ValueError("word beyond the stream at %d" % at)
    return struct.unpack_from("<I", data, at)[0]


def walk_heap(data):
    """The (data offset, size) of every block, in chain order."""
    if data[:4] != b"HEAP":
        raise ValueError("no heap signature")
    blocks = []
    gap = 4
    while True:
        closing = word(data, gap)
        if word(data, closing) != gap:
            raise ValueError("gap at %d does not close" % gap)
        block = closing + 4
        value = word(data, block)
        if value == 0:
            return blocks
        if value + 4 <= block:
            raise ValueError("chain word at %d points back" % block)
        blocks.append((block + 4, value - block))
        gap = value + 4


def read_value(data, at):
    tag = data[at]
    at += 1
    if tag in (0x00, 0x0D):
        return None, at
    if tag == 0x02:
        return struct.unpack_from("<b", data, at)[0], at + 1
    if tag == 0x03:
        return struct.unpack_from("<h", data, at)[0], at + 2
    if tag == 0x04:
        return struct.unpack_from("<i", data, at)[0], at + 4
    if tag == 0x13:
        return struct.unpack_from("<q", data, at)[0], at + 8
    if tag == 0x08:
        return False, at
    if tag == 0x09:
        return True, at
    if tag == 0x06:
        length = data[at]
        return data[at + 1:at + 1 + length].decode("utf-8"), at + 1 + length
    if tag in (0x0C, 0x14):
        length = struct.unpack_from("<I", data, at)[0]
        return data[at + 4:at + 4 + length].decode("utf-8"), at + 4 + length
    if tag == 0x11:
        return ("date", struct.unpack_from("<d", data, at)[0]), at + 8
    raise ValueError("tag %02x at %d" % (tag, at - 1))


def decode_index(data):
    images = []
    at = 0
    # A single trailing byte counts as the end.
    while at < len(data) - 1:
        signature, at = read_value(data, at)
        if signature != 0xD0F00D:
            raise ValueError("signature %r" % (signature,))
        pairs = []
        while True:
            key, at = read_value(data, at)
            if key == 0:
                break
            value, at = read_value(data, at)
            pairs.append((key, value))
        images.append(pairs)
    return images


def text_of(data):
    return data.rstrip(b"\0").decode("utf-8")


def main(path):
    ole = olefile.OleFileIO(path)
    lines = []
    for entry in ole.listdir(streams=True, storages=True):
        name = "/".join(entry)
        kind = ole.get_type(entry)
        if kind == olefile.STGTY_STORAGE:
            lines.append("storage %s" % name)
            continue
        data = ole.openstream(entry).read()
        leaf = entry[-1]
        if leaf == KIND:
            lines.append("kind %s %r" % ("/".join(entry[:-1]), text_of(data)))
        elif leaf == NAME:
            lines.append("name %s %r" % ("/".join(entry[:-1]), text_of(data)))
        elif leaf == "messages.vmb":
            blocks = walk_heap(data)
            lines.append("heap %s %d bytes blocks %s" % (name, len(data),
                         " ".join("%d:%d:%r" % (at, size, data[at:at + size]) for at, size in blocks)))
            # The bodies the index names, each within a block of the heap.
            box = entry[:-1]
            if ole.exists("/".join(box + ["messages.vmi"])):
                starts = dict(blocks)
                for image in decode_index(ole.openstream(box + ["messages.vmi"]).read()):
                    values = dict(image)
                    at, size = values.get(1, 0), values.get(2, 0)
                    if at == 0:
                        continue
                    if at not in starts or size > starts[at]:
                        raise ValueError("body at %d of %d bytes is in no block" % (at, size))
                    lines.append("body %s %d %r" % ("/".join(box), at, data[at:at + size]))
        elif leaf == "messages.vmi":
            images = decode_index(data)
            lines.append("index %s %d images %s" % (name, len(images),
                         " | ".join(" ".join("%d=%r" % pair for pair in image) for image in images)))
        else:
            lines.append("stream %s %d bytes" % (name, len(data)))
    for line in sorted(lines):
        print(line)


if __name__ == "__main__":
    main(sys.argv[1])
